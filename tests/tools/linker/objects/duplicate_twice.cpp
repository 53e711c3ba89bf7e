// A second strong definition of a routine that calls_b.cpp defines.
extern "C" int Twice(int x) { return x + x; }
