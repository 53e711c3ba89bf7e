// tar archives: 512-byte blocks.
//   header   name[100], mode[8], uid[8], gid[8], size[12], time[12],
//            checksum[8], type, link name[100], magic[6] ("ustar\0", or GNU's
//            "ustar " with version " \0"), version[2], user[32], group[32],
//            major[8], minor[8], prefix[155] (ustar: the name's folders)
//   member   header, then its bytes in blocks, the last padded with zeros
//   end      two zero blocks (or the end of the bytes)
// Numbers are octal text (spaces and zeros around them), or base-256: the
// first byte 0x80 and the rest big-endian. The checksum is the sum of the
// header's bytes with its own field taken as spaces, as unsigned bytes or,
// as old writers summed, signed ones. Types: '0' (and an old header's NUL)
// and '7' are files; 'L' holds the next entry's long name (GNU); 'x' holds
// records "LENGTH key=value\n" for the next entry (path, size); 'g' and 'K'
// hold what picx does not need; every other type ('5' a folder, '1' and '2'
// links, devices ...) is an entry without bytes of its own (is_folder).
// An old header, without the magic, is taken only where the caller allows
// it: its checksum is all that says it is one.
#include <algorithm>
#include <cstring>

#include "platform/containers/walks.h"

namespace picx::containers::walks {

namespace {

constexpr size_t kBlock = 512;

bool is_zero_block(const uint8_t* p) {
    for (size_t i = 0; i < kBlock; ++i)
        if (p[i] != 0) return false;
    return true;
}

// An octal field: optional spaces, digits, then spaces or NULs to its end.
// False when it holds anything else (or no digit at all, unless `empty_ok`).
bool read_octal(const uint8_t* field, size_t length, uint64_t* value, bool empty_ok = false) {
    size_t i = 0;
    while (i < length && field[i] == ' ') ++i;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        if (v >> 60) return false;
        v = v << 3 | uint64_t(field[i] - '0');
    }
    for (; i < length; ++i)
        if (field[i] != ' ' && field[i] != 0) return false;
    if (digits == 0 && !empty_ok) return false;
    *value = v;
    return true;
}

// The size field, octal or base-256 (a negative one is none).
bool read_size(const uint8_t* field, uint64_t* size) {
    if (field[0] == 0x80) {
        uint64_t v = 0;
        for (size_t i = 1; i < 12; ++i) {
            if (v >> 56) return false;
            v = v << 8 | field[i];
        }
        *size = v;
        return true;
    }
    return read_octal(field, 12, size, true);
}

bool checksum_holds(const uint8_t* p) {
    uint64_t stated = 0;
    if (!read_octal(p + 148, 8, &stated)) return false;
    uint32_t unsigned_sum = 0;
    int32_t signed_sum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const uint8_t b = (i >= 148 && i < 156) ? uint8_t(' ') : p[i];
        unsigned_sum += b;
        signed_sum += int8_t(b);
    }
    return stated == unsigned_sum || int64_t(stated) == int64_t(signed_sum);
}

bool has_magic(const uint8_t* p) { return std::memcmp(p + 257, "ustar", 5) == 0 && (p[262] == 0 || p[262] == ' '); }

std::string field_text(const uint8_t* field, size_t length) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, length));
    return std::string(reinterpret_cast<const char*>(field), end ? size_t(end - field) : length);
}

// A pax record set's path and size, where it gives them.
void read_pax(const std::string& records, std::string* path, uint64_t* size, bool* has_size) {
    for (size_t at = 0; at < records.size();) {
        size_t length = 0, i = at;
        while (i < records.size() && records[i] >= '0' && records[i] <= '9' && length < records.size())
            length = length * 10 + size_t(records[i++] - '0');
        if (i == at || i >= records.size() || records[i] != ' ' || length <= i - at || length > records.size() - at)
            return;
        const std::string record = records.substr(i + 1, at + length - i - 1);  // "key=value\n"
        at += length;
        const size_t equals = record.find('=');
        if (equals == std::string::npos || record.empty() || record.back() != '\n') continue;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1, record.size() - equals - 2);
        if (key == "path") {
            *path = value;
        } else if (key == "size") {
            uint64_t v = 0;
            bool ok = !value.empty() && value.size() <= 19;
            for (const char c : value) ok = ok && c >= '0' && c <= '9' && ((v = v * 10 + uint64_t(c - '0')), true);
            if (ok) *size = v, *has_size = true;
        }
    }
}

}  // namespace

bool is_tar_header(ByteView bytes, size_t at, bool old_headers) {
    if (at > bytes.size || bytes.size - at < kBlock) return false;
    const uint8_t* p = bytes.data + at;
    const bool magic = has_magic(p);
    if (!magic && (!old_headers || p[0] == 0)) return false;
    uint64_t size = 0;
    return read_size(p + 124, &size) && checksum_holds(p);
}

bool read_tar(ByteView bytes, size_t at, bool old_headers, pictures::WalkBound& work, Container* out) {
    if (!is_tar_header(bytes, at, old_headers)) return false;
    Container tar;
    tar.kind = Kind::kTar;
    tar.start = at;
    uint64_t here = at;
    std::string long_name, pax_path;
    uint64_t pax_size = 0;
    bool has_pax_size = false;
    for (;;) {
        if (bytes.size - here < kBlock) {
            tar.end = bytes.size;
            break;
        }
        const uint8_t* p = bytes.data + here;
        if (is_zero_block(p)) {
            // The end: two zero blocks (one when the bytes end after it).
            tar.end = std::min<uint64_t>(here + 2 * kBlock, bytes.size);
            break;
        }
        if (!work.take()) {
            tar.problems.push_back("the work allowed was spent before the archive's end");
            tar.end = here;
            break;
        }
        uint64_t size = 0;
        if (!(has_magic(p) || old_headers) || !read_size(p + 124, &size) || !checksum_holds(p)) {
            tar.problems.push_back(format_message("the header at offset %llu is damaged",
                                                  (unsigned long long)(here - at)));
            tar.end = here;
            break;
        }
        const char type = char(p[156]);
        const bool extended = type == 'x' || type == 'L';
        if (has_pax_size && !extended) size = pax_size;
        const uint64_t data_at = here + kBlock;
        const uint64_t blocks = size / kBlock + (size % kBlock != 0);
        if (blocks > (bytes.size - data_at) / kBlock) {
            // Its bytes run past the end: listed (unpacking says it is cut short), the last one.
            here = bytes.size;
        } else {
            here = data_at + blocks * kBlock;
        }
        const uint64_t available = std::min<uint64_t>(size, bytes.size - data_at);
        const std::string data(reinterpret_cast<const char*>(bytes.data + data_at),
                               extended ? size_t(std::min<uint64_t>(available, 1 << 20)) : 0);
        if (type == 'L') {
            long_name = field_text(reinterpret_cast<const uint8_t*>(data.data()), data.size());
            continue;
        }
        if (type == 'x') {
            read_pax(data, &pax_path, &pax_size, &has_pax_size);
            continue;
        }
        if (type == 'g' || type == 'K') continue;
        std::string raw = field_text(p, 100);
        // The prefix is POSIX's; GNU's headers keep times there.
        if (has_magic(p) && p[262] == 0 && p[345] != 0) raw = field_text(p + 345, 155) + "/" + raw;
        if (!long_name.empty()) raw = long_name;
        if (!pax_path.empty()) raw = pax_path;
        long_name.clear(), pax_path.clear(), has_pax_size = false;

        Member member;
        member.raw_name = raw;
        member.name = tar_name(raw);
        member.header_offset = uint64_t(p - bytes.data) - at;
        member.data_offset = data_at - at;
        member.method = Method::kStored;
        member.is_folder = !(type == '0' || type == 0 || type == '7');
        const bool has_bytes = !(type >= '1' && type <= '6');
        member.stored_size = member.is_folder ? 0 : size;
        member.size = member.stored_size;
        if (!has_bytes) here = data_at;  // links, devices and folders keep no blocks
        tar.members.push_back(member);
        if (here >= bytes.size) {
            tar.end = bytes.size;
            break;
        }
    }
    *out = std::move(tar);
    return true;
}

}  // namespace picx::containers::walks
