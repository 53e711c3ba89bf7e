// The picture formats picx finds stored whole, each by its own structure:
// where a picture of the format starts (its marks), where it ends, and the
// width and height its header gives. Pure functions over bytes: no file
// access, no allocation, time in proportion to the structure walked, and no
// read outside [bytes, bytes + limit). The passes go from mark to mark of a
// format and ask picture_length at each (the program's PNG and BMP passes
// through the PictureLength command); peres asks whether a resource is one
// whole picture.
//
// The rules, offsets from the picture's start (LE: little-endian, BE:
// big-endian):
//   PNG   signature + IHDR header; chunks to the first IEND, the critical
//         chunks' (IHDR, PLTE, IDAT, IEND) CRC-32s right (png_rule.cpp)
//   BMP   "BM"; a real bitmap's headers (bmp_rule.cpp, dib_header.h); the
//         file size field's bytes
//   GIF   "GIF87a" | "GIF89a", LE16 width > 0, LE16 height > 0, flags, 2 bytes,
//         [global colours], { image | extension }, 0x3B; at least one image
//         image      0x2C, 8 bytes, flags, [local colours], LZW size 2..11, sub-blocks
//         extension  0x21, label, sub-blocks
//         sub-blocks { length 1..255, data }, 0
//   JPEG  FF D8 FF; segments FF [FF...] marker [BE16 length >= 2, data]; a frame
//         header (SOF0-3, 5-7, 9-11, 13-15: precision 8, 12 or 16, BE16 lines,
//         BE16 samples per line > 0, 1 to 4 components) and a DQT segment
//         before the first scan;
//         each scan (SOS) is followed by entropy-coded data up to an FF that is
//         followed by neither 00 nor D0-D7; ends with EOI (FF D9)
//   ICO   00 00 01 00 | CUR 00 00 02 00, LE16 count >= 1, count 16-byte entries
//         (..., LE32 image size > 0, LE32 image offset); each image after the
//         directory, inside the limit, a PNG (the PNG rule's, ending inside
//         the image's size) or an info header the BMP rule's info-header part
//         takes, its height counting the mask; the picture ends with the
//         farthest image
//   WebP  "RIFF", LE32 size, "WEBP", first chunk "VP8 " | "VP8L" | "VP8X"
//   ANI   "RIFF", LE32 size, "ACON"
//         both: chunks (4 printable ASCII characters, LE32 size, data, a pad
//         byte after odd data) chain to 8 + size; the picture is 8 + size
//         (+1 when size is odd). ANI: each LIST's chunks chain to its end;
//         an "icon" frame that starts as an icon or a cursor is one by the
//         ICO/CUR rule within its chunk
//   ICNS  "icns", BE32 length >= 8; chunks (4 printable ASCII characters,
//         BE32 length >= 8) chain exactly to that length; a chunk whose data
//         starts as a PNG holds it whole (the PNG rule, inside the chunk)
//   JP2   the signature box 00 00 00 0C "jP  " 0D 0A 87 0A (its mark "jP  "...
//         at offset 4), an "ftyp" box naming the brand "jp2 " (major or
//         compatible), then boxes; a "jp2h" box before the first "jp2c", whose
//         data is a J2K codestream by the J2K rule (bytes after its EOC are
//         allowed); the picture ends after its last box (below)
//   J2K   SOC FF 4F, SIZ FF 51 (BE16 length 38 + 3 x components, 1 or more,
//         image and tile sizes > 0, offsets inside the image, sampling > 0);
//         main header segments FF marker, BE16 length >= 2, holding COD (FF 52)
//         and QCD (FF 5C); tile-parts SOT FF 90 (BE16 length 10, BE16 tile,
//         BE32 Psot: the tile-part's bytes from SOT on, 0 for "to EOC"),
//         segments up to SOD (FF 93), then data; ends with EOC (FF D9) after
//         the last tile-part
//   HEIF, AVIF  "ftyp" at offset 4 (the box's BE32 size before it), a
//         still-image brand (major or compatible): AVIF when "avif" or "avis"
//         is among them, else HEIF for heic, heix, heim, heis, hevc, hevx,
//         hevm, hevs, mif1, mif2, msf1; then boxes (below); a top-level
//         "meta" box whose item locations ("iloc", stored in the file) all
//         lie inside the picture
//   JPEG XL  the signature box 00 00 00 0C "JXL " 0D 0A 87 0A (its mark at
//         offset 4), "ftyp" with the brand "jxl ", then boxes (below): one
//         "jxlc" holding the codestream, or "jxlp" parts numbered from 0 up,
//         the last flagged in its number's top bit (one or the other)
//   The ISO boxes of JP2, HEIF, AVIF and JPEG XL: BE32 size, 4 printable
//         ASCII characters; size 1: a BE64 size follows (>= 16), size 0: the
//         box runs to the end of the bytes (the last box), else size >= 8.
//         A picture ends after the last top-level box that belongs: the walk
//         stops at the first that is none (its type not printable, its size
//         past the bytes) and before another file's first box (a signature
//         box or a second "ftyp")
//   TIFF  "II*\0" | "MM\0*", 32-bit offset of the first IFD >= 8; BigTIFF
//         "II+\0" | "MM\0+", 16-bit 8, 16-bit 0, 64-bit offset >= 16; each
//         IFD a count of 1..4096 entries (tag, type, count, value or offset),
//         then the next IFD's offset (0: none); the IFDs of the chain and of
//         SubIFDs (330), EXIF (34665), GPS (34853) and interoperability
//         (40965) entries, each value outside its entry, every strip, tile
//         and old-style JPEG stream inside the limit; the first IFD has a
//         width, a height and strips or tiles; ends at the farthest byte any
//         of them reaches (tiff_rule.cpp)
//   MPO   a JPEG (the JPEG rule's walk) with an APP2 "MPF\0" segment before
//         its first scan, a TIFF-structured index inside it whose MP Entry
//         (0xB002) lists at least 2 images; every further image a whole JPEG
//         after the first, ending inside its size; ends with the image that
//         ends last (mpo_rule.cpp)
//   PSD   "8BPS", BE16 version 1 (PSD) | 2 (PSB), 6 zero bytes, BE16 channels
//         1..56, BE32 height, BE32 width (each 1..30000, PSB 1..300000),
//         BE16 depth 1 | 8 | 16 | 32, BE16 colour mode 0..9; colour data
//         (BE32 length, data); image resources (BE32 length; blocks of 4
//         printable characters, BE16 id, a Pascal name padded to even, BE32
//         size, data padded to even, chained exactly to the length); layers
//         (BE32 length, PSB BE64; data); the merged image: BE16 compression
//         0: channels x height rows of (width x depth + 7) / 8 bytes, 1:
//         channels x height byte counts (BE16, PSB BE32), then their sum, or
//         2 and 3: zlib streams back to back whose deflate blocks, walked
//         (zlib_stream.cpp), stand for exactly the raw rows' bytes
//   EMF   the header record: LE32 type 1, LE32 size >= 88 (whole words), ...,
//         " EMF" at offset 40 (the mark), LE32 file size >= the header's,
//         LE32 records, ..., LE32 description characters and offset (inside
//         the header); records (LE32 type 2..122, LE32 size >= 8, whole
//         words) chained from the header to the first EMR_EOF (14), which
//         ends at the file size, the records the header's count
//   WMF   [the placeable header: LE32 key 9AC6CDD7 (the mark D7 CD C6 9A),
//         LE16 handle, 4 x LE16 bounding box, LE16 units per inch, LE32
//         reserved, LE16 checksum (the XOR of the 10 words before it)]; the
//         standard header (at 22, or at 0: its first 6 bytes the mark):
//         LE16 type 1 | 2, LE16 header words 9, LE16 version 0x0100 |
//         0x0300, LE32 file size in words, LE16 objects, LE32 largest
//         record, LE16 parameters 0; records (LE32 size in words >= 3, LE16
//         function) up to the end record (size 3, function 0), where the
//         file size ends; without a placeable header no record is larger
//         than the largest, which fits in the records
//   SVG   [EF BB BF] { white space | <?...?> | <!--...--> | <!DOCTYPE svg ...> }
//         "<svg" root element to its matching "</svg>" (or "/>"), tag by
//         tag: comments, CDATA, processing instructions and quoted values
//         whole, nested svg elements counted; then one line ending; UTF-8
//         with no control characters but tab, CR and LF. The marks: "<?xml",
//         "<svg", "<!--", "<!DOCTYPE" and the byte order mark before "<"
//
// Decisions where the formats leave a choice:
// - JPEG: EOI ends a picture only after a scan (FF D8 FF D9 and streams of
//   tables alone hold no picture). A stream with no DQT before its first
//   scan keeps its tables elsewhere (a TIFF's strips and tiles): it is part
//   of another file, never a whole JPEG. A JPEG that starts an MPO is the
//   MPO's (see mpo_rule.cpp for how the two rows divide the work). RST0-7 and TEM (01) outside entropy-coded
//   data are markers without a length and are passed over; another SOI, or
//   FF 00, between segments is not a JPEG. A frame header must hold its
//   components (length >= 8 + 3 x components); its line count may be 0 (a
//   DNL segment gives it later). The size is the first frame header's.
// - ICO/CUR: a PNG image must end inside its size (bytes after its IEND are
//   allowed), a bitmap image must hold at least its info header; the rows
//   of a bitmap image must fit in its size less its info header (the colour
//   table is not counted), mask rows included, except at 32 bits, where some
//   writers leave the mask out and the colour rows suffice. Images may
//   overlap each other and leave gaps; hot spots are not checked.
// - Where a format's structure has ends of its own inside the picture (a
//   PNG's IEND in an icon or an ICNS chunk, the chunk ids after a RIFF chunk,
//   an animated cursor's frames), they are checked, so that a file cut short
//   and followed by other bytes is no picture; where it has none (a bitmap's
//   rows, a single VP8 chunk) nothing can tell, and the bytes behind are taken.
// - WebP and ANI: the top-level chunks must chain for WebP too, not only for
//   ANI: a RIFF file whose chunks do not reach its size is damaged, and the
//   picture cut at that size would be too. The last chunk's pad byte may be
//   left out only where the RIFF size is odd, so the RIFF's own pad holds it.
//   Both need at least one chunk; ANI no particular one. Some writers of
//   animated cursors count the 8 bytes of the RIFF header in its size: where
//   the chunks do not chain to 8 + size but do to size, an ANI is size bytes.
// - ICNS: at least one chunk; an "icns" of 8 bytes holds no icon.
// - JP2: a "jp2c" of size 0 runs to the end of the bytes, which a scan can
//   take only where it is the last box and its codestream ends exactly
//   there with EOC. The codestream is part of its JP2, not a picture of
//   another kind: the J2K pass writes no codestream that lies inside a JP2
//   the run took (`part_of`), so a JP2 file gives one picture, not two.
// - J2K: a tile-part whose Psot is 0 runs to the first FF D9 (coded data
//   never holds FF followed by a byte above 8F, so it holds no EOC).
// - HEIF and AVIF: MP4 and QuickTime videos share "ftyp" and the boxes;
//   their brands (isom, mp41, mp42, qt, ...) are no still-image brands, and
//   a file needs a "meta" box of items, so a video is no picture. NOTE: an
//   image sequence of a track alone (a "moov" without a "meta") is taken by
//   neither. The end is the walk's; the item locations must lie before it,
//   so a file cut inside its "mdat" is none.
// - JPEG XL: a bare codestream (FF 0A) has no end a scan can find and is
//   left alone; only the container is taken.
// - PSD: a merged image of zip data (compression 2 or 3) has no length of
//   its own: it ends where its zlib streams end once their deflate blocks
//   stand for the raw rows' bytes, one stream for the image or one a
//   channel (the blocks' codes are walked, no byte is made; the Adler-32s
//   are not checked). The layers' section is taken by its length alone, and
//   the PackBits rows by their counts (not decoded). A PSB is a PSD of the same row and
//   written .psd too.
// - EMF: a record's contents are not looked at; the count of records and
//   the file size, which must meet at EMR_EOF, tell a file cut short.
// - WMF: behind a placeable header, writers disagree on whether the
//   standard header's file size counts the placeable header's 11 words: the
//   records may end at either, and the largest record is not checked. A
//   bare standard header (what the GDI keeps, and a resource holds) has
//   only its first 6 bytes for a mark: its records must end exactly at its
//   file size and none may be larger than its largest record. The standard
//   header of a placeable file is a mark inside the picture and starts none.
//   The objects are not checked.
// - SVG: a document stands on its own only at the start of the bytes or
//   after a byte that cannot be text (starts_clean), and after it come only
//   white space and then the end, such a byte, or more markup; an <svg>
//   element inside a web page or a script follows other text and is none.
//   NOTE: so is an SVG that follows another's last line directly (two files
//   concatenated), and one in UTF-16. The marks of comments and doctypes
//   are common in pages; each fails at the byte before it.
// - Sizes: BMP's height is the magnitude of a negative one; ICO/CUR's the
//   largest image by width x height (the first of equals), a bitmap image's
//   height halved since it counts the mask; ANI's the anih chunk's when it
//   gives both, else the first frame's largest image; ICNS's the largest icon
//   whose type has a known size, masks not counted. JP2's the "ihdr" box's
//   in "jp2h"; J2K's the SIZ image area less its offsets; HEIF's and AVIF's
//   the first "ispe" property in meta/iprp/ipco; JPEG XL's its codestream's
//   size header (in "jxlc" or the first "jxlp"); TIFF's the first IFD's;
//   MPO's its first image's; PSD's its header's; EMF's its bounds (device
//   pixels, both edges inside), or where they are empty its frame (0.01 mm)
//   on the header's reference device; WMF's its bounding box (a magnitude,
//   either way round) at its units per inch, as pixels at 96 to the inch
//   (none without a placeable header); SVG's the root's width and height
//   when both are plain numbers (px allowed, rounded), else its viewBox's,
//   else none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picx::pictures {

// In the passes' order, which is the order of picx::PictureKind's formats.
enum class Format : uint8_t { kPng, kBmp, kGif, kJpeg, kIco, kCur, kWebp, kAni, kIcns, kJp2, kJ2k, kHeic, kAvif, kJxl, kTiff, kMpo, kPsd, kEmf, kWmf, kSvg };
constexpr size_t kFormatCount = 20;

// The byte strings that start a picture of a format. A pass goes from mark to
// mark, left to right, each format on its own, so a format's piece numbers
// count its marks. WebP and ANI share "RIFF", HEIF and AVIF "ftyp", JPEG and
// MPO FF D8 FF. A format has at most kMostMarks.
struct Mark {
    const uint8_t* bytes;
    uint8_t size;
};
constexpr size_t kMostMarks = 5;  // an SVG's
// The distinct marks of the whole table, shared ones counted once: the mark
// index looks for all of them in one search, which takes at most this many
// (rtlib::kMostSearchPatterns, checked there). The table is checked against it.
constexpr size_t kMostTableMarks = 32;
struct Marks {
    const Mark* items;
    size_t count;
    constexpr const Mark* begin() const { return items; }
    constexpr const Mark* end() const { return items + count; }
};

// Width and height from a picture's own header; 0x0 where it gives none.
struct PictureSize {
    uint32_t width = 0, height = 0;
};
namespace rules {
struct Span;
}

// One row of the table of formats (picture_rules.cpp), the one source of
// every list of them: the passes' order and kind numbers, the names the
// command line and the listings use, the extensions of the pictures' names,
// the labels of the summary and the window's title, the marks the passes and
// the mark index look for (and the image's mark constants, made from them),
// the rules, and what the resource step takes whole.
//
// Nesting is one rule for every format: a mark inside a picture that its
// own pass wrote starts none (a JPEG's thumbnail is part of its photo, a PNG
// kept in a private chunk of another PNG part of it), and pictures of
// another kind inside a picture are written by their own passes (`holds`),
// except where a format yields to another that shares its mark and whose
// pictures are made of its own (`yields_to`: the JPEGs of an MPO).
struct FormatInfo {
    Format format;
    int32_t kind;           // its picx::PictureKind
    const char* name;       // as --formats and listings say it: "png", ..., "jpeg", ...
    const char* extension;  // without the dot: "png", ..., "jpg", ...
    const char* label;      // as the summary and the window's title say it: "PNG", ..., "WebP", ...
    Marks marks;
    // Where the marks stand in a picture: a picture starts mark_offset bytes
    // before its mark (an ISO box format's type follows the box's 4-byte
    // size). The same for every mark of a row; a mark closer than that to
    // the start of the bytes is none (it starts nothing and cuts no piece).
    // Everything below counts from the picture's start, not from the mark.
    uint8_t mark_offset;
    // The first look at a mark, before the rule's walk: the fewest bytes
    // from the picture's start a picture of the format takes, and a test of
    // a few bytes there that every picture the rule takes passes (null:
    // none; it may read least_size bytes, the mark's included). Most marks
    // in code and data fail it; the passes look at millions of them.
    uint8_t least_size;
    bool (*may_start)(const uint8_t* mark, size_t room);
    // The rule: the picture's length from its start (0: none), and its width
    // and height (rule_span.h).
    size_t (*length)(rules::Span b);
    PictureSize (*size)(rules::Span b);
    uint32_t holds;          // bit k: pictures of kFormats[k] may lie whole inside one of these
    bool whole_in_resource;  // a resource whose bytes are exactly one such picture is written as it is
    // Bit k: a picture of this format that starts inside a picture of
    // kFormats[k] (a row before this one) that the run took is part of that
    // one and is not written again (a JP2's codestream); its piece is still
    // counted.
    uint32_t part_of;
    // Bit k: kFormats[k] shares this format's mark and its pictures are made
    // of this format's; where its rule takes a mark, this format's pass
    // writes nothing there, and its marks inside that picture start none.
    uint32_t yields_to;
    // Whether a picture may start at bytes[at] by what comes before it (null:
    // anywhere): an SVG only at the start of the bytes or after a byte that
    // cannot be text, so that a fragment inside a page is none.
    bool (*starts_clean)(const uint8_t* bytes, size_t at) = nullptr;
};
const FormatInfo& format_info(Format format);
// The format of a name, or of an extension ("jpg" as well as "jpeg"), exactly
// as format_info gives them (lower case); false for anything else.
bool format_from_name(const std::string& name, Format* format);
// The format whose row has this picx::PictureKind; false for resources and
// anything else.
bool format_of_kind(int32_t kind, Format* format);
Marks format_marks(Format format);
constexpr uint32_t format_bit(Format format) { return uint32_t(1) << uint32_t(format); }

// Every format in the passes' order, for the loops over them.
constexpr Format kFormats[kFormatCount] = {Format::kPng,  Format::kBmp,  Format::kGif,  Format::kJpeg, Format::kIco,
                                           Format::kCur,  Format::kWebp, Format::kAni,  Format::kIcns, Format::kJp2,
                                           Format::kJ2k,  Format::kHeic, Format::kAvif, Format::kJxl,  Format::kTiff,
                                           Format::kMpo,  Format::kPsd,  Format::kEmf,  Format::kWmf,  Format::kSvg};

// The work that walks may take, counted in steps: one for each chunk,
// segment, block, box or directory entry looked at (the PNG chunks inside an icon
// image or an ICNS chunk, an animated cursor's frames and their images
// included, a TIFF's IFDs and an MPO's images too) and one for every 64
// bytes of a JPEG's entropy-coded data or fill bytes, of a J2K tile-part that
// runs to EOC, of a TIFF's strip or tile offsets and of a PSD's RLE row counts. A run holds one for all its passes and its resource step (a crafted
// file can make every mark walk a long structure that fails only at its end,
// or nest walks inside walks, a time that grows with the square of the file);
// a walk stops as soon as the steps pass the limit, so that no call takes
// more than its share of it.
struct WalkBound {
    uint64_t steps = 0;
    uint64_t limit = ~uint64_t(0);

    bool spent() const { return steps > limit; }
    // Counts `n` steps; false once the steps are past the limit.
    bool take(uint64_t n = 1) {
        steps += n;
        return steps <= limit;
    }
};

// The row's first look at a picture that would start at bytes[at] (its mark
// at bytes[at + mark_offset]; FormatInfo::least_size and may_start): false
// when no picture of the format can start there, which picture_length then
// says without a step of its walk. Reads nothing at or past bytes[limit].
bool passes_first_look(Format format, const uint8_t* bytes, size_t limit, size_t at);

// The length of the picture of `format` that starts at bytes[at] (its mark
// at bytes[at + mark_offset]), counting from its first byte to its last; 0
// when the bytes there are no picture by the format's rule or it does not
// end within bytes[0, limit). Nothing at or past bytes[limit] is read. `work`, when
// given, counts the walk's steps; once it is spent the walk stops and gives
// 0, and the caller tells that from a failed rule by work->spent().
size_t picture_length(Format format, const uint8_t* bytes, size_t limit, size_t at, WalkBound* work = nullptr);

// Whether bytes[0, size) are one picture of `format` but for the end its rule
// looks for, where the bytes' own end is known to be the picture's (a file,
// an archive's member): a PNG whose chunks run to the end with no IEND. Such
// bytes are no picture a scan could end, but they are the file a writer
// made, and decoders read them. False for every other format.
bool whole_but_its_end(Format format, const uint8_t* bytes, size_t size, WalkBound* work = nullptr);

// The length of the picture of a format that `format` yields to (its row's
// yields_to) that starts at bytes[at], as picture_length gives it; 0
// when none starts there, or the format yields to none.
size_t yielded_length(Format format, const uint8_t* bytes, size_t limit, size_t at, WalkBound* work = nullptr);

// Width and height from a picture's own header; 0x0 where it gives none.
// Meant for a picture that picture_length took, but safe on any bytes:
// nothing outside picture[0, length) is read.
PictureSize picture_size(Format format, const uint8_t* picture, size_t length);

}  // namespace picx::pictures
