// An inline routine that two test objects both emit: each copy sits in its own
// COMDAT group, and the linker keeps the first.
#pragma once

extern "C" inline __attribute__((noinline)) int Shared(int x) { return x * 7 + 1; }
