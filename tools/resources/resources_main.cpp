// picx-resources: draws the icon, builds the version block and writes both as
// the resource object that the Windows build links into picx.exe.
//
//   picx-resources --web-address URL --output FILE.obj [--png FILE.png]
//
// --png also writes the 128 × 128 image as a PNG, for the documentation.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/resources/artwork.h"
#include "tools/resources/icon_images.h"
#include "tools/resources/png_writer.h"
#include "tools/resources/resource_object.h"
#include "tools/resources/version_block.h"

namespace {

using picx::resources::Resource;

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "picx-resources: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // A short count means that not all bytes were accepted. The stream is closed on the next line
    // even then, so no path leaks it.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fwrite may leave bytes in the stream's buffer, and fclose flushes them, so a full disk can
    // show up only here.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "picx-resources: cannot write %s\n", path.c_str());
        std::remove(path.c_str());  // a half-written object must not look like a finished one
        return false;
    }
    return true;
}

// Returns 2 for main to pass on, which keeps a bad command line distinct from a failed run, which
// exits with 1.
int usage() {
    std::fprintf(stderr, "usage: picx-resources --web-address URL --output FILE.obj [--png FILE.png]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace res = picx::resources;
    std::string web_address, output, png;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so checking here once keeps each argv[++i] below in range; a
        // trailing "--png" with nothing after it ends in the usage text.
        if (i + 1 >= argc) return usage();
        if (arg == "--web-address") {
            web_address = argv[++i];
        } else if (arg == "--output") {
            output = argv[++i];
        } else if (arg == "--png") {
            png = argv[++i];
        } else {
            return usage();
        }
    }
    if (output.empty()) return usage();

    // Built before any file is opened, so a rejected web address leaves no output behind.
    auto version = res::encode_version_block(web_address);
    if (!version) {
        std::fprintf(stderr, "picx-resources: %s\n", version.error().c_str());
        return 1;
    }

    std::vector<Resource> resources;
    std::array<uint32_t, res::kIconImages.size()> image_bytes{};
    for (size_t i = 0; i < res::kIconImages.size(); ++i) {
        const res::IconImageEntry& entry = res::kIconImages[i];
        std::vector<uint8_t> image = res::encode_icon_image(res::render_artwork(entry.size), entry.bits);
        // The size must be read before the image is moved away below; slot i matches
        // kIconImages[i], which the group encoder receives in that order.
        image_bytes[i] = uint32_t(image.size());
        resources.push_back({res::kTypeIcon, entry.id, std::move(image)});
    }
    // Appending order is free, since write_resource_object sorts by type: icons (3), group (14),
    // version (16).
    resources.push_back({res::kTypeGroupIcon, res::kIconGroupId, res::encode_icon_group(image_bytes)});
    resources.push_back({res::kTypeVersion, 1, version.take()});

    if (!write_file(output, res::write_resource_object(std::move(resources)))) return 1;
    // Runs only once the object is complete, so a failure here exits with 1 but leaves the object
    // in place.
    if (!png.empty() && !write_file(png, res::encode_png(res::render_artwork(128)))) return 1;
    return 0;
}
