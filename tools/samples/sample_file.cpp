// Laying out a sample file and screening it; see sample_file.h.
//
// The file: the stub, then for each picture a stretch of filler of at least
// one byte followed by the picture, then filler to the end. The stretch of
// filler before each picture keeps pictures from touching, so every mark that
// is not wholly inside one picture has a filler byte that can be changed.
#include "tools/samples/sample_file.h"

#include <algorithm>
#include <cstring>

#include "platform/pictures/dib_header.h"
#include "platform/pictures/picture_rules.h"
#include "tools/samples/random_source.h"
#include "tools/samples/sample_filler.h"
#include "tools/samples/sample_pictures.h"

namespace picx::samples {
namespace bitmap = pictures::bitmap;
namespace {

constexpr uint8_t kPngHeadMark[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                      0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
constexpr uint8_t kPngTailMark[8] = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr uint8_t kBmpMark[2] = {'B', 'M'};
// The bytes after a "BM" through its info header size field: the first field
// picx's bitmap test reads, and the one the screening spoils.
constexpr size_t kInfoSizeEnd = bitmap::kInfoSizeAt + 4;
// A changed filler byte is 2: it is in none of the marks, so it never makes
// one, and as any byte of an info header size it gives 2 + 256k or at least
// 512, neither of which is a size picx takes.
constexpr uint8_t kScreenByte = 0x02;
constexpr int kRedraws = 1000;  // attempts at a picture that does not fool picx

uint32_t u32le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// picx's test for a bitmap at the "BM" at `at` of bytes[0, size): its BMP rule.
bool bitmap_header_at(const uint8_t* bytes, size_t size, size_t at) {
    return pictures::picture_length(pictures::Format::kBmp, bytes, size, at) != 0;
}

// Offsets of every occurrence of the mark in bytes[0, size), left to right.
// None of the three marks can overlap itself, so these are the occurrences
// that picx splits at.
template <typename Visit>
void for_each_mark(const uint8_t* bytes, size_t size, const uint8_t* mark, size_t mark_size, Visit visit) {
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + size;
    while (size_t(end - at) >= mark_size) {
        const void* hit = memmem(at, size_t(end - at), mark, mark_size);
        if (hit == nullptr) return;
        const size_t offset = size_t(static_cast<const uint8_t*>(hit) - bytes);
        visit(offset);
        at = bytes + offset + 1;
    }
}

// A picture is usable when, on its own, it holds no mark but its own and no
// "BM" inside it with an info header size that picx takes: that field is the
// one the screening would have to spoil, and inside a picture it cannot.
bool fools_picx(const std::vector<uint8_t>& picture, PictureKind kind) {
    const uint8_t* p = picture.data();
    const size_t n = picture.size();
    bool fools = false;
    for_each_mark(p, n, kPngHeadMark, sizeof kPngHeadMark, [&](size_t at) {
        if (!(kind == PictureKind::png && at == 0)) fools = true;
    });
    for_each_mark(p, n, kPngTailMark, sizeof kPngTailMark, [&](size_t at) {
        if (!(kind == PictureKind::png && at + sizeof kPngTailMark == n)) fools = true;
    });
    for_each_mark(p, n, kBmpMark, sizeof kBmpMark, [&](size_t at) {
        if (kind == PictureKind::bmp && at == 0) return;
        if (n - at >= kInfoSizeEnd && bitmap::known_info_size(u32le(p + at + bitmap::kInfoSizeAt))) fools = true;
    });
    return fools;
}

Result<std::vector<uint8_t>> draw_picture(PictureKind kind, int largest_side, RandomSource& random) {
    for (int attempt = 0; attempt < kRedraws; ++attempt) {
        std::vector<uint8_t> picture =
            kind == PictureKind::png ? make_png(random, largest_side) : make_bmp(random, largest_side);
        if (!fools_picx(picture, kind)) return Result<std::vector<uint8_t>>::success(std::move(picture));
    }
    return Result<std::vector<uint8_t>>::failure(format_message("no %s picture without stray marks in %d attempts",
                                                                kind == PictureKind::png ? "PNG" : "BMP", kRedraws));
}

// Where the pictures lie, to tell filler bytes from picture bytes.
class PictureMap {
public:
    explicit PictureMap(const std::vector<EmbeddedPicture>& pictures) : pictures_(pictures) {}

    bool is_filler(size_t offset) const {
        auto after = std::upper_bound(pictures_.begin(), pictures_.end(), offset,
                                      [](size_t o, const EmbeddedPicture& p) { return o < p.offset; });
        if (after == pictures_.begin()) return true;
        const EmbeddedPicture& p = *(after - 1);
        return offset >= p.offset + p.length;
    }
    bool starts(size_t offset, PictureKind kind) const {
        auto it = std::lower_bound(pictures_.begin(), pictures_.end(), offset,
                                   [](const EmbeddedPicture& p, size_t o) { return p.offset < o; });
        return it != pictures_.end() && it->offset == offset && it->kind == kind;
    }
    bool ends_png(size_t end) const {
        auto it = std::lower_bound(pictures_.begin(), pictures_.end(), end,
                                   [](const EmbeddedPicture& p, size_t e) { return p.offset + p.length < e; });
        return it != pictures_.end() && it->offset + it->length == end && it->kind == PictureKind::png;
    }

private:
    const std::vector<EmbeddedPicture>& pictures_;
};

// One screening pass over the whole file; returns how many bytes it changed,
// or fails naming a mark that lies wholly inside a picture.
Result<size_t> screen_once(std::vector<uint8_t>& bytes, const PictureMap& map) {
    uint8_t* const data = bytes.data();
    const size_t size = bytes.size();
    size_t changed = 0;
    std::string error;
    // Changes the first filler byte among the candidates; false if none is filler.
    auto change_one = [&](std::initializer_list<size_t> candidates) {
        for (size_t at : candidates) {
            if (at < size && map.is_filler(at)) {
                data[at] = kScreenByte;
                ++changed;
                return true;
            }
        }
        return false;
    };
    auto break_mark = [&](size_t at, size_t mark_size, const char* what) {
        for (size_t k = 0; k < mark_size; ++k) {
            if (map.is_filler(at + k)) {
                data[at + k] = kScreenByte;
                ++changed;
                return;
            }
        }
        if (error.empty()) error = format_message("a stray %s at offset %zu lies inside a picture", what, at);
    };

    for_each_mark(data, size, kPngHeadMark, sizeof kPngHeadMark, [&](size_t at) {
        if (!map.starts(at, PictureKind::png)) break_mark(at, sizeof kPngHeadMark, "PNG head mark");
    });
    for_each_mark(data, size, kPngTailMark, sizeof kPngTailMark, [&](size_t at) {
        if (!map.ends_png(at + sizeof kPngTailMark)) break_mark(at, sizeof kPngTailMark, "PNG tail mark");
    });
    for_each_mark(data, size, kBmpMark, sizeof kBmpMark, [&](size_t at) {
        if (map.starts(at, PictureKind::bmp) || !bitmap_header_at(data, size, at)) return;
        // Break the mark itself, else spoil its info header size.
        const size_t info = at + bitmap::kInfoSizeAt;
        if (!change_one({at, at + 1, info, info + 1, info + 2, info + 3}) && error.empty()) {
            error = format_message("a bitmap header at offset %zu lies inside a picture", at);
        }
    });
    if (!error.empty()) return Result<size_t>::failure(error);
    return Result<size_t>::success(changed);
}

}  // namespace

Result<size_t> screen_filler(std::vector<uint8_t>& bytes, const std::vector<EmbeddedPicture>& pictures) {
    // A change can make another "BM" pass the test (through a field of its
    // header), so screen until a pass changes nothing. Every change turns a
    // byte into the screen byte for good and removes a mark or spoils an info
    // header size with it, so this ends.
    const PictureMap map(pictures);
    size_t total = 0;
    for (;;) {
        Result<size_t> changed = screen_once(bytes, map);
        if (!changed) return changed;
        if (changed.value() == 0) return Result<size_t>::success(total);
        total += changed.value();
    }
}

Result<SampleFile> make_sample_file(const SampleOptions& options) {
    RandomSource random(options.seed);
    SampleFile sample;
    const std::vector<uint8_t> stub = executable_stub(random);

    // The pictures first, in a random order, each from its own generator.
    struct Drawn {
        PictureKind kind;
        std::vector<uint8_t> bytes;
    };
    std::vector<Drawn> drawn;
    for (uint32_t i = 0; i < options.pngs + options.bmps; ++i) {
        const PictureKind kind = i < options.pngs ? PictureKind::png : PictureKind::bmp;
        RandomSource own = random.fork();
        Result<std::vector<uint8_t>> picture = draw_picture(kind, options.largest_side, own);
        if (!picture) return Result<SampleFile>::failure(picture.error());
        drawn.push_back({kind, picture.take()});
    }
    for (size_t i = drawn.size(); i > 1; --i) std::swap(drawn[i - 1], drawn[random.below(i)]);

    // Every size is fixed before a byte is laid: the gaps share out the filler.
    uint64_t fixed = stub.size() + drawn.size() + 1;  // each gap has at least one byte
    for (const Drawn& d : drawn) fixed += d.bytes.size();
    if (options.size < fixed) {
        return Result<SampleFile>::failure(format_message(
            "the stub, the %zu pictures and the filler between them need %llu bytes, more than the size %llu",
            drawn.size(), static_cast<unsigned long long>(fixed), static_cast<unsigned long long>(options.size)));
    }
    const uint64_t spare = options.size - fixed;
    std::vector<uint64_t> cuts(drawn.size());
    for (uint64_t& cut : cuts) cut = random.below(spare + 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(spare);

    sample.bytes.resize(size_t(options.size));
    uint8_t* const out = sample.bytes.data();
    std::memcpy(out, stub.data(), stub.size());
    size_t at = stub.size();
    RandomSource filler = random.fork();
    uint64_t previous_cut = 0;
    for (size_t i = 0; i <= drawn.size(); ++i) {
        const size_t gap = size_t(cuts[i] - previous_cut) + 1;
        previous_cut = cuts[i];
        write_filler(out + at, gap, filler);
        at += gap;
        if (i == drawn.size()) break;
        std::memcpy(out + at, drawn[i].bytes.data(), drawn[i].bytes.size());
        sample.pictures.push_back({at, drawn[i].kind, drawn[i].bytes.size()});
        at += drawn[i].bytes.size();
    }
    // From here on the layout is fixed; only filler bytes change.
    Result<size_t> screened = screen_filler(sample.bytes, sample.pictures);
    if (!screened) return Result<SampleFile>::failure(screened.error());
    sample.screened = screened.value();
    return Result<SampleFile>::success(std::move(sample));
}

std::string manifest_text(const SampleFile& sample) {
    std::string text;
    for (const EmbeddedPicture& p : sample.pictures) {
        text += format_message("%zu %s %zu\n", p.offset, p.kind == PictureKind::png ? "png" : "bmp", p.length);
    }
    return text;
}

}  // namespace picx::samples
