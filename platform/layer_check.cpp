// An empty program that each layer of the runtime is linked into whole, with
// only the layers below it: a call from a layer to one above it is then an
// undefined symbol, and the build fails (platform/CMakeLists.txt).
int main() { return 0; }
