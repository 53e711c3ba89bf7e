// An initialised static variable lands in .data.
static int seed = 5;

extern "C" int NextSeed() { return seed += 3; }
