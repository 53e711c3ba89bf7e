// Calls a routine that no object defines.
extern "C" int NotDefinedAnywhere(int x);

extern "C" int CallsMissing(int x) { return NotDefinedAnywhere(x) + 1; }
