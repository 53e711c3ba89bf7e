// What a run records about one picture it writes (or, listing, would write):
// the rows of a listing and the counts of a summary come from these. Pictures
// found another way (a resource table, say) fill the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/picture_files.h"
#include "platform/system/program_text.h"

namespace rtlib {

// One step of the way to a picture inside a container: the container (its
// kind's name, "zip", "gzip" or "tar", and where it starts in the bytes that
// hold it) and the member read from it (its name as the archive gives it,
// UTF-8, and where the member's header starts, from the container's first
// byte).
struct ContainerStep {
    std::string format;
    uint64_t offset = 0;
    std::string member;
    uint64_t member_offset = 0;
    bool operator==(const ContainerStep& o) const {
        return format == o.format && offset == o.offset && member == o.member && member_offset == o.member_offset;
    }
};

struct PictureEntry {
    std::string name;     // the file name the run gives it: Img_2.png
    int64_t offset = -1;  // where its bytes lie in the file; -1 when not known
    uint64_t length = 0;
    std::string format;   // "png", "bmp", "gif", ...; empty when it is of no known kind
    uint32_t width = 0;   // from the picture's header; 0 x 0 when not known
    uint32_t height = 0;
    text::ProgramText path;  // the written file, as the program names it; empty when nothing was written
    text::ProgramText source;  // the file it came from, as given or found (set by the run)
    // For a picture that a resource table names: its type, name and language.
    std::string resource_type;
    std::string resource_name;
    std::string resource_language;
    // The name of the first picture of the run whose bytes are exactly
    // these; empty for the first of its kind (see DuplicateIndex). When that
    // first is of another file of a batch, that file, as `source` names it.
    std::string duplicate_of;
    text::ProgramText duplicate_source;
    // The bytes' two hashes (DuplicateIndex::key_of), for a batch's parent,
    // which holds no bytes of its workers' files; 0 in a run of one file
    // (DuplicateIndex::hash_on_demand).
    uint64_t hash = 0;
    uint64_t check = 0;
    // For a picture from a resource file the system loads for the file (a
    // stub's .mun or .mui, platform/runtime/resource_files.h): that file,
    // UTF-8; empty for the file's own.
    std::string from;
    // For a picture inside a container's member, the containers and members
    // that hold it, outermost first (`offset` is then where it lies in the
    // innermost member's bytes); empty for a picture of the file itself.
    std::vector<ContainerStep> container;
    // For such a picture, the written path as a console shows it (UTF-8) and,
    // when UTF-8 cannot give them, its exact bytes (text::native_bytes): made
    // where it was written, since a batch's worker maps the characters of
    // member names of its own that its parent could not read back.
    std::string path_shown;
    std::string path_native;
};

// The name the run gives the picture of `kind` (a format's picx::PictureKind)
// that follows the piece's mark: "Img_<piece>.<extension>", for the program's
// passes (PicturePath) and the runtime's alike; empty for a kind that is no
// format. The piece counts the format's marks (piece k + 1 after the k-th).
std::string picture_file_name(int32_t kind, int64_t piece);

// The format and size of a picture of `kind` (picx::PictureKind, as the
// program's passes name it when they write; any other number, as for
// WriteFileBytes: the bytes' own mark, PNG or BMP, says what it is), the
// size its own header gives (0 x 0 where it gives none). Leaves the entry as
// it is for a picture of no known kind.
void read_picture_header(int32_t kind, const uint8_t* bytes, size_t length, PictureEntry* entry);

// The distinct pictures a run has put out, to say which later picture is
// byte for byte one of them. Each distinct picture keeps a small record (two
// hashes, its length, where its bytes are, its name in a pool of names, its
// file: about 60 bytes with the table's slots, so a million stay within tens
// of MiB).
//
// Within the file read now a hash only finds the candidates: bytes that lie
// in the run's view are pointed at, others (a resource step's rebuilt icons)
// are kept as a copy, and a duplicate is said only after its bytes compare
// equal, so a collision never makes one. When the file's view goes
// (end_file), its records keep their hashes alone: a picture of a later file
// is a duplicate of one of an earlier file when their lengths and both
// 64-bit hashes agree.
// NOTE: across files two different pictures could pass for one if both
// hashes of theirs met: for bytes not made to that end about one chance in
// 2^128 per pair of one length. Rereading the first's bytes instead would
// need its file's view again (the parent of a batch's workers never has it)
// or the written picture (a listing writes none), and either may have
// changed since; so the hashes are trusted, and what a meeting costs is one
// picture not written with --unique, or named a duplicate.
// NOTE: the copies of rebuilt pictures stay for the file's run; they are a
// small part of the file's size in any real image.
class DuplicateIndex {
public:
    // The bytes' hashes and length; then whether an earlier picture has
    // exactly these bytes, with its name.
    struct Key {
        uint64_t hash = 0;
        uint64_t check = 0;  // a second hash, independent of the first
        uint64_t length = 0;
        // With hashes on demand: a hash of the length and the first bytes
        // alone (kSampleBytes), and hash and check are not made (`whole`
        // false).
        uint64_t sample = 0;
        bool whole = true;
    };
    struct First {
        std::string name;
        text::ProgramText source;  // of another file: its source; empty for the file read now
    };
    static Key key_of(const os::Piece* pieces, size_t count);
    // The key the index needs of a picture: key_of's, or with hashes on
    // demand the sample alone.
    Key key_for(const os::Piece* pieces, size_t count) const;
    // An earlier picture of the file read now with exactly these bytes, or one
    // of an earlier file with this key (the earlier file's wins).
    bool find(const Key& key, const os::Piece* pieces, size_t count, First* first) const;
    // Only the earlier files' pictures: for a batch's parent, which has a
    // worker's word for the file's own duplicates.
    bool find_earlier(const Key& key, First* first) const;
    // Records a distinct picture (find said it is new) of the file read now
    // (`source`) under its name; `in_view`: its bytes lie in a view that
    // outlives the index's records of this file.
    void add(const Key& key, const std::string& name, const text::ProgramText& source, const os::Piece* pieces,
             size_t count, bool in_view);
    // The same for a picture whose bytes are not at hand: it is found only by
    // later files.
    void add_key(const Key& key, const std::string& name, const text::ProgramText& source);
    // The file read now is done: its records keep their key alone (or, when
    // the index is one file's, they go).
    void end_file();
    // A part of the file read now is done (a container's member, whose bytes
    // go): its records, and the file's before it, keep their key alone, but
    // they stay the file's own, even in a worker's index of one file.
    void seal();
    // A batch's worker: duplicates are those of one file (the parent finds
    // those across files), so end_file forgets everything.
    void keep_one_file() { one_file_ = true; }
    // A run of one file, whose entries carry no hashes (no parent reads
    // them): keep_one_file, and the index is keyed by each picture's sample
    // (key_for). A picture is then hashed whole only where it must be: when
    // its sample meets that of a picture whose bytes are gone, and, for the
    // pictures whose bytes go at seal, there. Equal bytes have equal samples,
    // so this finds what whole hashes find; a sample met by other bytes
    // costs a comparison, as a hash met does.
    // NOTE: with the 100,000 pictures of 0.65 KB of the benchmark, making
    // every whole hash was a fifth of a listing's time.
    void hash_on_demand() { one_file_ = true, on_demand_ = true; }
    bool hashes_on_demand() const { return on_demand_; }
    void clear();
    size_t size() const { return records_.size(); }

private:
    static constexpr uint32_t kKeyOnly = UINT32_MAX;  // `pieces` of a record whose bytes are gone
    struct Record {
        uint64_t hash;  // with hashes on demand: made at seal
        uint64_t check;
        uint64_t length;
        uint64_t sample;  // the key's; with hashes on demand what the slots are placed by
        size_t where;      // see `pieces`
        uint32_t name_at;  // in names_; the name ends where the next record's starts
        // 0: a copy, at copies_[where]; 1: one stretch of the view, at the
        // address `where`; kKeyOnly: no bytes; more: that many stretches, at
        // pieces_[where].
        uint32_t pieces;
        uint32_t file;  // in sources_
    };
    const os::Piece* bytes_of(const Record& r, os::Piece* one, size_t* count) const;
    bool same(const Record& r, const os::Piece* pieces, size_t count) const;
    uint64_t slot_hash(const Record& r) const { return on_demand_ ? r.sample : r.hash; }
    bool lookup(const Key& key, const os::Piece* pieces, size_t count, bool earlier_only, First* first) const;
    void append(const Record& r, const std::string& name, const text::ProgramText& source);
    void grow();

    std::vector<Record> records_;
    std::string names_;
    std::vector<os::Piece> pieces_;
    std::string copies_;
    std::vector<uint32_t> slots_;  // open addressing: a record's index + 1, 0 for none
    // The sources of the files whose records are here; the last is the file
    // read now once it has a record (first_of_file_ says where its records begin).
    std::vector<text::ProgramText> sources_;
    size_t first_of_file_ = 0;  // records from here on have their bytes at hand
    size_t file_start_ = 0;     // the file read now's first record (before seal moved first_of_file_)
    bool one_file_ = false;
    bool on_demand_ = false;
};

}  // namespace rtlib
