# The three kinds of code each get one INTERFACE target that carries their
# flags, so the build (not discipline) keeps them apart.

# Hosted code: build tools, the runtime, the launcher's stand-ins, tests.
add_library(picx_hosted INTERFACE)
target_include_directories(picx_hosted INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(picx_hosted INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(PICX_SANITIZE)
  target_compile_options(picx_hosted INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(picx_hosted INTERFACE -fsanitize=address,undefined)
endif()
if(PICX_FUZZ)
  # clang knows printf formats but not gcc's name for them (format/bytes.h).
  target_compile_options(picx_hosted INTERFACE -Wno-ignored-attributes)
  # libFuzzer steers by the coverage of the code under test, and that code is
  # in the libraries: every hosted library is instrumented for it. Only the
  # fuzz targets link libFuzzer itself (-fsanitize=fuzzer, tests/fuzz/targets).
  target_compile_options(picx_hosted INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>)
endif()

# Image code: freestanding 32-bit x86, position-dependent, without any data the
# compiler could make on its own (read-only constants, jump tables, unwind
# tables). The image linker rejects whatever slips through.
add_library(picx_freestanding INTERFACE)
target_include_directories(picx_freestanding INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(picx_freestanding INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -m32 -march=i686 -mtune=generic -O2 -ffreestanding -nostdinc++
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie
  -fno-jump-tables -fno-tree-switch-conversion -fno-stack-protector -fcf-protection=none
  -minline-all-stringops -fno-math-errno -mpreferred-stack-boundary=2
  -ffunction-sections -falign-functions=1 -falign-jumps=1 -falign-loops=1 -falign-labels=1
  -fno-tree-loop-distribute-patterns -fwrapv -fno-sanitize=all -fno-builtin -Wall -Wextra)

# picx's version, from the one definition in project(): the runtime's
# --version and the version block of picx.exe's resources.
add_library(picx_version INTERFACE)
target_compile_definitions(picx_version INTERFACE
  PICX_VERSION="${PROJECT_VERSION}"
  PICX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  PICX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  PICX_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  PICX_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
