// The records a batch's worker sends its parent: everything the run on one
// file tells its host (each picture, each problem line) and then the file's
// outcome. Each record names the file it belongs to twice over: by the file's
// index in the batch, which the parent checks against the file it handed out,
// and by its source path, as the host is told it.
//
// A record on the wire, every number little-endian:
//   record  = size:u32 body              size: the body's bytes, at most kMostRecordBytes
//   body    = kind:u8 item:u32 fields    kind 'P' picture, 'L' problem line, 'E' file done
//   picture = name offset:i64 length:u64 format width:u32 height:u32 path source
//             resource_type resource_name resource_language duplicate_of
//             duplicate_source hash:u64 check:u64 from
//             steps:u32 step* path_shown path_native
//   step    = format offset:u64 member member_offset:u64   (PictureEntry::container)
//   problem = source line
//   file    = source shown read:u8 read_failure refusal_path refusal_size:u64
//             refusal_limit:u64 pictures:u64 containers_opened:u64 bytes:u64 not_written:u64
//             last_unwritten write_failure
//   failure = reason:u8 text
//   text    = length:u32 bytes
// A body is exactly its fields: bytes left over, a text longer than what is
// left, an unknown kind or reason, a flag other than 0 or 1 make the record
// garbled, and the parent trusts nothing more from that worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/picture_entry.h"
#include "platform/runtime/run.h"

namespace rtlib::batch {

enum class RecordKind : uint8_t { kPicture = 'P', kProblem = 'L', kFileDone = 'E' };

// The largest body a record may have: far more than any picture's names or
// any problem line take, and a bound on what a garbled size can make the
// parent hold.
constexpr uint32_t kMostRecordBytes = 16u << 20;

struct Record {
    RecordKind kind = RecordKind::kFileDone;
    uint32_t item = 0;           // the file's index among the batch's files
    PictureEntry picture;        // kPicture
    ProgramText problem_source;  // kProblem: the file the line is about,
    std::string problem_line;    // and the line, UTF-8
    FileOutcome file;            // kFileDone
};

// Appends the record to `out`, framed as above. False, with `out` as it was,
// when its body would pass kMostRecordBytes.
bool append_picture(uint32_t item, const PictureEntry& picture, std::string* out);
bool append_problem(uint32_t item, const ProgramText& source, const std::string& utf8, std::string* out);
bool append_file_done(uint32_t item, const FileOutcome& file, std::string* out);

enum class Decoded {
    kRecord,    // one record read: `*used` bytes
    kNeedMore,  // the bytes end inside the record
    kGarbled,   // the bytes are no record
};
// Reads the record that starts at `bytes`.
Decoded decode_record(const char* bytes, size_t size, Record* record, size_t* used);

}  // namespace rtlib::batch
