// The ICNS rule (see picture_rules.h): a length, then chunks of a type and a
// length each that add up exactly to it. Of what the chunks hold (RLE pixels,
// masks, PNG or JPEG 2000 data) only a PNG is looked at, since it has an end
// of its own to tell a file cut short by; the size comes from the types, each
// of which stands for one icon size.
#include <cstring>

#include "platform/pictures/icon_images.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kHeader = 8, kChunkHeader = 8 };

struct IconType {
    char type[5];
    uint32_t width, height;
};

// The icon types of known size; masks (s8mk, l8mk, h8mk, t8mk) and the table
// of contents, version and other data chunks are not icons.
constexpr IconType kIconTypes[] = {
    {"ICON", 32, 32},   {"ICN#", 32, 32},   {"icm#", 16, 12},   {"icm4", 16, 12},   {"icm8", 16, 12},
    {"ics#", 16, 16},   {"ics4", 16, 16},   {"ics8", 16, 16},   {"is32", 16, 16},   {"icl4", 32, 32},
    {"icl8", 32, 32},   {"il32", 32, 32},   {"ich#", 48, 48},   {"ich4", 48, 48},   {"ich8", 48, 48},
    {"ih32", 48, 48},   {"it32", 128, 128}, {"icp4", 16, 16},   {"icp5", 32, 32},   {"icp6", 64, 64},
    {"ic07", 128, 128}, {"ic08", 256, 256}, {"ic09", 512, 512}, {"ic10", 1024, 1024},
    {"ic11", 32, 32},   {"ic12", 64, 64},   {"ic13", 256, 256}, {"ic14", 512, 512}, {"ic04", 16, 16},
    {"ic05", 32, 32},
};

// Calls visit(at, length) for each chunk; whether they chain exactly to
// `end`. Stops early, with false, when visit returns false.
template <typename Visit>
bool walk_chunks(Span b, size_t end, const Visit& visit) {
    size_t at = kHeader;
    while (at < end) {
        if (!b.step() || end - at < kChunkHeader || !b.printable_id(at)) return false;
        const size_t length = b.be32(at + 4);
        if (length < kChunkHeader || length > end - at) return false;
        if (!visit(at, length)) return false;
        at += length;
    }
    return true;
}

// A chunk whose data starts as a PNG holds the PNG whole.
bool whole_png(Span b, size_t at, size_t length) {
    const Span data = b.from(at + kChunkHeader, length - kChunkHeader);
    return !data.equals(0, "\x89PNG", 4) || png_length(data) != 0;
}

}  // namespace

size_t icns_length(Span b) {
    if (!b.has(0, kHeader) || !b.equals(0, "icns", 4)) return 0;
    const size_t length = b.be32(4);
    if (length < kHeader + kChunkHeader || length > b.size) return 0;  // at least one chunk
    return walk_chunks(b, length, [b](size_t at, size_t chunk) { return whole_png(b, at, chunk); }) ? length : 0;
}

PictureSize icns_size(Span b) {
    if (!b.has(0, kHeader)) return {};
    const size_t length = b.be32(4);
    PictureSize largest;
    walk_chunks(b, length < b.size ? length : b.size, [&](size_t at, size_t) {
        for (const IconType& t : kIconTypes) {
            if (b.equals(at, t.type, 4) && uint64_t(t.width) * t.height > uint64_t(largest.width) * largest.height) {
                largest = {t.width, t.height};
            }
        }
        return true;
    });
    return largest;
}

}  // namespace picx::pictures::rules

namespace picx::pictures {
namespace {

struct RleType {
    char type[5];
    char mask[5];  // the 8-bit mask chunk of the same size; "" for ARGB planes
    uint32_t size;
};
constexpr RleType kRleTypes[] = {
    {"is32", "s8mk", 16}, {"il32", "l8mk", 32}, {"ih32", "h8mk", 48}, {"it32", "t8mk", 128},
    {"ic04", "", 16},     {"ic05", "", 32},
};

const RleType* rle_type(const char* type) {
    for (const RleType& t : kRleTypes) {
        if (std::memcmp(t.type, type, 4) == 0) return &t;
    }
    return nullptr;
}

// The planes of `out.size()` bytes from the RLE bytes: a byte below 0x80 is
// followed by that many and one more bytes as they are, one of 0x80 or above
// by a byte repeated that many less 125 times. False when the runs do not
// fill the planes exactly or the bytes end first.
bool unpack_rle(const uint8_t* in, size_t size, std::vector<uint8_t>* out) {
    size_t at = 0, filled = 0;
    while (filled < out->size()) {
        if (at >= size) return false;
        const uint8_t c = in[at++];
        if (c & 0x80) {
            const size_t count = size_t(c) - 125;
            if (at >= size || count > out->size() - filled) return false;
            std::memset(out->data() + filled, in[at++], count);
            filled += count;
        } else {
            const size_t count = size_t(c) + 1;
            if (count > size - at || count > out->size() - filled) return false;
            std::memcpy(out->data() + filled, in + at, count);
            at += count;
            filled += count;
        }
    }
    return true;
}

}  // namespace

std::vector<IcnsImage> icns_images(const uint8_t* data, size_t size) {
    std::vector<IcnsImage> images;
    const rules::Span b{data, size, nullptr};
    if (!b.has(0, rules::kHeader)) return images;
    const size_t length = b.be32(4);
    rules::walk_chunks(b, length < size ? length : size, [&](size_t at, size_t chunk) {
        IcnsImage image;
        std::memcpy(image.type, data + at, 4);
        image.data = data + at + rules::kChunkHeader;
        image.size = chunk - rules::kChunkHeader;
        const rules::Span content = b.from(at + rules::kChunkHeader, image.size);
        const rules::IconType* known = nullptr;
        for (const rules::IconType& t : rules::kIconTypes) {
            if (std::memcmp(t.type, image.type, 4) == 0) known = &t;
        }
        if (known == nullptr) return true;
        image.width = known->width;
        image.height = known->height;
        if (content.equals(0, "\x89PNG", 4)) {
            const PictureSize s = rules::png_size(content);
            image.width = s.width;
            image.height = s.height;
            image.extension = "png";
        } else if (content.equals(0, "\0\0\0\x0CjP  ", 8)) {
            image.extension = "jp2";
        } else if (rle_type(image.type) != nullptr) {
            image.extension = "bmp";
        } else {
            return true;
        }
        images.push_back(image);
        return true;
    });
    return images;
}

bool icns_bitmap(const uint8_t* icns, size_t size, const IcnsImage& image, std::vector<uint8_t>* bmp, std::string* why) {
    const RleType* t = rle_type(image.type);
    if (t == nullptr) {
        *why = "its chunk holds no RLE planes";
        return false;
    }
    const size_t pixels = size_t(t->size) * t->size;
    const bool argb = t->mask[0] == 0;
    const uint8_t* in = image.data;
    size_t in_size = image.size;
    if (argb) {
        if (in_size < 4 || std::memcmp(in, "ARGB", 4) != 0) {
            *why = "its chunk holds no ARGB planes";
            return false;
        }
        in += 4;
        in_size -= 4;
    } else if (std::memcmp(image.type, "it32", 4) == 0 && in_size >= 4) {
        in += 4;  // four zero bytes before the planes
        in_size -= 4;
    }
    // 24-bit planes stored unpacked are exactly their size (it32 from some
    // writers); every other chunk is RLE.
    std::vector<uint8_t> planes(pixels * (argb ? 4 : 3));
    const bool unpacked = !argb && in_size == planes.size();
    if (unpacked) std::memcpy(planes.data(), in, in_size);
    if (!unpacked && !unpack_rle(in, in_size, &planes)) {
        *why = "its planes do not unpack to its size";
        return false;
    }
    // The mask of the same size, when the icon has one.
    const uint8_t* mask = nullptr;
    if (!argb) {
        const rules::Span b{icns, size, nullptr};
        const size_t length = b.has(0, rules::kHeader) ? b.be32(4) : 0;
        rules::walk_chunks(b, length < size ? length : size, [&](size_t at, size_t chunk) {
            if (std::memcmp(icns + at, t->mask, 4) == 0 && chunk - rules::kChunkHeader == pixels) {
                mask = icns + at + rules::kChunkHeader;
                return false;
            }
            return true;
        });
    }
    bgra_bmp_head(t->size, t->size, bmp);
    const size_t plane = pixels;
    for (uint32_t row = t->size; row-- > 0;) {  // the file's rows are top-down
        for (uint32_t x = 0; x < t->size; ++x) {
            const size_t i = size_t(row) * t->size + x;
            const size_t first = argb ? plane : 0;
            bmp->push_back(planes[first + 2 * plane + i]);  // B
            bmp->push_back(planes[first + plane + i]);      // G
            bmp->push_back(planes[first + i]);              // R
            bmp->push_back(argb ? planes[i] : mask != nullptr ? mask[i] : 255);
        }
    }
    return true;
}

std::string icns_split_suffix(const std::vector<IcnsImage>& images, size_t index) {
    const IcnsImage& me = images[index];
    std::string suffix = "_" + std::to_string(me.width) + "x" + std::to_string(me.height);
    for (size_t i = 0; i < images.size(); ++i) {
        if (i != index && images[i].width == me.width && images[i].height == me.height) {
            suffix += '_';
            for (int k = 0; k < 4; ++k) {
                const char c = me.type[k];
                const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                suffix += keep ? c : '_';
            }
            return suffix;
        }
    }
    return suffix;
}

}  // namespace picx::pictures
