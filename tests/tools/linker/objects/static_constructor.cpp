// A static object with a constructor: start-up code in .text.startup, called
// through .init_array.
extern "C" void Touch();

struct Starter {
    Starter() { Touch(); }
};

static Starter starter;
