// The form segment: the declarative description of the main window and its
// units, as the build writes it into the program image and the runtime reads
// it back to build the window.
//
// The segment at a glance (little-endian; names NUL-terminated GBK; captions,
// title and filter length-prefixed: int32 count, then the bytes, no NUL):
//
//   FormHeader   int32 8, uint32 window id, three uint32 words, int32 0, 0,
//                int32 unit count N, int32 unit bytes (from here to the end),
//                N x uint32 unit ids, N x int32 record offsets (from the first
//                record)
//   UnitRecord*  int32 record length (bytes after this field), uint32 kind,
//                20 zero bytes, name, second text, int32 0, left, top, width,
//                height, 3 x int32 0, int32 4 + 4 zero bytes, third text,
//                int32 0, uint32 UnitFlags, int32 0, int32 event count,
//                count x EventBinding (int32 event, uint32 handler code offset),
//                20 zero bytes, PropertyBlock (the rest of the record)
//
// Only the fields that the runtime acts on are given names here; the others are
// written with the values the program has always stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/bytes.h"

namespace picx::ui {

enum UnitType : uint32_t {
    kUnitWindow = 0x00010001u,
    kUnitEditBox = 0x00010005u,
    kUnitLabel = 0x0001000Au,
    kUnitButton = 0x0001000Bu,
    kUnitCommonDialog = 0x0001001Fu,
};

enum UnitFlags : uint32_t {
    kUnitDrawn = 1u << 0,      // the unit is drawn on the window
    kUnitFocusable = 1u << 2,  // the unit takes keyboard focus (button, edit box)
};

constexpr uint32_t kDefaultColour = 0xFF000000u;  // as CLR_DEFAULT

struct EventBinding {
    int32_t event = 0;
    uint32_t handler_offset = 0;  // code offset of the handler's first instruction
    std::string handler;          // routine name; used by the encoder only
};

// A Windows LOGFONTA, 60 bytes.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strike_out = 0;
    uint8_t char_set = 0;
    uint8_t out_precision = 0;
    uint8_t clip_precision = 0;
    uint8_t quality = 0;
    uint8_t pitch_and_family = 0;
    std::array<uint8_t, 32> face{};  // GBK, NUL-terminated
};
constexpr uint32_t kLogFontSize = 60;

// The identified settings of each unit kind, as its PropertyBlock holds them.
struct WindowSettings {
    uint32_t background = kDefaultColour;
    std::string title;  // GBK
};
struct LabelSettings {
    uint32_t text_colour = 0;
    uint32_t background = kDefaultColour;
    bool wraps = false;                 // block field 17: the text needs more than one line
    std::optional<LogFont> font;        // none: the default font
    std::string caption;                // GBK
};
struct ButtonSettings {
    std::optional<LogFont> font;
    std::string caption;
};
struct CommonDialogSettings {
    std::string filter;  // "Desc|pattern|Desc|pattern..."
};

struct UnitRecord {
    uint32_t unit_id = 0;
    uint32_t kind = 0;
    std::string name;  // GBK; empty for the window
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint32_t flags = 0;
    std::vector<EventBinding> events;
    std::vector<uint8_t> property_block;
};

struct Form {
    uint32_t window_id = 0;
    std::vector<UnitRecord> units;  // in record order
};

struct EncodedForm {
    std::vector<uint8_t> bytes;
    // Byte offset of each EventBinding's handler field, with the routine name.
    std::vector<std::pair<uint32_t, std::string>> handler_sites;
};

EncodedForm encode_form(const Form& form);

// Reads a form segment, checking every length and offset against the bytes;
// records found through the offset table and through the record lengths must
// agree.
Result<Form> decode_form(ByteView bytes);

std::vector<uint8_t> encode_window_settings(const WindowSettings& s);
std::vector<uint8_t> encode_label_settings(const LabelSettings& s);
std::vector<uint8_t> encode_button_settings(const ButtonSettings& s);
std::vector<uint8_t> encode_common_dialog_settings(const CommonDialogSettings& s);

Result<WindowSettings> decode_window_settings(ByteView block);
Result<LabelSettings> decode_label_settings(ByteView block);
Result<ButtonSettings> decode_button_settings(ByteView block);
Result<CommonDialogSettings> decode_common_dialog_settings(ByteView block);

}  // namespace picx::ui
