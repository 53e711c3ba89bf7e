// 64-bit division is a call to a compiler support routine.
extern "C" long long Divide(long long a, long long b) { return a / b; }
