// The units of the start window, built from the form segment alone, and their
// properties. A property is addressed by the unit and its number within the
// unit's kind; the runtime keeps its own copy of every value it is given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/form_format.h"
#include "format/value_model.h"

namespace rtlib {

// Property numbers by kind, as image code passes them (format/value_model.h).
using picx::PropertyNumber;
using picx::kPropertyText;
using picx::kPropertyDialogMode;
using picx::kPropertyDialogFilter;
using picx::kPropertyDialogFileName;

struct PropertyValue {
    bool is_text = false;
    int32_t number = 0;
    std::string text;  // GBK
};

struct Unit {
    uint32_t id = 0;
    uint32_t kind = 0;
    std::string name;  // GBK; empty for the window itself
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint32_t flags = 0;
    std::vector<picx::ui::EventBinding> events;

    // The settings the form stores for the unit's kind.
    picx::ui::WindowSettings window;
    picx::ui::LabelSettings label;
    picx::ui::ButtonSettings button;
    picx::ui::CommonDialogSettings dialog;

    std::map<int32_t, PropertyValue> properties;
    void* native = nullptr;  // the host's own handle for the unit

    // The code offset of the handler bound to `event`, or -1.
    int64_t handler(int32_t event) const;
    bool drawn() const { return (flags & picx::ui::kUnitDrawn) != 0; }
};

struct Units {
    uint32_t window_id = 0;  // the form's window id, e.g. 0x52010001
    std::vector<Unit> units; // in record order; the window itself is among them

    Unit* find(uint32_t unit_id);
    // The window itself, as a unit.
    Unit* window_unit();
};

// The units of the form whose window id is `window_id`, with their initial
// property values.
picx::Result<Units> build_units(const picx::ui::Form& form, uint32_t window_id);

// Looks up a property; null when the unit's kind has no such property.
PropertyValue* find_property(Unit& unit, int32_t number);
// Its name, for traces and messages ("file name").
const char* property_name(uint32_t kind, int32_t number);
const char* unit_kind_name(uint32_t kind);

}  // namespace rtlib
