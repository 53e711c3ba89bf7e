// The main window of picx as data: the window and its five units, their texts,
// looks and event bindings, from which the build encodes the form segment.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/form_format.h"

namespace picx::ui {

struct WindowDescription {
    Form form;
    // Symbols by which the image code names unit ids and unit types, with their
    // values; the linker writes the values and lists the sites for fix-up.
    std::vector<std::pair<std::string, uint32_t>> unit_id_symbols;
    std::vector<std::pair<std::string, uint32_t>> unit_type_symbols;
};

// The window for a web address given in its short form (the host name), which
// the link label shows. Texts are converted to GBK here.
WindowDescription picx_main_window(const std::string& short_address);

}  // namespace picx::ui
