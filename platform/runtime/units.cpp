// The start window's units and their properties; see units.h.
#include "platform/runtime/units.h"

namespace rtlib {

using picx::Result;
using picx::format_message;
namespace ui = picx::ui;

namespace {

// Builds the units of the start window from a form's records and answers lookups on them.
// build_units copies each record into a Unit, then settle_unit decodes its property block by kind
// and sets the starting property values. kProperties decides which property numbers a kind has,
// and find_property asks it before it looks in the unit's own map. The first unit that cannot be
// settled fails the whole build, so a caller gets a complete set or an error text.
struct PropertyDefinition {
    uint32_t kind;
    int32_t number;
    const char* name;
};

// Every property the runtime knows, by kind.
constexpr PropertyDefinition kProperties[] = {
    {ui::kUnitWindow, kPropertyText, "title"},
    {ui::kUnitLabel, kPropertyText, "caption"},
    {ui::kUnitButton, kPropertyText, "caption"},
    {ui::kUnitEditBox, kPropertyText, "text"},
    {ui::kUnitCommonDialog, kPropertyDialogMode, "mode"},
    {ui::kUnitCommonDialog, kPropertyDialogFilter, "filter"},
    {ui::kUnitCommonDialog, kPropertyDialogFileName, "file name"},
};

// Kind and number must both match, because kPropertyText is shared by four kinds under different
// names: "title" for a window, "caption" for a label or button, "text" for an edit box.
const PropertyDefinition* definition(uint32_t kind, int32_t number) {
    for (const PropertyDefinition& d : kProperties) {
        if (d.kind == kind && d.number == number) return &d;
    }
    return nullptr;
}

PropertyValue text_value(const std::string& text) {
    PropertyValue v;
    v.is_text = true;
    v.text = text;
    return v;
}

// Decodes the unit's settings and sets the properties that start from them.
Result<bool> settle_unit(Unit& unit, picx::ByteView block) {
    // Puts the unit's id before the decoder's reason, so the error that build_units hands on says
    // which unit failed.
    auto failed = [&](const std::string& why) {
        return Result<bool>::failure(format_message("unit 0x%08x: %s", unit.id, why.c_str()));
    };
    switch (unit.kind) {
        case ui::kUnitWindow: {
            Result<ui::WindowSettings> s = ui::decode_window_settings(block);
            if (!s) return failed(s.error());
            unit.window = s.take();
            unit.properties[kPropertyText] = text_value(unit.window.title);
            break;
        }
        case ui::kUnitLabel: {
            Result<ui::LabelSettings> s = ui::decode_label_settings(block);
            if (!s) return failed(s.error());
            unit.label = s.take();
            unit.properties[kPropertyText] = text_value(unit.label.caption);
            break;
        }
        case ui::kUnitButton: {
            Result<ui::ButtonSettings> s = ui::decode_button_settings(block);
            if (!s) return failed(s.error());
            unit.button = s.take();
            unit.properties[kPropertyText] = text_value(unit.button.caption);
            break;
        }
        case ui::kUnitEditBox:
            // The property block is not looked at for an edit box, so its contents cannot make the
            // build fail.
            unit.properties[kPropertyText] = text_value("");
            break;
        case ui::kUnitCommonDialog: {
            Result<ui::CommonDialogSettings> s = ui::decode_common_dialog_settings(block);
            if (!s) return failed(s.error());
            unit.dialog = s.take();
            // Only the filter comes from the decoded settings. The mode and the file name are
            // still entered here, because find_property answers null for a number missing from the
            // map, even one that kProperties lists.
            unit.properties[kPropertyDialogMode] = PropertyValue();
            unit.properties[kPropertyDialogFilter] = text_value(unit.dialog.filter);
            unit.properties[kPropertyDialogFileName] = text_value("");
            break;
        }
        default:
            // An unknown kind fails the whole form, although unit_kind_name has a fallback word
            // for it.
            return failed(format_message("kind 0x%08x is not a kind of unit this runtime can show", unit.kind));
    }
    return Result<bool>::success(true);
}

}  // namespace

// The first binding for the event wins if there are several; -1 means the unit has none.
int64_t Unit::handler(int32_t event) const {
    for (const ui::EventBinding& binding : events) {
        if (binding.event == event) return binding.handler_offset;
    }
    return -1;
}

// The pointer leads into `units` itself, so changes made through it stay; null when no unit has
// the id.
Unit* Units::find(uint32_t unit_id) {
    for (Unit& u : units) {
        if (u.id == unit_id) return &u;
    }
    return nullptr;
}

// After build_units there is exactly one window, so the first match is the only one.
Unit* Units::window_unit() {
    for (Unit& u : units) {
        if (u.kind == ui::kUnitWindow) return &u;
    }
    return nullptr;
}

Result<Units> build_units(const ui::Form& form, uint32_t window_id) {
    if (form.window_id != window_id) {
        return Result<Units>::failure(
            format_message("the image asks for window 0x%08x, but its form describes window 0x%08x", window_id,
                           form.window_id));
    }
    Units out;
    out.window_id = window_id;
    int windows = 0;
    for (const ui::UnitRecord& record : form.units) {
        Unit unit;
        unit.id = record.unit_id;
        unit.kind = record.kind;
        unit.name = record.name;
        unit.left = record.left;
        unit.top = record.top;
        unit.width = record.width;
        unit.height = record.height;
        unit.flags = record.flags;
        unit.events = record.events;
        // The id and kind must be set before this call: settle_unit chooses the decoder by kind
        // and names the id in its errors.
        Result<bool> settled = settle_unit(unit, picx::ByteView(record.property_block));
        if (!settled) return Result<Units>::failure(settled.error());
        if (unit.kind == ui::kUnitWindow) ++windows;
        out.units.push_back(std::move(unit));
    }
    // Checked after the loop because the window may stand anywhere among the records; a form with
    // 0 or 2 windows is refused.
    if (windows != 1) {
        return Result<Units>::failure(format_message("the form describes %d windows among its units; it must be one", windows));
    }
    return Result<Units>::success(std::move(out));
}

// Null when the kind has no such property, such as kPropertyDialogMode on a label. For a unit from
// build_units, every number the table lists for its kind is in the map, as settle_unit enters them
// all; a new row in kProperties needs its starting value there too.
PropertyValue* find_property(Unit& unit, int32_t number) {
    if (definition(unit.kind, number) == nullptr) return nullptr;
    auto it = unit.properties.find(number);
    return it == unit.properties.end() ? nullptr : &it->second;
}

// Never null, so the result can go straight into a message even for a pair the table does not
// hold.
const char* property_name(uint32_t kind, int32_t number) {
    const PropertyDefinition* d = definition(kind, number);
    return d != nullptr ? d->name : "unknown property";
}

const char* unit_kind_name(uint32_t kind) {
    switch (kind) {
        case ui::kUnitWindow: return "window";
        case ui::kUnitLabel: return "label";
        case ui::kUnitButton: return "button";
        case ui::kUnitEditBox: return "edit box";
        case ui::kUnitCommonDialog: return "common dialog";
        default: return "unit";
    }
}

}  // namespace rtlib
