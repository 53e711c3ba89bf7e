# 32-bit x86 Linux with Debian's clang 14, for the fuzz build: libFuzzer comes
# with clang only. Everything else as with g++ (clang uses g++-multilib's
# 32-bit C++ library).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
