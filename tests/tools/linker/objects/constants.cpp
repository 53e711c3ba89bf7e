// Constants named by symbol: an address, an address inside a byte set, and a
// double operand of the floating-point unit.
#include <stdint.h>

extern "C" const char Const_Text[];
extern "C" const uint8_t Const_Mark[];
extern "C" const double Const_Seven;

extern "C" const char* AddressOfText() { return Const_Text; }

// The bytes of the byte set, past its 8-byte header.
extern "C" const uint8_t* MarkBytes() { return Const_Mark + 8; }

extern "C" int AddSeven(int i) { return static_cast<int>(static_cast<double>(i) + Const_Seven); }
