// The containers picx opens to read what they hold: zip archives (and every
// format built on zip, whatever its extension), gzip streams and tar
// archives, found by their structure anywhere in a file as pictures are.
//
// This layer only reads: it says where a container lies, what members it
// lists and where their stored bytes are, and unpacks one member's bytes into
// a sink the caller gives (inflating with zlib, checking the CRC-32). Where
// the members' bytes go, what their pictures are called on the disk and how
// deep a run goes are the runtime's business (platform/runtime/).
//
// Every reader is bounded: nothing is read outside the bytes it is given,
// every walk counts its steps against the caller's WalkBound, and a damaged
// entry costs that entry and one line in Container::problems, never the
// members before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "platform/pictures/picture_rules.h"

namespace picx::containers {

enum class Kind : uint8_t { kZip, kGzip, kTar };

// "zip", "gzip", "tar": the name listings give.
const char* kind_name(Kind kind);

enum class Method : uint8_t {
    kStored,       // the member's bytes stand as they are
    kDeflated,     // raw deflate (zip) or a gzip stream's deflate data
    kUnsupported,  // any other zip method, or encrypted: named, never unpacked
};

struct Member {
    std::string name;        // decoded to UTF-8 as the archive wrote it; not yet safe (safe_member_path)
    std::string raw_name;    // the name's bytes as stored
    uint64_t header_offset = 0;  // where the member's own header starts, from the container's first byte
    uint64_t data_offset = 0;    // where its stored bytes start, from the container's first byte
    uint64_t stored_size = 0;    // bytes stored (compressed); for gzip, up to the container's end
    uint64_t size = 0;           // bytes once unpacked, as the archive says (a claim: unpack_member checks it)
    uint32_t crc32 = 0;
    bool has_crc = false;        // zip and gzip carry one; tar none
    Method method = Method::kStored;
    bool is_folder = false;      // a folder entry, a link or any other entry without bytes of its own
};

struct Container {
    Kind kind = Kind::kZip;
    uint64_t start = 0, end = 0;        // [start, end) in the bytes searched
    std::vector<Member> members;        // in the order the archive lists them
    std::vector<std::string> problems;  // one line for each entry or field that was damaged
};

// Every container in `bytes`, in the order they start: a zip by its end of
// central directory record (an archive appended to another file, as a
// self-extracting one is, included) and, where none is found, by its local
// headers; a gzip stream at a valid member header (members that follow one
// another are one container: their data are one stream); a tar archive by
// valid header checksums. A container lying inside another one's stored bytes
// is not listed here; it is found when that member is read in turn.
std::vector<Container> find_containers(ByteView bytes, pictures::WalkBound* work);

// What became of unpacking one member.
enum class Unpacked : uint8_t {
    kWhole,        // every byte, its CRC-32 (where the archive has one) and its size right
    kCrcMismatch,  // unpacked, but the CRC-32 differs: not to be used
    kTooLarge,     // it would pass `max_size` bytes
    kDamaged,      // the deflate data are broken, or its size differs from the archive's
    kTruncated,    // its stored bytes end before its data do
    kUnsupported,  // Method::kUnsupported
    kRefused,      // the sink asked to stop
};

// A line saying why, for the listing and the console ("its CRC-32 does not match" ...).
const char* unpacked_reason(Unpacked result);

// Where an unpacked member's bytes go, a piece at a time.
class MemberSink {
public:
    virtual ~MemberSink() = default;
    // False stops the unpacking (kRefused).
    virtual bool take(const uint8_t* bytes, size_t count) = 0;
};

// Unpacks `member` of `container`, whose bytes are `bytes` (the same bytes
// find_containers was given), into `sink`, at most `max_size` bytes. A stored
// member is handed over as it stands (its CRC-32 checked too). For a gzip
// member, `stored_used` gives back how many stored bytes its streams took.
Unpacked unpack_member(ByteView bytes, const Container& container, const Member& member, uint64_t max_size,
                       MemberSink& sink, uint64_t* stored_used = nullptr);

// The path of a member as a file below a folder of picx's own: its folders'
// and its own name, each made safe on both systems: no empty, "." or ".."
// part, no root, drive or device name (CON, NUL, COM1 ... with or without an
// extension), no character either system refuses (control characters and
// \ / : * ? " < > |, each replaced by '_'), no trailing dot or space, each
// part at most kMostPartBytes bytes of UTF-8 (cut on a character boundary,
// the extension kept) and at most kMostParts parts (the deepest kept). Empty
// when nothing is left.
constexpr size_t kMostPartBytes = 120, kMostParts = 32;
std::vector<std::string> safe_member_path(const std::string& utf8_name);

}  // namespace picx::containers
