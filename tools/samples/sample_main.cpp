// picx-sample: writes an executable-like file with real PNG and BMP pictures
// at random offsets, for trying picx out and for measuring it.
//
//   picx-sample [--size BYTES] [--seed N] [--pngs K] [--bmps K] [--largest-side PIXELS]
//               [--manifest FILE] OUTPUT
//
// BYTES may end in K, M or G (binary units). --largest-side (1 to 256, the
// default) bounds every picture's width and height: 32 makes pictures of
// about 0.65 KB on average instead of 6.5 KB, for files with very many of them. The same options give the same
// file byte for byte. The manifest lists every picture that picx will find in
// the file, one line each: offset, kind (png or bmp) and length, in file order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/samples/sample_file.h"

namespace {

using picx::samples::SampleOptions;

constexpr uint64_t kLargestSample = 0x7FFFFFFFu;  // picx reads no larger file
constexpr uint32_t kMostPictures = 1000000;

void usage() {
    std::fputs("usage: picx-sample [--size BYTES] [--seed N] [--pngs K] [--bmps K] [--largest-side PIXELS]\n"
               "                   [--manifest FILE] OUTPUT\n",
               stderr);
}

// A decimal number with an optional K, M or G (for the size only).
bool parse_number(const char* text, bool with_unit, uint64_t* value) {
    errno = 0;
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    if (with_unit && *end != '\0' && end[1] == '\0') {
        const int shift = *end == 'K' ? 10 : *end == 'M' ? 20 : *end == 'G' ? 30 : -1;
        if (shift < 0 || v > (~0ull >> shift)) return false;
        v <<= shift;
        ++end;
    }
    if (*end != '\0') return false;
    *value = v;
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    SampleOptions options;
    std::string output, manifest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        uint64_t v = 0;
        if (arg == "--size" && has_value && parse_number(argv[i + 1], true, &v) && v <= kLargestSample) {
            options.size = v;
        } else if (arg == "--seed" && has_value && parse_number(argv[i + 1], false, &v)) {
            options.seed = v;
        } else if (arg == "--pngs" && has_value && parse_number(argv[i + 1], false, &v) && v <= kMostPictures) {
            options.pngs = uint32_t(v);
        } else if (arg == "--bmps" && has_value && parse_number(argv[i + 1], false, &v) && v <= kMostPictures) {
            options.bmps = uint32_t(v);
        } else if (arg == "--largest-side" && has_value && parse_number(argv[i + 1], false, &v) && v >= 1 &&
                   v <= uint64_t(picx::samples::kLargestSide)) {
            options.largest_side = int(v);
        } else if (arg == "--manifest" && has_value) {
            manifest = argv[i + 1];
        } else if (arg.size() > 0 && arg[0] != '-' && output.empty()) {
            output = arg;
            continue;
        } else {
            std::fprintf(stderr, "picx-sample: bad or incomplete argument \"%s\"\n", arg.c_str());
            usage();
            return 2;
        }
        ++i;  // the option's value
    }
    if (output.empty()) {
        usage();
        return 2;
    }

    picx::Result<picx::samples::SampleFile> sample = picx::samples::make_sample_file(options);
    if (!sample) {
        std::fprintf(stderr, "picx-sample: %s\n", sample.error().c_str());
        return 1;
    }
    if (!write_file(output, sample.value().bytes.data(), sample.value().bytes.size())) {
        std::fprintf(stderr, "picx-sample: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    if (!manifest.empty()) {
        const std::string text = manifest_text(sample.value());
        if (!write_file(manifest, text.data(), text.size())) {
            std::fprintf(stderr, "picx-sample: cannot write %s: %s\n", manifest.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
