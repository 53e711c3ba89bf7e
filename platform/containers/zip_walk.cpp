// zip archives (LE: little-endian; offsets as the archive states them):
//   local header   "PK\3\4", LE16 version needed, LE16 flags, LE16 method,
//                  LE16 time, LE16 date, LE32 CRC-32, LE32 stored size,
//                  LE32 size, LE16 name length, LE16 extra length, name,
//                  extra, the stored bytes [, data descriptor]
//   descriptor     ["PK\7\8"], LE32 CRC-32, stored size, size (LE32 each,
//                  LE64 in a zip64 member): when flag bit 3 is set, the
//                  local header's three fields are 0 and these hold them
//   central entry  "PK\1\2", LE16 version made by (high byte: the maker's
//                  system), LE16 version needed, LE16 flags, LE16 method,
//                  LE16 time, LE16 date, LE32 CRC-32, LE32 stored size,
//                  LE32 size, LE16 name length, LE16 extra length, LE16
//                  comment length, LE16 disk, LE16 internal attributes,
//                  LE32 external attributes, LE32 local header offset, name,
//                  extra, comment
//   zip64 end      "PK\6\6", LE64 record size, LE16 x 2, LE32 x 2, LE64
//                  entries on this disk, LE64 entries, LE64 directory size,
//                  LE64 directory offset
//   zip64 locator  "PK\6\7", LE32 disk, LE64 zip64 end offset, LE32 disks
//   end record     "PK\5\6", LE16 disk, LE16 directory's disk, LE16 entries
//                  on this disk, LE16 entries, LE32 directory size, LE32
//                  directory offset, LE16 comment length, comment
//   extra fields   LE16 id, LE16 size, data: 0x0001 zip64 (LE64 size, LE64
//                  stored size, LE64 header offset, each only where the
//                  entry's own field is all ones), 0x7075 Unicode path
//                  (version 1, LE32 CRC-32 of the stored name, UTF-8 name)
//
// The central directory decides what an archive holds. Its offsets are
// taken relative to wherever it really stands: an archive appended to
// another file (a self-extracting one) states them from its own start or
// from the file's, and the difference between where the directory is said
// to be and where it lies (right before the end record, or the zip64 end
// record) is the bias every offset gets. Where no directory is found (an
// archive cut short), the local headers are walked one after another; a
// member whose sizes follow its data is deflated to find where it ends (the
// stream's own end is sound; a search for the next signature is not, since
// stored bytes may hold any), or, stored, ends at the first descriptor whose
// stored size is the distance to it.
#include <algorithm>
#include <cstring>

#include "platform/containers/walks.h"

namespace picx::containers::walks {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50, kCentralSignature = 0x02014B50, kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50, kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr size_t kLocalFixed = 30, kCentralFixed = 46, kEndFixed = 22, kZip64EndFixed = 56, kLocatorFixed = 20;
constexpr uint16_t kFlagEncrypted = 1 << 0, kFlagDescriptor = 1 << 3, kFlagUtf8 = 1 << 11;
constexpr uint16_t kReservedFlags = 0xD780;  // bits 7-10, 12, 14 and 15
constexpr uint32_t kAllOnes32 = 0xFFFFFFFF;

uint64_t load_u64le(const uint8_t* p) { return uint64_t(load_u32le(p)) | uint64_t(load_u32le(p + 4)) << 32; }

bool has(ByteView bytes, uint64_t at, uint64_t count) { return at <= bytes.size && count <= bytes.size - at; }

bool signature_at(ByteView bytes, uint64_t at, uint32_t signature) {
    return has(bytes, at, 4) && load_u32le(bytes.data + at) == signature;
}

std::string text_at(ByteView bytes, size_t at, size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes.data + at), count);
}

Method method_of(uint16_t method, uint16_t flags) {
    if (flags & kFlagEncrypted) return Method::kUnsupported;
    if (method == 0) return Method::kStored;
    if (method == 8) return Method::kDeflated;
    return Method::kUnsupported;
}

// The sizes and offset an entry's zip64 extra field gives, in its order,
// only for the fields that are all ones.
void read_zip64_extra(ByteView extra, uint64_t* size, uint64_t* stored_size, uint64_t* header_offset) {
    for (size_t at = 0; extra.size - at >= 4;) {
        const uint16_t id = uint16_t(load_u16le(extra.data + at));
        const uint16_t length = uint16_t(load_u16le(extra.data + at + 2));
        if (extra.size - at - 4 < length) return;
        if (id == 0x0001) {
            const uint8_t* field = extra.data + at + 4;
            size_t left = length;
            for (uint64_t* value : {size, stored_size, header_offset}) {
                if (value == nullptr || *value != kAllOnes32) continue;
                if (left < 8) return;
                *value = load_u64le(field);
                field += 8, left -= 8;
            }
            return;
        }
        at += 4 + size_t(length);
    }
}

// The Unicode path extra field's name, when its CRC-32 is the stored name's.
bool read_unicode_path(ByteView extra, const std::string& raw_name, std::string* name) {
    for (size_t at = 0; extra.size - at >= 4;) {
        const uint16_t id = uint16_t(load_u16le(extra.data + at));
        const uint16_t length = uint16_t(load_u16le(extra.data + at + 2));
        if (extra.size - at - 4 < length) return false;
        if (id == 0x7075 && length >= 5 && extra.data[at + 4] == 1) {
            const uint32_t crc = load_u32le(extra.data + at + 5);
            const auto* raw = reinterpret_cast<const uint8_t*>(raw_name.data());
            if (crc != crc32_of(0, raw, raw_name.size())) return false;
            const std::string utf8 = text_at(extra, at + 9, length - 5);
            if (!is_utf8(utf8)) return false;
            *name = utf8;
            return true;
        }
        at += 4 + size_t(length);
    }
    return false;
}

std::string member_name(const std::string& raw, uint16_t flags, ByteView extra, bool unix_maker) {
    std::string name;
    if ((flags & kFlagUtf8) && is_utf8(raw)) return raw;
    if (read_unicode_path(extra, raw, &name)) return name;
    return zip_name(raw, unix_maker);
}

bool is_unix_maker(uint16_t made_by) {
    const uint8_t system = uint8_t(made_by >> 8);
    return system == 3 || system == 19;
}

// A folder, a link or a device has no bytes of its own: its name ends in a
// separator, or its attributes say so (a Unix maker's mode in the high half,
// the DOS folder bit in the low byte).
bool is_folder_entry(const std::string& raw_name, uint16_t made_by, uint32_t external) {
    if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) return true;
    const uint32_t type = (external >> 16) & 0170000;
    if (is_unix_maker(made_by) && type != 0) return type != 0100000;
    return (external & 0x10) != 0;
}

struct EndRecord {
    uint64_t entries = 0, directory_size = 0, directory_offset = 0;
    uint64_t directory_end = 0;  // where the directory must end: the end record, or the zip64 end record
    uint64_t archive_end = 0;    // after the end record's comment
};

bool read_end_record(ByteView bytes, size_t at, EndRecord* end) {
    if (!signature_at(bytes, at, kEndSignature) || !has(bytes, at, kEndFixed)) return false;
    const uint8_t* p = bytes.data + at;
    end->entries = load_u16le(p + 10);
    end->directory_size = load_u32le(p + 12);
    end->directory_offset = load_u32le(p + 16);
    end->directory_end = at;
    // A comment cut short ends the archive with the bytes.
    end->archive_end = std::min<uint64_t>(uint64_t(at) + kEndFixed + load_u16le(p + 20), bytes.size);
    const bool zip64 = end->entries == 0xFFFF || end->directory_size == kAllOnes32 ||
                       end->directory_offset == kAllOnes32;
    if (!zip64 || at < kLocatorFixed || !signature_at(bytes, at - kLocatorFixed, kZip64LocatorSignature)) return true;
    // The zip64 end record lies right before its locator (its size says how
    // long it is), or where the locator says, for an archive not moved.
    const size_t locator = at - kLocatorFixed;
    uint64_t record = load_u64le(bytes.data + locator + 8);
    // (Extensible data longer than 4 KiB no writer makes: looked for no further.)
    const size_t farthest = std::min<size_t>(locator, kZip64EndFixed + 4096);
    for (size_t back = kZip64EndFixed; back <= farthest; ++back) {
        if (signature_at(bytes, locator - back, kZip64EndSignature) &&
            load_u64le(bytes.data + locator - back + 4) + 12 == back) {
            record = locator - back;
            break;
        }
    }
    if (record > locator || locator - record < kZip64EndFixed || !signature_at(bytes, record, kZip64EndSignature))
        return true;
    const uint8_t* q = bytes.data + record;
    end->entries = load_u64le(q + 32);
    end->directory_size = load_u64le(q + 40);
    end->directory_offset = load_u64le(q + 48);
    end->directory_end = record;
    return true;
}

// The local header at bytes[at] checked, and where its stored bytes start.
bool local_data_offset(ByteView bytes, uint64_t at, uint64_t* data_at) {
    if (!signature_at(bytes, at, kLocalSignature) || !has(bytes, at, kLocalFixed)) return false;
    const uint8_t* p = bytes.data + at;
    *data_at = at + kLocalFixed + load_u16le(p + 26) + load_u16le(p + 28);
    return *data_at <= bytes.size;
}

}  // namespace

bool read_zip_by_end_record(ByteView bytes, size_t record_at, pictures::WalkBound& work, Container* out) {
    EndRecord end;
    if (!read_end_record(bytes, record_at, &end)) return false;
    // Where the directory lies: right before its end (the bias is then what
    // the offsets are off by), else where its offset says.
    if (end.directory_size > end.directory_end) return false;
    uint64_t directory = end.directory_end - end.directory_size;
    if (!(end.directory_size == 0 ? end.entries == 0 : signature_at(bytes, directory, kCentralSignature))) {
        directory = end.directory_offset;
        if (directory > end.directory_end || !signature_at(bytes, directory, kCentralSignature)) return false;
    }
    // Unsigned, wrapping: a header said to lie before the bytes' start
    // wraps past their end, and is missing as any header outside them is.
    const uint64_t bias = directory - end.directory_offset;
    const uint64_t directory_end = std::min<uint64_t>(directory + end.directory_size, end.directory_end);

    Container zip;
    zip.kind = Kind::kZip;
    uint64_t start = directory;
    struct Found {
        Member member;
        uint64_t header_at;
        uint64_t data_at;
    };
    std::vector<Found> found;
    for (uint64_t at = directory; at < directory_end;) {
        if (!work.take()) {
            zip.problems.push_back("the work allowed was spent before the central directory's end");
            break;
        }
        if (!signature_at(bytes, at, kCentralSignature) || !has(bytes, at, kCentralFixed)) {
            zip.problems.push_back(format_message("the central directory is damaged at offset %llu",
                                                  (unsigned long long)at));
            break;
        }
        const uint8_t* p = bytes.data + at;
        const uint16_t made_by = uint16_t(load_u16le(p + 4));
        const uint16_t flags = uint16_t(load_u16le(p + 8));
        const uint16_t method = uint16_t(load_u16le(p + 10));
        const size_t name_length = load_u16le(p + 28), extra_length = load_u16le(p + 30);
        const size_t comment_length = load_u16le(p + 32);
        const uint32_t external = load_u32le(p + 38);
        if (!has(bytes, at + kCentralFixed, name_length + extra_length + comment_length)) {
            zip.problems.push_back("the central directory is cut short");
            break;
        }
        const std::string raw = text_at(bytes, size_t(at) + kCentralFixed, name_length);
        const ByteView extra(bytes.data + at + kCentralFixed + name_length, extra_length);
        Member member;
        member.raw_name = raw;
        member.name = member_name(raw, flags, extra, is_unix_maker(made_by));
        member.crc32 = load_u32le(p + 16);
        member.has_crc = true;
        member.stored_size = load_u32le(p + 20);
        member.size = load_u32le(p + 24);
        uint64_t header_offset = load_u32le(p + 42);
        read_zip64_extra(extra, &member.size, &member.stored_size, &header_offset);
        member.method = method_of(method, flags);
        member.is_folder = is_folder_entry(raw, made_by, external);
        at += kCentralFixed + name_length + extra_length + comment_length;

        const uint64_t header_at = header_offset + bias;
        uint64_t data_at = 0;
        if (!local_data_offset(bytes, header_at, &data_at)) {
            zip.problems.push_back("the local header of " + quote_bytes(raw) + " is missing");
            continue;
        }
        start = std::min<uint64_t>(start, header_at);
        found.push_back({member, header_at, data_at});
    }
    // An archive with nothing in it is none worth listing (and "PK\5\6"
    // followed by zeros is found in many files that hold no archive).
    if ((found.empty() && zip.problems.empty()) || start >= end.archive_end) return false;
    zip.start = start;
    zip.end = end.archive_end;
    for (Found& f : found) {
        f.member.header_offset = f.header_at - start;
        f.member.data_offset = f.data_at - start;
        zip.members.push_back(std::move(f.member));
    }
    *out = std::move(zip);
    return true;
}

namespace {

// The data descriptor at bytes[at] for a member whose stream took
// `stored_size` bytes; its length, or 0 when none agrees.
size_t read_descriptor(ByteView bytes, uint64_t at, uint64_t stored_size, bool zip64, Member* member) {
    const bool signed_descriptor = signature_at(bytes, at, kDescriptorSignature);
    const uint64_t fields = at + (signed_descriptor ? 4 : 0);
    for (const bool wide : {zip64, !zip64}) {
        const size_t length = (signed_descriptor ? 4 : 0) + 4 + (wide ? 16 : 8);
        if (!has(bytes, at, length)) continue;
        const uint8_t* p = bytes.data + fields;
        const uint64_t stored = wide ? load_u64le(p + 4) : load_u32le(p + 4);
        if (stored != stored_size) continue;
        member->crc32 = load_u32le(p);
        member->has_crc = true;
        member->size = wide ? load_u64le(p + 12) : load_u32le(p + 8);
        return length;
    }
    return 0;
}

// A local header that could be one: its reserved flags clear, a version a
// writer can need (up to 6.3), and a name. Without a directory to say where
// members are, this keeps "PK\3\4" in other data from costing a walk.
bool plausible_local_header(ByteView bytes, uint64_t at) {
    if (!signature_at(bytes, at, kLocalSignature) || !has(bytes, at, kLocalFixed)) return false;
    const uint8_t* p = bytes.data + at;
    return p[4] <= 63 && (load_u16le(p + 6) & kReservedFlags) == 0 && load_u16le(p + 26) != 0;
}

}  // namespace

bool read_zip_by_local_headers(ByteView bytes, size_t at, pictures::WalkBound& work, Container* out) {
    if (!plausible_local_header(bytes, at)) return false;
    Container zip;
    zip.kind = Kind::kZip;
    zip.start = at;
    uint64_t here = at;
    zip.end = at;
    while (plausible_local_header(bytes, here)) {
        if (!work.take()) {
            zip.problems.push_back("the work allowed was spent before the last member");
            break;
        }
        if (!has(bytes, here, kLocalFixed)) {
            zip.problems.push_back("a local header is cut short");
            break;
        }
        const uint8_t* p = bytes.data + here;
        const uint16_t flags = uint16_t(load_u16le(p + 6));
        const uint16_t method = uint16_t(load_u16le(p + 8));
        const size_t name_length = load_u16le(p + 26), extra_length = load_u16le(p + 28);
        if (!has(bytes, here + kLocalFixed, name_length + extra_length)) {
            zip.problems.push_back("a local header is cut short");
            break;
        }
        const std::string raw = text_at(bytes, size_t(here) + kLocalFixed, name_length);
        const ByteView extra(bytes.data + here + kLocalFixed + name_length, extra_length);
        Member member;
        member.raw_name = raw;
        // A local header says nothing of its maker's system.
        member.name = member_name(raw, flags, extra, false);
        member.crc32 = load_u32le(p + 14);
        member.has_crc = true;
        member.stored_size = load_u32le(p + 18);
        member.size = load_u32le(p + 22);
        const bool zip64 = member.stored_size == kAllOnes32 || member.size == kAllOnes32;
        read_zip64_extra(extra, &member.size, &member.stored_size, nullptr);
        member.method = method_of(method, flags);
        member.is_folder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
        const uint64_t data_at = here + kLocalFixed + name_length + extra_length;
        member.header_offset = here - zip.start;
        member.data_offset = data_at - zip.start;

        uint64_t next = 0;
        if (!(flags & kFlagDescriptor)) {
            next = data_at + member.stored_size;
            if (next > bytes.size) {
                // Listed as it is: unpacking says it is cut short.
                zip.members.push_back(member);
                zip.end = bytes.size;
                zip.problems.push_back("the archive is cut short in " + quote_bytes(raw));
                break;
            }
        } else if (member.method == Method::kDeflated) {
            const Inflated stream = inflate_raw(bytes.data + data_at, bytes.size - data_at, ~uint64_t(0), nullptr,
                                                &work, true);
            if (stream.end != Inflated::End::kStreamEnd) {
                zip.problems.push_back(stream.end == Inflated::End::kInputEnded
                                           ? "the archive is cut short in " + quote_bytes(raw)
                                           : "the deflate data of " + quote_bytes(raw) + " are damaged");
                if (stream.end == Inflated::End::kInputEnded) {
                    member.stored_size = bytes.size - data_at;
                    member.size = stream.produced;
                    member.has_crc = false;
                    zip.members.push_back(member);
                    zip.end = bytes.size;
                }
                break;
            }
            member.stored_size = stream.consumed;
            const size_t descriptor = read_descriptor(bytes, data_at + stream.consumed, stream.consumed, zip64, &member);
            if (descriptor == 0) {
                // NOTE: without a descriptor that agrees, the size is what
                // the stream gave, and there is no CRC-32 to check.
                member.size = stream.produced;
                member.has_crc = false;
                zip.problems.push_back("the data descriptor of " + quote_bytes(raw) + " is missing");
            }
            next = data_at + stream.consumed + descriptor;
        } else {
            // Stored (or not to be unpacked) with its sizes after it: the first
            // descriptor whose stored size is the distance to it ends it.
            size_t descriptor = 0;
            // (A step of the walk for every 64 KiB looked through.)
            bool spent = false;
            for (uint64_t d = data_at; d + 12 <= bytes.size && descriptor == 0 && !spent; ++d) {
                if ((d - data_at) % 65536 == 65535 && !work.take()) spent = true;
                if (!signature_at(bytes, d, kDescriptorSignature)) continue;
                descriptor = read_descriptor(bytes, d, d - data_at, zip64, &member);
                if (descriptor != 0) {
                    member.stored_size = d - data_at;
                    next = d + descriptor;
                }
            }
            if (descriptor == 0) {
                zip.problems.push_back("the end of " + quote_bytes(raw) + " is not found");
                break;
            }
        }
        zip.members.push_back(member);
        zip.end = next;
        here = next;
    }
    if (zip.members.empty() && zip.end == zip.start) return false;
    *out = std::move(zip);
    return true;
}

}  // namespace picx::containers::walks
