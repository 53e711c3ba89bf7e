# The two commands for a new machine are `make run` and `make test`; both set
# the machine up first. FILE=... DIR=... run picx on your own file; relative
# paths are taken from the directory make was called from (with `make -C`
# too: make's PWD is the caller's, CURDIR the checkout).
# JOBS=n sets how many compilers and tests run at once; by default, as many as
# the cores this process may use (nproc honours taskset and cgroup limits).
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each (default 60).
.PHONY: deps build run test bench fuzz clean

CALLER_DIR := $(or $(PWD),$(CURDIR))
JOBS ?= $(shell nproc)

deps:
	@scripts/deps.sh

build: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

run: build
	@PICX_CALLER_DIR="$(CALLER_DIR)" scripts/run.sh "$(FILE)" "$(DIR)"

test: build
	cmake --preset linux-asan >/dev/null
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux -j $(JOBS)
	ctest --preset linux-asan -j $(JOBS)
	ctest --preset win32 -j $(JOBS)

bench: build
	bench/run.sh
	bench/per_picture.sh
	bench/batch.sh
	bench/containers.sh

FUZZ_SECONDS ?= 60
fuzz: build
	cmake --preset linux-fuzz >/dev/null
	cmake --build --preset linux-fuzz -j $(JOBS)
	scripts/fuzz.sh build/linux-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

.PHONY: dist install
PREFIX ?= /usr/local

# build/dist/picx_<version>_i386.deb and picx-<version>-win32.zip.
dist: build
	cpack --preset linux
	cpack --preset win32
	rm -rf build/dist/_CPack_Packages

# The files of the Debian package, under PREFIX (and DESTDIR, when set).
install:
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)
	cmake --install build/linux --prefix "$(PREFIX)" --strip
