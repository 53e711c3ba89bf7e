// The version block's content and encoding; the layout is in version_block.h.
#include "tools/resources/version_block.h"

#include "tools/description/web_address.h"

namespace picx::resources {
namespace {

// The project's version as the two words of the fixed part: major.minor,
// build.revision.
constexpr uint32_t kVersionHigh = uint32_t(PICX_VERSION_MAJOR) << 16 | PICX_VERSION_MINOR;
constexpr uint32_t kVersionLow = uint32_t(PICX_VERSION_PATCH) << 16 | PICX_VERSION_TWEAK;

constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;

struct Node {
    std::u16string key;
    uint16_t type = kText;
    uint16_t value_length = 0;  // see the layout: bytes or UTF-16 units
    std::vector<uint8_t> value;
    std::vector<Node> children;
};

void pad_to_4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_utf16(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t unit : text) put_u16(out, uint16_t(unit));
    put_u16(out, 0);
}

// Every node starts on a 4-byte boundary of the block, so padding relative to
// the node's own start is padding relative to the block.
std::vector<uint8_t> encode(const Node& node) {
    std::vector<uint8_t> out = {0, 0};  // the length, filled in at the end
    put_u16(out, node.value_length);
    put_u16(out, node.type);
    put_utf16(out, node.key);
    pad_to_4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        pad_to_4(out);
        const std::vector<uint8_t> bytes = encode(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out[0] = uint8_t(out.size());
    out[1] = uint8_t(out.size() >> 8);
    return out;
}

Node text_node(const std::string& key, const std::string& value) {
    Node node;
    node.key = utf8_to_utf16(key);
    const std::u16string text = utf8_to_utf16(value);
    node.value_length = uint16_t(text.size() + 1);
    put_utf16(node.value, text);
    return node;
}

std::vector<uint8_t> fixed_part() {
    ByteWriter w;
    w.u32(0xFEEF04BD);  // signature
    w.u32(0);           // structure version
    w.u32(kVersionHigh);  // file version
    w.u32(kVersionLow);
    w.u32(kVersionHigh);  // product version
    w.u32(kVersionLow);
    w.u32(0);  // flags mask
    w.u32(0);  // flags
    w.u32(4);  // operating system: 32-bit Windows
    w.u32(1);  // file type: application
    w.u32(0);  // subtype
    w.u32(0);  // file date, high and low
    w.u32(0);
    return w.take();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> version_strings(const std::string& host) {
    return {
        {"FileVersion", PICX_VERSION},
        {"FileDescription", "可提取EXE\\DLL等文件里的图片资源"},
        {"ProductName", "澄屿软件图片资源提取器"},
        {"ProductVersion", PICX_VERSION},
        {"CompanyName", "澄屿团队"},
        {"LegalCopyright", "版权所有 © 澄屿团队。保留所有权利。"},
        {"Comments", "澄屿软件制作" + host},
    };
}

Result<std::vector<uint8_t>> encode_version_block(const std::string& web_address) {
    const Result<std::string> host = web_address_host(web_address);
    if (!host) return Result<std::vector<uint8_t>>::failure("the version block's comment: " + host.error());

    Node table;
    table.key = u"080404B0";  // language 0x0804, code page 0x04B0 (UTF-16)
    for (const auto& [key, value] : version_strings(host.value())) table.children.push_back(text_node(key, value));

    Node string_info;
    string_info.key = u"StringFileInfo";
    string_info.children.push_back(std::move(table));

    Node translation;
    translation.key = u"Translation";
    translation.type = kBinary;
    translation.value_length = 4;
    put_u16(translation.value, 0x0804);
    put_u16(translation.value, 0x04B0);

    Node var_info;
    var_info.key = u"VarFileInfo";
    var_info.children.push_back(std::move(translation));

    Node root;
    root.key = u"VS_VERSION_INFO";
    root.type = kBinary;
    root.value = fixed_part();
    root.value_length = uint16_t(root.value.size());
    root.children.push_back(std::move(string_info));
    root.children.push_back(std::move(var_info));
    return Result<std::vector<uint8_t>>::success(encode(root));
}

std::u16string utf8_to_utf16(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = s[i];
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || size_t(extra) >= n - i) {  // not a lead byte, or cut off
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += size_t(extra) + 1;
    }
    return out;
}

}  // namespace picx::resources
