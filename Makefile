# The two commands for a new machine are `make run` and `make test`; both set
# the machine up first. FILE=... DIR=... run picx on your own file; relative
# paths are taken from the directory make was called from (with `make -C`
# too: make's PWD is the caller's, CURDIR the checkout).
.PHONY: deps build run test bench clean

CALLER_DIR := $(or $(PWD),$(CURDIR))

deps:
	@scripts/deps.sh

build: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j

run: build
	@PICX_CALLER_DIR="$(CALLER_DIR)" scripts/run.sh "$(FILE)" "$(DIR)"

test: build
	cmake --preset linux-asan >/dev/null
	cmake --build --preset linux-asan -j
	ctest --preset linux -j4
	ctest --preset linux-asan -j4
	ctest --preset win32

bench: build
	bench/run.sh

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
	cmake --build --preset linux -j
	cmake --install build/linux --prefix "$(PREFIX)" --strip
