// The parts of the process that are the same on every system; see os.h.
#include <iostream>

#include "platform/system/os.h"

namespace rtlib::os {

bool read_line(std::string* line) {
    if (!std::getline(std::cin, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

}  // namespace rtlib::os
