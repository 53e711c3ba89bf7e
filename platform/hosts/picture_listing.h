// The one printer of listings: the aligned table of --list and the JSON Lines
// of --json, from the entries a run recorded (platform/runtime/picture_entry.h),
// row by row as the run records them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {

// A picture as a listing shows it: the run's entry, and the written file's
// path as a console shows it (UTF-8, empty when nothing was written), with
// its exact bytes in the system's form (text::native_bytes) when UTF-8 cannot
// give them, else empty; the same for the file it came from.
struct ListedPicture {
    PictureEntry entry;
    std::string path;
    std::string path_bytes;
    std::string source;
    std::string source_bytes;
    std::string duplicate_source;  // UTF-8: the first's file when that is another of the batch
};

enum class ListingForm {
    kTable,            // aligned columns
    kTableWithHeader,  // ... under a line naming them (on a terminal)
    kJsonLines,        // one object per picture
};

// What a table's columns are, fixed before its first row: a listing streams
// its rows as the run finds them (a file may hold a million pictures), so no
// width can come from the rows themselves. Each width is that of the widest
// cell the run can give, from what is known before it (and the title's, on a
// terminal, where a header line names the columns):
//   NAME            "Img_<piece>.<ext>": a piece starts at a mark inside the
//                   file, so its number is at most the file's size + 1; the
//                   longest extension of the chosen kinds
//   OFFSET, LENGTH  the file's size in decimal (every offset is below it, a
//                   raw picture's length at most it)
//   HEX             the file's size in hex
//   FORMAT          the longest name of the formats the run can give
//   SIZE            9, "9999x9999"
//   TYPE, RESOURCE  5, a 16-bit number; LANGUAGE 4 hex digits
//   DUPLICATE OF    as NAME: the name of the first picture of the same file
//                   with exactly these bytes, empty for a first (always there)
//   FILE, PATH      no width: FILE comes last but for PATH, PATH last
// A batch's files are not known before their rows: there the size is the
// largest a run reads. NOTE: a cell wider than its column (a resource's name
// or its group's length, a size beyond 9999x9999) pushes the rest of its row
// to the right; the columns after it stay aligned on every other row.
struct TableLayout {
    uint64_t file_size = 0;   // bounds every offset and length
    size_t extension = 4;     // the longest extension of the chosen kinds
    size_t format_name = 4;   // the longest format name a row can have
    bool resources = false;   // TYPE, RESOURCE, LANGUAGE
    bool files = false;       // FILE: the pictures come from several files
    bool paths = false;       // PATH: the listing writes them
};

// JSON is always valid UTF-8, one line per object: a byte that is no UTF-8
// (or an encoded surrogate) shows as U+FFFD, U+2028 and U+2029 are escaped,
// and a path that UTF-8 cannot give exactly gets "path_bytes", its exact
// bytes in hex; every object names its "source", the file it came from, with
// "source_bytes" likewise; a duplicate names the first picture of the run
// with the same bytes in "duplicate_of" (absent for a first), and that
// picture's file in "duplicate_source" when it is another file of a batch
// (a table's cell: "NAME (FILE)"); a picture from
// a resource file the system loads for it (a stub's .mun or .mui) names that
// file in "from", and a table's FILE cell shows it; a picture inside a
// container's member names the containers and members that hold it in
// "container", outermost first ({"format": "zip", "offset": N, "member":
// "word/media/image1.png", "member_offset": M}: where the container starts
// in the bytes that hold it, the member's name as its archive gives it and
// where its header starts in the container), and a table's FILE cell shows
// them after the file, each after a '!' (file.docx!word/media/image1.png).
// A table's cells show
// control characters as \xNN.
//
class ListingCursor;

// A listing's text, made row by row into a buffer that the caller writes out
// (and clears) as it fills: kFlushAt bytes at a time, and at the end.
class ListingPrinter {
public:
    static constexpr size_t kFlushAt = 64 * 1024;
    struct Column;  // a table's, with its title

    ListingPrinter(ListingForm form, const TableLayout& layout);

    void add(const ListedPicture& picture);
    std::string& pending() { return out_; }
    bool full() const { return out_.size() >= kFlushAt; }

private:
    void add_row(const ListedPicture& p);
    void add_json(const ListedPicture& p);
    void add_cell(ListingCursor& at, size_t column, const char* text, size_t size) const;

    ListingForm form_;
    std::vector<const Column*> columns_;
    std::vector<size_t> widths_;
    std::string out_;
    // The JSON of the last source (a run's pictures come from one file, a
    // batch's from one file after another): made once for each file.
    std::string source_, source_bytes_, source_json_;
};

// Every picture's row or object at once, for a table of this layout.
std::string format_listing(const std::vector<ListedPicture>& pictures, ListingForm form,
                           const TableLayout& layout = TableLayout());

// A size as people read it: "812 bytes", "5.0 KB", "3.1 MB" (1 KB = 1024 bytes).
std::string size_text(uint64_t bytes);

}  // namespace rtlib
