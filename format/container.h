// The program image container: its in-memory model, the reader that takes any
// byte string apart into it, and the writer that lays it out again.
//
// The container at a glance (all integers little-endian, no gaps, no alignment):
//
//   ImageHeader      0x58 bytes of fixed words, then the DllCommandTable:
//                    N const offsets of library names, N of function names
//   LibraryList      entries "name CR id CR major CR minor CR description NUL",
//                    ended by an empty entry (a lone NUL)
//   SegmentRecord*   chained by their "next" field, in the order
//                    const, form, help, code, var, @reloc1; each record is a
//                    0x38-byte head + 4 x relocation count, then its data
//   FixupList x 4    the data of @reloc1: int32 count, count x uint32 code
//                    offsets; its size fields say 4 bytes less than the lists
//                    take, so the lists are read by their counts
//
// The model keeps what the image says, not where it says it: the writer
// derives every offset, size and count, so write_image(read_image(b)) == b for
// every image this writer could have produced.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"

namespace picx::image {

// --- fixed layout values ---------------------------------------------------
constexpr uint32_t kHeaderFixedSize = 0x58;      // header words before the DllCommandTable
constexpr uint32_t kSegmentHeadSize = 0x38;      // SegmentRecord head without relocations
constexpr uint32_t kSegmentNameSize = 24;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;       // "no next record" / "no data"
constexpr uint32_t kFixupSizeShortfall = 4;       // @reloc1 size fields = list bytes - 4

enum SegmentKind : uint32_t {
    kSegmentData = 1,       // const, form, help, @reloc1
    kSegmentCode = 5,
    kSegmentVariables = 19,
};

// --- relocation entries ------------------------------------------------------
// One uint32: the code offset of a 32-bit value, shifted left by 3, with the
// target in the low 3 bits. Binding adds the target's base to the value.
enum RelocationTarget : uint32_t {
    kTargetHelperTable = 0,  // value: byte offset of a HelperTable slot
    kTargetConst = 1,        // value: const offset
    kTargetCode = 3,         // value: code offset of a routine
};

constexpr uint32_t make_relocation(uint32_t code_offset, uint32_t target) { return (code_offset << 3) | (target & 7); }
constexpr uint32_t relocation_offset(uint32_t entry) { return entry >> 3; }
constexpr uint32_t relocation_target(uint32_t entry) { return entry & 7; }

// --- fix-up lists ------------------------------------------------------------
// Each lists the code offsets of the 32-bit operands that hold one kind of
// identifier, in ascending order.
enum FixupKind : uint32_t {
    kFixupUnitId = 0,
    kFixupDllCommand = 1,
    kFixupLibrary = 2,
    kFixupUnitType = 3,
};
constexpr uint32_t kFixupListCount = 4;

// --- the model -----------------------------------------------------------------
struct Library {
    std::string name;         // "rtlib"
    std::string identifier;   // 32 hex digits, in the case given
    std::string major;        // decimal digits, as stored
    std::string minor;
    std::string description;  // GBK
};

// Entry i of the DllCommandTable: const offsets of the library's file name
// (without extension) and of the function's name.
struct DllCommand {
    uint32_t library_name;
    uint32_t function_name;
};

struct ProgramImage {
    // Header words whose meaning nothing in the image settles; picx stores 1
    // and 0. The other header words are derived (see writer.cpp).
    uint32_t header_word_28 = 1;
    uint32_t header_word_30 = 0;

    std::vector<DllCommand> dll_commands;
    std::vector<Library> libraries;

    std::vector<uint8_t> const_data;
    std::vector<uint8_t> form_data;
    std::vector<uint8_t> help_data;
    std::vector<uint8_t> code;
    // The code segment's RelocationEntry values, in the order stored.
    std::vector<uint32_t> relocations;
    // Code offset of ImageEntry (the header stores it as an image offset).
    uint32_t entry_offset = 0;

    std::array<std::vector<uint32_t>, kFixupListCount> fixups;
};

// Where the reader found each piece, for the dump tool and error messages.
struct SegmentPlacement {
    std::string name;
    uint32_t kind = 0;
    uint32_t record_offset = 0;
    uint32_t head_length = 0;
    uint32_t next_record = 0;
    uint32_t data_offset = 0;   // kNoOffset when the segment has no data
    uint32_t data_size = 0;     // the first size field
    uint32_t relocation_count = 0;
};

struct ImageLayout {
    uint32_t library_list_offset = 0;
    std::vector<SegmentPlacement> chain;  // in chain order
    uint32_t fixups_offset = 0;           // image offset of the first FixupList
    uint32_t fixups_end = 0;              // image offset just past the last list
};

struct ReadImage {
    ProgramImage image;
    ImageLayout layout;
};

// Takes bytes apart, checking every offset, size and count against them. On a
// malformed image the error names the field and its image offset; nothing
// outside `bytes` is ever read. Bytes after the end of the last fix-up list
// are ignored (the runtime hands the reader an upper bound, not the size).
Result<ReadImage> read_image(ByteView bytes);

// Lays the model out as a container, deterministically.
std::vector<uint8_t> write_image(const ProgramImage& image);

// Human-readable dump of an image: header, libraries, DLL commands, segments,
// relocations by target and fix-up lists with the values found at their sites.
std::string dump_image(const ReadImage& image);

}  // namespace picx::image
