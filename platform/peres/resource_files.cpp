// See resource_files.h.
#include "platform/peres/resource_files.h"

namespace picx::peres {

namespace {

// Unlike std::tolower, this ignores the C locale and accepts negative char values, so bytes from
// 0x80 up come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool has_mui_configuration(const ResourceTable& table) {
    for (const Resource& r : table.resources) {
        if (r.type.named && same_name_ignoring_case(r.type.name, "MUI")) return true;
    }
    return false;
}

bool has_own_pictures(const ResourceTable& table) {
    for (const Resource& r : table.resources) {
        // A named type never counts, even if its bytes are a picture; only the five numbered types
        // below do.
        if (r.type.named) continue;
        switch (r.type.number) {
            case kCursorImage:
            case kBitmap:
            case kIconImage:
            case kCursorGroup:
            case kIconGroup: return true;
            default: break;
        }
    }
    return false;
}

// A table without resources gives true, since neither loop finds anything.
bool follows_resource_files(const ResourceTable& table) { return has_mui_configuration(table) || !has_own_pictures(table); }

std::string language_folder(const std::string& locale) {
    // language [_-] territory [.codeset] [@modifier]: 2 or 3 letters, then
    // 2 letters or 3 digits ("es_419"); a lone language stays one ("fi").
    size_t at = 0;
    std::string language, territory;
    while (at < locale.size() && letter(locale[at])) language += lower(locale[at++]);
    // This turns away "C" (1 letter) and "POSIX" (5 letters).
    if (language.size() < 2 || language.size() > 3) return std::string();
    if (at < locale.size() && (locale[at] == '_' || locale[at] == '-')) {
        ++at;
        while (at < locale.size() && (letter(locale[at]) || (locale[at] >= '0' && locale[at] <= '9'))) territory += upper(locale[at++]);
        // A separator must be followed by a territory: "de_" fails with length 0, and "zh-Hans-CN"
        // with "HANS", length 4.
        if (territory.size() < 2 || territory.size() > 3) return std::string();
    }
    // Text after '.' or '@' is dropped unread, so "sr_RS@latin" gives "sr-RS"; any other character
    // here rejects the locale.
    if (at < locale.size() && locale[at] != '.' && locale[at] != '@') return std::string();
    return territory.empty() ? language : language + "-" + territory;
}

std::vector<std::string> resource_languages(const std::string& user_language) {
    std::vector<std::string> languages;
    if (!user_language.empty()) languages.push_back(user_language);
    // An empty user language differs from "en-US" too, so the list always holds at least one
    // folder; "en-us" is kept as spelled and not doubled.
    if (!same_name_ignoring_case(user_language, "en-US")) languages.push_back("en-US");
    return languages;
}

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    // Equal lengths let the loop index b by a's size.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace picx::peres
