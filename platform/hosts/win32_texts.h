// Showing the program's texts on Win32, for the window host and the message
// host: conversions to and from UTF-16, fonts that hold the program's
// characters where the system's would show boxes, captions drawn in such a
// font, and message boxes with them.
//
// The program's texts are Chinese. Where the system's UI fonts have no Chinese
// glyphs and link none to them (a Western code page under Wine), those texts
// would show as boxes. So the window's controls ask for the system's message
// font in the GB2312 character set, which makes the font mapper pick a face
// that holds them (the red label's own font asks for that set too). The
// system draws the rest in fonts of its own: a caption, a message box, the
// folder dialog's instruction. Where those would show boxes the host gives
// them the same fonts in that character set, and where they read right it
// leaves them exactly as the system made them.
#pragma once

#include <windows.h>

#include <string>

namespace rtlib {

std::wstring wide_from_utf8(const std::string& utf8);
std::string utf8_from_wide(const std::wstring& wide);
std::wstring window_text(HWND window);

// --- fonts -------------------------------------------------------------------
NONCLIENTMETRICSW system_metrics();
// `font` in the program's character set. The caller owns it.
HFONT program_font(LOGFONTW font);
LOGFONTW logical_font(HFONT font);
// Whether the system shows every character of `text` in `font`, or in a font
// it links to it, rather than as the missing-glyph box.
bool shows_text(const LOGFONTW& font, const std::wstring& text);
// The first TrueType face the system has in `char_set` of the pitch asked
// for (FIXED_PITCH, VARIABLE_PITCH), or nothing.
std::wstring first_face(BYTE char_set, BYTE pitch);
// Whether the system has `font`'s face in its character set.
bool has_face(const LOGFONTW& font);
void set_face(LOGFONTW* font, const std::wstring& face);
// For the console's texts, whose columns line up only in a fixed-pitch face.
// The caller owns it.
HFONT console_font(LOGFONTW font);

// --- captions ------------------------------------------------------------------
// The caption of a window whose title the system's caption font would show
// as boxes: the host draws its text again after each of the system's
// drawings of the caption.
class CaptionText {
public:
    CaptionText() = default;
    ~CaptionText();
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    // Decides for `title`: the system's caption, or the host's text on it.
    void fit(const std::wstring& title);
    bool draws() const { return font_ != nullptr; }
    // After the system has handled `message` for `window`.
    void handled(HWND window, UINT message, WPARAM w);

private:
    void set_font(HFONT font);

    HFONT font_ = nullptr;  // owned; null while the system's caption reads right
    bool active_ = false;   // as the system last drew the caption
};

// --- message boxes -------------------------------------------------------------
enum class BoxText {
    kMessage,  // in the system's message font, or one that holds its characters
    kConsole,  // the console's text: in a fixed-pitch font, so its columns line up
};

// MessageBoxW, with fonts that hold the text's and the caption's characters
// where the system's would show boxes, and a fixed-pitch one for the
// console's texts. The box is otherwise the system's: its icon, buttons,
// words, sound and keys.
int show_message_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, BoxText kind);

}  // namespace rtlib
