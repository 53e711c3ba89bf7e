/*
 * Builds picture files and parts of files in memory, byte by byte, and scans bytes for the
 * pictures of one format. The small writers for text and little- or big-endian numbers feed a
 * joiner, and the chunk and container builders nest their results, so each size field is taken
 * from a part that is already finished. Two scanners walk a file by the format's marks: one
 * measures at each mark it lands on, even inside a picture already found, the other passes over
 * what it has already taken. No state is kept between calls; fixtures are read from the directory
 * PICX_PICTURE_FIXTURES names.
 */
#include "tests/platform/pictures/picture_bytes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace picx::pictures::testing {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Width is in bytes and at most 4, as a larger shift of a 32-bit value is undefined. Higher bytes
// are dropped: 0x1234 at width 1 gives only 34.
Bytes le(std::initializer_list<uint32_t> values, size_t width) {
    Bytes out;
    for (uint32_t v : values) {
        for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    return out;
}

Bytes be(std::initializer_list<uint32_t> values, size_t width) {
    Bytes out;
    for (uint32_t v : values) {
        for (size_t i = width; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bit by bit, apart from the rule's tables.
uint32_t crc32_of(const Bytes& bytes) {
    // Starting from all ones makes leading zero bytes count; with the final complement, empty
    // input gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// The length counts the data alone, while the CRC covers type and data. A chunk without data is
// therefore 12 bytes long with a length of 0.
Bytes png_chunk(const std::string& type, const Bytes& data) {
    const Bytes body = cat({text(type), data});
    return cat({be({uint32_t(data.size())}, 4), body, be({crc32_of(body)}, 4)});
}

// Works on its own copy, so one good file can serve for many altered ones. Writing past the end
// grows it with zeros: 2 bytes at 6 in a 4-byte input give 8 bytes, with 4 and 5 zero.
Bytes with(Bytes bytes, size_t at, const Bytes& value) {
    if (at + value.size() > bytes.size()) bytes.resize(at + value.size());
    std::copy(value.begin(), value.end(), bytes.begin() + long(at));
    return bytes;
}

// A missing file gives the same empty result as an empty one; only the message on stderr tells
// them apart.
Bytes fixture(const std::string& name) {
    const std::string path = std::string(PICX_PICTURE_FIXTURES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing fixture %s\n", path.c_str());
        return {};
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::string, PictureSize>> fixture_sizes() {
    std::ifstream in(std::string(PICX_PICTURE_FIXTURES) + "/sizes.txt");
    std::vector<std::pair<std::string, PictureSize>> sizes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        PictureSize size;
        // A line that lacks a name and two numbers is skipped.
        if (fields >> name >> size.width >> size.height) sizes.emplace_back(name, size);
    }
    return sizes;
}

Bytes riff_chunk(const std::string& id, const Bytes& data) {
    Bytes chunk = cat({text(id), le({uint32_t(data.size())}, 4), data});
    // The pad byte keeps the next chunk at an even offset and is not counted in the size: 3 data
    // bytes give a size of 3 and a chunk of 12 bytes.
    if (data.size() % 2 != 0) chunk.push_back(0);
    return chunk;
}

Bytes animated_cursor(const std::vector<Bytes>& frames, uint32_t width, uint32_t height) {
    const uint32_t count = uint32_t(frames.size());
    // cbSize, frames, steps, width, height, bits, planes, rate, flags (1: frames are icons)
    const Bytes header = le({36, count, count, width, height, 0, 1, 10, 1}, 4);
    // The list's type is part of its data, so it must come before the frames and is counted in the
    // LIST size.
    Bytes icons = text("fram");
    for (const Bytes& f : frames) icons = cat({icons, riff_chunk("icon", f)});
    const Bytes body = cat({text("ACON"), riff_chunk("anih", header), riff_chunk("LIST", icons)});
    return cat({text("RIFF"), le({uint32_t(body.size())}, 4), body});
}

// Needs at least one JPEG, each of two bytes or more, since the segment is put in right after the
// first two.
Bytes mpo_file(const std::vector<Bytes>& jpegs) {
    const size_t count = jpegs.size();
    // The first image's segment: "MPF\0", the index's header, an IFD of
    // version, number of images and MP Entry, no next IFD, the entries.
    const uint32_t entries_at = 8 + 2 + 3 * 12 + 4;
    const size_t segment = 2 + 4 + entries_at + 16 * count;
    Bytes first = cat({{jpegs[0][0], jpegs[0][1], 0xFF, 0xE2}, be({uint32_t(segment)}, 2), text("MPF"), {0}, text("II*"), {0},
                       le({8}, 4), le({3}, 2), le({0xB000, 7}, 2), le({4}, 4), text("0100"), le({0xB001, 4}, 2),
                       le({1, uint32_t(count)}, 4), le({0xB002, 7}, 2), le({uint32_t(16 * count), entries_at, 0}, 4)});
    // Each further image with a segment of its attributes alone: an IFD of the version.
    std::vector<Bytes> others;
    for (size_t i = 1; i < count; ++i) {
        others.push_back(cat({{jpegs[i][0], jpegs[i][1], 0xFF, 0xE2}, be({2 + 4 + 8 + 2 + 12 + 4}, 2), text("MPF"), {0},
                              text("II*"), {0}, le({8}, 4), le({1}, 2), le({0xB000, 7}, 2), le({4}, 4), text("0100"),
                              le({0}, 4), Bytes(jpegs[i].begin() + 2, jpegs[i].end())}));
    }
    const size_t base = 2 + 4 + 4;  // the index's header, which the offsets count from
    const size_t first_size = first.size() + 16 * count + jpegs[0].size() - 2;
    Bytes entries = le({0x20030000, uint32_t(first_size), 0, 0}, 4);
    size_t at = first_size;
    for (const Bytes& other : others) {
        // Offsets count from the index's header, not the file's start. For two JPEGs of 100 bytes
        // the first image becomes 60 + 32 + 98 = 190 bytes, so the second, now 134 bytes, gets
        // offset 190 - 10 = 180.
        entries = cat({entries, le({0x00020002, uint32_t(other.size()), uint32_t(at - base), 0}, 4)});
        at += other.size();
    }
    Bytes file = cat({first, entries, Bytes(jpegs[0].begin() + 2, jpegs[0].end())});
    for (const Bytes& other : others) file = cat({file, other});
    return file;
}

std::vector<std::pair<size_t, size_t>> pictures_found(Format format, const Bytes& file) {
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t at = 0; at < file.size();) {
        const Mark* hit = nullptr;
        for (const Mark& m : format_marks(format)) {
            if (file.size() - at >= m.size && std::memcmp(file.data() + at, m.bytes, m.size) == 0) hit = &m;
        }
        if (hit == nullptr) {
            ++at;
            continue;
        }
        const size_t offset = format_info(format).mark_offset;
        // A mark may lie inside its picture, so the start is mark_offset bytes earlier; a mark too
        // near the file's start for that counts as no picture.
        const size_t length = at >= offset ? picture_length(format, file.data(), file.size(), at - offset) : 0;
        if (length != 0) found.emplace_back(at - offset, length);
        // Steps over the mark only, not the picture, so pictures nested in others are listed too.
        at += hit->size;
    }
    return found;
}

Bytes wmf_placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch) {
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom), inch, 0, 0};
    Bytes header;
    uint16_t sum = 0;
    for (const uint16_t w : words) {
        header = cat({header, le({w}, 2)});
        // The checksum is the XOR of the ten words before it: with all bounds 0 and inch 1440 it
        // is 0xCDD7 ^ 0x9AC6 ^ 0x05A0 = 0x52B1.
        sum = uint16_t(sum ^ w);
    }
    return cat({header, le({sum}, 2)});
}

}  // namespace picx::pictures::testing

namespace picx::pictures::testing {

std::vector<std::pair<size_t, size_t>> pictures_written(Format format, const Bytes& file) {
    std::vector<std::pair<size_t, size_t>> written;
    size_t end = 0;
    for (size_t at = 0; at < file.size(); ++at) {
        bool marked = false;
        for (const Mark& m : format_marks(format)) {
            marked = marked || (file.size() - at >= m.size && std::memcmp(file.data() + at, m.bytes, m.size) == 0);
        }
        // A picture at 10 of length 100 sets end to 110: marks from 11 to 109 are passed over, one
        // at 110 counts again.
        if (!marked || at < end) continue;
        // Asked before the length, so a yielded stretch is skipped whole and never listed, even
        // where a picture could be measured.
        if (const size_t yielded = yielded_length(format, file.data(), file.size(), at)) {
            end = at + yielded;
            continue;
        }
        const size_t length = picture_length(format, file.data(), file.size(), at);
        if (length == 0) continue;
        written.emplace_back(at, length);
        end = at + length;
    }
    return written;
}

}  // namespace picx::pictures::testing
