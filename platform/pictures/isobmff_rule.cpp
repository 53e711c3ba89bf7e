// The HEIF and AVIF rule (see picture_rules.h): an "ftyp" box naming a
// still-image brand, then top-level boxes, one of them a "meta" box of
// pictures ("pict" handler) whose item locations lie inside the boxes walked;
// the picture ends after the last box that belongs. What the items hold
// (HEVC or AV1 data, thumbnails, Exif) is not looked at.
#include <iterator>

#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum class Brand { kNone, kHeif, kAvif };

constexpr const char* kAvifBrands[] = {"avif", "avis"};
constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "mif2", "msf1"};

bool one_of(Span b, size_t at, const char* const* brands, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (b.equals(at, brands[k], 4)) return true;
    }
    return false;
}

// The still-image brand among the major and the compatible ones (the minor
// version, after the major brand, is none): AVIF before HEIF, since an AVIF
// names the brands it shares with HEIF too.
Brand still_brand(Span b, const Box& ftyp) {
    const size_t brands = ftyp.end - ftyp.data;
    if (brands < 8 || brands % 4 != 0) return Brand::kNone;
    Brand found = Brand::kNone;
    for (size_t at = ftyp.data; at < ftyp.end; at += at == ftyp.data ? 8 : 4) {
        if (one_of(b, at, kAvifBrands, std::size(kAvifBrands))) return Brand::kAvif;
        if (one_of(b, at, kHeifBrands, std::size(kHeifBrands))) found = Brand::kHeif;
    }
    return found;
}

// Calls visit(box) for each child of a box whose data starts `skip` bytes
// in (a full box's version and flags: 4), while it returns true.
template <typename Visit>
void walk_children(Span b, const Box& parent, size_t skip, const Visit& visit) {
    if (parent.end - parent.data < skip) return;
    Box box;
    for (size_t at = parent.data + skip; read_box(b, at, parent.end, &box) && visit(box); at = box.end) {
        if (box.to_the_end) break;
    }
}

// A big-endian field of `width` bytes (at most 8) at *at, inside [0, end),
// moved over.
bool field(Span b, size_t* at, size_t end, unsigned width, uint64_t* value) {
    if (*at > end || end - *at < width) return false;
    *value = 0;
    for (unsigned i = 0; i < width; ++i) *value = (*value << 8) | b.u8(*at + i);
    *at += width;
    return true;
}

// The farthest byte an item location box places in this file (construction
// method 0, data reference 0), into *farthest; false when the box does not
// hold its items. Its offsets and lengths are 0, 4 or 8 bytes wide.
bool item_locations_end(Span b, const Box& iloc, uint64_t* farthest) {
    const size_t end = iloc.end;
    size_t at = iloc.data;
    if (end - at < 4 + 2) return false;
    const unsigned version = b.u8(at);
    at += 4;
    const unsigned offset_size = b.u8(at) >> 4, length_size = b.u8(at) & 15, base_size = b.u8(at + 1) >> 4;
    const unsigned index_size = version == 0 ? 0 : b.u8(at + 1) & 15;
    at += 2;
    for (const unsigned width : {offset_size, length_size, base_size, index_size}) {
        if (width != 0 && width != 4 && width != 8) return false;
    }
    uint64_t items = 0;
    if (version > 2 || !field(b, &at, end, version < 2 ? 2 : 4, &items)) return false;
    for (uint64_t item = 0; item < items; ++item) {
        uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
        if (!b.step() || !field(b, &at, end, version < 2 ? 2 : 4, &id) || !field(b, &at, end, version == 0 ? 0 : 2, &method) ||
            !field(b, &at, end, 2, &reference) || !field(b, &at, end, base_size, &base) || !field(b, &at, end, 2, &extents)) {
            return false;
        }
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t index = 0, offset = 0, length = 0;
            if (!b.step() || !field(b, &at, end, index_size, &index) || !field(b, &at, end, offset_size, &offset) ||
                !field(b, &at, end, length_size, &length)) {
                return false;
            }
            if ((method & 15) != 0 || reference != 0) continue;  // in "idat", in another item or another file
            const uint64_t start = base + offset, stop = start + length;
            if (start < base || stop < start) return false;  // past 2^64: no file's
            if (stop > *farthest) *farthest = stop;
        }
    }
    return true;
}

// A meta box of pictures: a "pict" handler, and item locations that hold.
bool picture_items(Span b, const Box& meta, uint64_t* farthest) {
    bool pictures = false, located = false, broken = false;
    walk_children(b, meta, 4, [&](const Box& box) {
        if (box.is(b, "hdlr")) pictures = b.has(box.data, 12) && box.data + 12 <= box.end && b.equals(box.data + 8, "pict", 4);
        if (box.is(b, "iloc") && !located) {
            located = true;
            broken = !item_locations_end(b, box, farthest);
        }
        return !broken;
    });
    return pictures && located && !broken;
}

size_t still_length(Span b, Brand wanted) {
    Box ftyp;
    // ftyp stands whole in its 32-bit size (no writer gives it more).
    if (!b.equals(4, "ftyp", 4) || !read_box(b, 0, b.size, &ftyp) || ftyp.data != 8 || ftyp.to_the_end ||
        still_brand(b, ftyp) != wanted) {
        return 0;
    }
    bool items = false, broken = false;
    uint64_t farthest = 0;
    const size_t end = walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        if (box.is(b, "meta") && !items) {
            items = picture_items(b, box, &farthest);
            broken = !items;
        }
        return !broken;
    });
    return items && !broken && farthest <= end && !b.spent() ? end : 0;
}

}  // namespace

size_t heic_length(Span b) { return still_length(b, Brand::kHeif); }
size_t avif_length(Span b) { return still_length(b, Brand::kAvif); }

// The primary item's image spatial extents ("ispe"): the item that "pitm"
// names, its properties that "ipma" lists, each a number (from 1) of a box
// in "ipco"; the first "ispe" of all where those do not tell (a derived
// image, such as an encoder's crop of a padded picture, has one of its own).
PictureSize isobmff_size(Span b) {
    Box ftyp;
    if (!b.equals(4, "ftyp", 4) || !read_box(b, 0, b.size, &ftyp)) return {};
    const auto child = [&](const Box& parent, size_t skip, const char* type, Box* found) {
        bool any = false;
        walk_children(b, parent, skip, [&](const Box& box) {
            any = box.is(b, type);
            if (any) *found = box;
            return !any;
        });
        return any;
    };
    Box meta;
    bool found = false;
    walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        found = box.is(b, "meta");
        if (found) meta = box;
        return !found;
    });
    Box iprp, ipco, pitm, ipma;
    if (!found || !child(meta, 4, "iprp", &iprp) || !child(iprp, 0, "ipco", &ipco)) return {};
    const auto extents = [&](const Box& ispe) {
        return ispe.end - ispe.data >= 12 ? PictureSize{b.be32(ispe.data + 4), b.be32(ispe.data + 8)} : PictureSize{};
    };
    // The primary item's properties.
    if (child(meta, 4, "pitm", &pitm) && child(iprp, 0, "ipma", &ipma) && pitm.end - pitm.data >= 6 && ipma.end - ipma.data >= 8) {
        const uint64_t primary = b.u8(pitm.data) == 0 ? b.be16(pitm.data + 4) : pitm.end - pitm.data >= 8 ? b.be32(pitm.data + 4) : 0;
        const unsigned version = b.u8(ipma.data);
        const bool wide = (b.u8(ipma.data + 3) & 1) != 0;
        size_t at = ipma.data + 4;
        uint64_t entries = 0, item = 0, count = 0, property = 0;
        field(b, &at, ipma.end, 4, &entries);
        for (uint64_t e = 0; e < entries && b.step(); ++e) {
            if (!field(b, &at, ipma.end, version < 1 ? 2 : 4, &item) || !field(b, &at, ipma.end, 1, &count)) break;
            for (uint64_t k = 0; k < count; ++k) {
                if (!field(b, &at, ipma.end, wide ? 2 : 1, &property)) return {};
                if (item != primary) continue;
                const uint64_t index = property & (wide ? 0x7FFF : 0x7F);
                uint64_t n = 0;
                PictureSize size;
                walk_children(b, ipco, 0, [&](const Box& box) {
                    if (++n < index) return true;
                    if (box.is(b, "ispe")) size = extents(box);
                    return false;
                });
                if (size.width != 0) return size;
            }
            if (item == primary) break;
        }
    }
    Box ispe;
    return child(ipco, 0, "ispe", &ispe) ? extents(ispe) : PictureSize{};
}

}  // namespace picx::pictures::rules
