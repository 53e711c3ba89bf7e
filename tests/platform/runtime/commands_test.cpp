// The runtime's commands on byte sets and files, called as the image calls
// them: with TypedArg records. The rules the program relies on: empty
// stretches are kept by SplitBytes, counts outside a byte set give what is
// there, a file is never replaced and never left half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pictures/picture_rules.h"
#include "platform/runtime/byte_search.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/mark_index.h"
#include "platform/runtime/run.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using picx::TypedArg;

// A ByteSet block, kept alive by the test.
struct ByteSetArg {
    explicit ByteSetArg(const std::string& s) : block(8 + s.size()) {
        const int32_t header[2] = {1, static_cast<int32_t>(s.size())};
        std::memcpy(block.data(), header, 8);
        std::memcpy(block.data() + 8, s.data(), s.size());
    }
    TypedArg arg() const { return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.data())), 0, picx::kTagByteSet}; }
    Bytes block;
};

TypedArg int_arg(int32_t v) { return {static_cast<uint32_t>(v), 0, picx::kTagInt32}; }
TypedArg text_arg(const char* t) { return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)), 0, picx::kTagText}; }
TypedArg omitted() { return {0, 0, 0}; }

template <size_t N>
rtlib::CommandResult call(rtlib::CommandFunction command, const TypedArg (&args)[N]) {
    return command(rtlib::CommandArgs("test", args, static_cast<int32_t>(N)));
}

// A ByteSet result as a string ("" for the null empty byte set), released.
std::string take_bytes(uint32_t block) {
    if (block == 0) return std::string();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block));
    int32_t header[2];
    std::memcpy(header, p, 8);
    EXPECT_EQ(header[0], 1);
    std::string out(reinterpret_cast<const char*>(p + 8), static_cast<size_t>(header[1]));
    rtlib::free_block(p);
    return out;
}

// The pieces of a SplitBytes result, released.
std::vector<std::string> take_pieces(uint32_t array) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(array));
    int32_t header[2];
    std::memcpy(header, p, 8);
    EXPECT_EQ(header[0], 1);
    std::vector<std::string> pieces;
    for (int32_t i = 0; i < header[1]; ++i) {
        uint32_t slot;
        std::memcpy(&slot, p + 8 + 4 * i, 4);
        pieces.push_back(take_bytes(slot));
    }
    rtlib::free_block(p);
    return pieces;
}

TEST(Commands, SplitBytesKeepsEveryStretch) {
    const struct {
        std::string bytes, mark;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", "BM", {""}},
        {"abc", "BM", {"abc"}},
        {"BMabc", "BM", {"", "abc"}},
        {"abcBM", "BM", {"abc", ""}},
        {"aBMBMb", "BM", {"a", "", "b"}},
        {"BM", "BM", {"", ""}},
        {"aBMMb", "BMM", {"a", "b"}},
        {"aaaa", "aa", {"", "", ""}},  // non-overlapping, left to right
        {"aaa", "aa", {"", "a"}},
        {"abc", "", {"abc"}},          // an empty delimiter occurs nowhere
        {"xyz", "longer than it", {"xyz"}},
    };
    const size_t blocks = rtlib::live_blocks();
    for (const auto& c : cases) {
        ByteSetArg bytes(c.bytes), mark(c.mark);
        const TypedArg args[] = {bytes.arg(), mark.arg(), omitted()};
        EXPECT_EQ(take_pieces(call(rtlib::command_SplitBytes, args).eax), c.pieces) << c.bytes << " at " << c.mark;
    }
    EXPECT_EQ(rtlib::live_blocks(), blocks);
}

// The search takes 32, 16 and single positions at a time in turn: a pattern at
// every place of inputs around those sizes, and near misses (first and last
// byte right, a middle one wrong), must be found as a plain search finds them.
TEST(Commands, PatternSearchAgreesWithAPlainSearchEverywhere) {
    const std::string patterns[] = {"BM", "IEND\xae" "B`\x82", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "q"};
    for (const std::string& pattern : patterns) {
        for (size_t size = 0; size < 90; ++size) {
            for (size_t at = 0; at + pattern.size() <= size + pattern.size(); ++at) {
                std::string hay(size, 'x');
                if (pattern.size() > 2 && at + pattern.size() <= size) {
                    hay.replace(at, pattern.size(), pattern);
                    hay[at + pattern.size() / 2] ^= 1;  // a near miss first
                    if (at + 2 * pattern.size() <= size) hay.replace(at + pattern.size(), pattern.size(), pattern);
                } else if (at + pattern.size() <= size) {
                    hay.replace(at, pattern.size(), pattern);
                }
                const size_t expected = std::min(hay.find(pattern), size);
                const size_t found = rtlib::find_pattern(reinterpret_cast<const uint8_t*>(hay.data()), hay.size(),
                                                         reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size());
                ASSERT_EQ(found, expected) << "pattern of " << pattern.size() << " at " << at << " in " << size;
            }
        }
    }
}

// Every occurrence of every pattern, overlapping ones too, in each pattern's
// own order, as each searched for alone finds them: for patterns that fit
// the eight buckets (two sharing their first bytes, one shorter than the
// filter), for more than that, for more than sixteen (every mark of the
// table of formats, twenty-three prefixes, and a set of other formats'
// marks and more), and for one pattern alone, over stretches of any size, in
// a haystack made of the patterns' own pieces; last, patterns of the sizes
// of a set searched before, other bytes (the search keeps what it made of
// the last set it was given).
TEST(Commands, SeveralPatternsAreFoundAsEachAloneFindsThem) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ico("\0\0\1\0", 4), cur("\0\0\2\0", 4);
    const std::vector<std::vector<std::string>> sets = {
        {png, "BM", "GIF87a", "GIF89a", "\xff\xd8\xff", ico, cur, "RIFF", "icns"},
        {"BM", "MB", "B", "ab", "ba", "aab", "abb", "bab", "bba", "aaa"},
        {png, "BM", "GIF87a", "GIF89a", "\xff\xd8\xff", ico, cur, "RIFF", "icns", "jP  ", "ftyp", "8BPS", " EMF", "\xd7\xcd\xc6\x9a",
         "<svg", "<?xml", "II*", "MM", "ab", "bab"},
        {png, "BM", "GIF87a", "GIF89a", "\xff\xd8\xff", ico, cur, "RIFF", "icns", "jP  \r\n\x87\n", "\xff\x4f\xff\x51",
         "ftyp", "JXL \r\n\x87\n", std::string("II*\0", 4), std::string("MM\0*", 4), std::string("II+\0", 4),
         std::string("MM\0+", 4), "8BPS", " EMF", "\xd7\xcd\xc6\x9a", "<?xml", "<svg", "<!--", "<!DOCTYPE",
         "\xef\xbb\xbf<", "fty", "GIF"},
        {ico},
        {png, "MZ", "GIF87a", "GIF89a", "\xff\xd8\xff", cur, ico, "RIFF", "icns", "jP  \r\n\x87\n", "\xff\x4f\xff\x51",
         "ftyp", "JXL \r\n\x87\n", std::string("II*\0", 4), std::string("MM\0*", 4), std::string("II+\0", 4),
         std::string("MM\0+", 4), "8BPS", " EMF", "\xd7\xcd\xc6\x9a", "<?xml", "<img", "<!--", "<!DOCTYPE",
         "\xef\xbb\xbf<", "fty", "BMP"},
    };
    std::string hay;
    uint32_t seed = 7;
    while (hay.size() < 8000) {
        seed = seed * 1103515245 + 12345;
        const std::vector<std::string>& set = sets[seed % 4];  // all but the lone pattern
        const std::string& from = set[(seed >> 8) % set.size()];
        hay += (seed >> 20) % 3 == 0 ? from : from.substr(0, (seed >> 12) % (from.size() + 1));
        hay += char(seed >> 24);
    }
    const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
    for (const auto& patterns : sets) {
        std::vector<rtlib::SearchPattern> search;
        for (const std::string& p : patterns) search.push_back({reinterpret_cast<const uint8_t*>(p.data()), p.size()});
        for (const size_t stretch : {size_t(1), size_t(31), size_t(1000), hay.size()}) {
            std::vector<std::vector<size_t>> found(patterns.size());
            const auto note = [](void* context, size_t k, const size_t* at, size_t n) {
                auto& into = (*static_cast<std::vector<std::vector<size_t>>*>(context))[k];
                into.insert(into.end(), at, at + n);
            };
            for (size_t from = 0; from < hay.size(); from += stretch) {
                rtlib::find_patterns(bytes, hay.size(), from, from + stretch, search.data(), search.size(), note, &found);
            }
            for (size_t k = 0; k < patterns.size(); ++k) {
                std::vector<size_t> expected;
                for (size_t at = hay.find(patterns[k]); at != std::string::npos; at = hay.find(patterns[k], at + 1)) {
                    expected.push_back(at);
                }
                EXPECT_EQ(found[k], expected) << "pattern " << k << " of " << patterns.size() << ", stretches of " << stretch;
            }
        }
    }
}

// The run's index answers "the next mark at or after" exactly as a search,
// also past the offset where its list of marks was full, and for questions
// asked in any order.
TEST(Commands, TheMarkIndexAnswersAsASearchEvenWhenFull) {
    std::string hay;
    for (size_t i = 0; i < rtlib::MarkIndex::kMostNotedMarks + 3000; ++i) hay += i % 1000 == 999 ? "xBM" : "BM";
    hay += "xxBMx";
    rtlib::MarkIndex index;
    const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
    index.build(bytes, hay.size(), 1u << 1);  // the BMP pass's mark only
    const int id = index.pattern_id(reinterpret_cast<const uint8_t*>("BM"), 2);
    ASSERT_GE(id, 0);
    EXPECT_LT(index.pattern_id(reinterpret_cast<const uint8_t*>("GIF89a"), 6), 0);
    const size_t full_at = 2 * rtlib::MarkIndex::kMostNotedMarks;
    for (const size_t from : {size_t(0), size_t(1), size_t(1997), size_t(1998), full_at - 5, full_at + 1, full_at + 2001,
                              size_t(3), hay.size() - 4, hay.size() - 3, hay.size()}) {
        const size_t expected = std::min(hay.find("BM", from), hay.size());
        EXPECT_EQ(index.next(id, from), expected) << from;
    }
    size_t mark_size = 0;
    EXPECT_EQ(index.next_mark(picx::pictures::Format::kBmp, hay.size() - 4, &mark_size), hay.size() - 3);
    EXPECT_EQ(mark_size, 2u);
}

// Where a pass's walk over every mark of the format stops (left to right,
// each next mark at or after the end of the one before), with the piece that
// follows each mark, and whether the row's first look lets it through.
struct WalkStop {
    size_t at, piece;
    bool may_start;
};
std::vector<WalkStop> every_mark(const std::string& hay, picx::pictures::Format format) {
    const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
    const picx::pictures::Mark& mark = picx::pictures::format_marks(format).items[0];
    const std::string pattern(reinterpret_cast<const char*>(mark.bytes), mark.size);
    // A picture starts mark_offset before its mark: a mark closer than that
    // to the start cuts no piece.
    const size_t offset = picx::pictures::format_info(format).mark_offset;
    std::vector<WalkStop> stops;
    for (size_t at = hay.find(pattern); at != std::string::npos; at = hay.find(pattern, at + mark.size)) {
        if (at < offset) continue;
        stops.push_back({at, stops.size() + 2, picx::pictures::passes_first_look(format, bytes, hay.size(), at - offset)});
    }
    return stops;
}

std::vector<WalkStop> walked(rtlib::MarkIndex& index, picx::pictures::Format format) {
    std::vector<WalkStop> stops;
    rtlib::MarkWalk walk;
    while (index.walk(format, &walk)) stops.push_back({walk.at, walk.piece, true});
    return stops;
}

// An icon directory of one entry at the mark (type 1 or 2) that the first
// look lets through and the rule refuses (its image is no picture): 22 bytes.
std::string chance_icon(char type, uint32_t image_offset) {
    std::string d("\0\0\0\0\1\0", 6);
    d[2] = type;
    d += std::string(8, '\x20') + std::string("\x10\0\0\0", 4);
    for (int i = 0; i < 4; ++i) d += char(image_offset >> (8 * i));
    return d;
}

// A mark that only the runtime's passes walk, by a row with a first look, is
// screened while the index reads the file: the pass's walk stops only where
// the first look lets a picture start, each time with the piece that a walk
// over every mark gives it (marks inside the one before passed over, refused
// ones counted), near the end of the bytes too, for "RIFF" that WebP and ANI
// share, and for the marks of a format the host did not choose. FindBytes
// never gets a screened mark's list.
TEST(Commands, TheMarkIndexWalksScreenedMarksWithEveryPiece) {
    using picx::pictures::Format;
    std::string hay = "x";
    hay += std::string("\0\0\1\0\0\0", 6);         // no entries: refused
    hay += std::string("\0\0\1\0\0\1\0", 7);       // 00 00 01 00 at +3 lies inside the mark before:
    hay += chance_icon(1, 40).substr(7 - 3) + "y";  //   its directory would pass, the walk never stops there
    hay += chance_icon(1, 30) + chance_icon(2, 30) + std::string("\0\0\2\0\0\0", 6);
    hay += std::string("RIFF\x20\0\0\0WEBPVP8 xxxxRIFF\x20\0\0\0ACONanihxxxxRIFF\x20\0\0\0AVI LIST", 56) + std::string(40, 'z');
    hay += std::string("icns\0\0\0\x20", 8) + std::string(40, 'i') + std::string("icns\0\0\1\0", 8);
    hay += chance_icon(1, 22) + std::string(30, 'q') + chance_icon(1, 60).substr(0, 21);  // the last cut short of its entry
    const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
    const uint32_t chosen = (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8);  // ico, cur, webp, ani, icns
    rtlib::MarkIndex index;
    index.build(bytes, hay.size(), chosen);
    for (const Format format : {Format::kIco, Format::kCur, Format::kWebp, Format::kAni, Format::kIcns, Format::kJpeg}) {
        std::vector<WalkStop> expected;
        size_t refused = 0;
        for (const WalkStop& stop : every_mark(hay, format)) {
            if (stop.may_start) expected.push_back(stop);
            refused += stop.may_start ? 0 : 1;
        }
        const std::vector<WalkStop> stops = walked(index, format);
        ASSERT_EQ(stops.size(), expected.size()) << int(format);
        for (size_t k = 0; k < stops.size(); ++k) {
            EXPECT_EQ(stops[k].at, expected[k].at) << int(format) << ", stop " << k;
            EXPECT_EQ(stops[k].piece, expected[k].piece) << int(format) << ", stop " << k;
        }
        if (format != Format::kJpeg) {
            EXPECT_GT(refused, 0u) << int(format) << ": the case has marks the walk passes over";
            EXPECT_FALSE(expected.empty()) << int(format) << ": and marks it stops at";
        }
    }
    EXPECT_LT(index.pattern_id(reinterpret_cast<const uint8_t*>("\0\0\1\0"), 4), 0) << "FindBytes would see only some";
    EXPECT_LT(index.pattern_id(reinterpret_cast<const uint8_t*>("RIFF"), 4), 0);
}

// The box formats' marks stand mark_offset bytes into their pictures: the
// screening looks first from the picture's start, and a mark closer than that
// to the file's start is no picture's and counts no piece ("ftyp" that HEIF
// and AVIF share, the JP2 and JPEG XL signatures; J2K's mark starts its
// picture).
TEST(Commands, TheMarkIndexScreensBoxMarksFromThePicturesStart) {
    using picx::pictures::Format;
    const std::string pad(80, 'z');
    const std::string boxes = pad + std::string("\0\0\0\x10" "ftypheic\0\0\0\0", 16) + pad +   // lets through
                              std::string("\0\0\0\x11" "ftypavif\0\0\0\0", 16) + pad +        // refused: its size
                              std::string("\0\0\0\x0c" "jP  \r\n\x87\n\0\0\0\x14" "ftypjp2 ", 24) + pad +
                              std::string("\0\0\0\x0d" "jP  \r\n\x87\n\0\0\0\x14" "ftypjp2 ", 24) + pad +
                              std::string("\0\0\0\x0c" "JXL \r\n\x87\n\0\0\0\x14" "ftypjxl ", 24) + pad +
                              std::string("\0\0\0\x0c" "JXL \r\n\x87\n\0\0\0\x14" "ftypjxm ", 24) + pad +
                              std::string("\xff\x4f\xff\x51\0\x29", 6) + pad + std::string("\xff\x4f\xff\x51\0\x28", 6) + pad;
    // The mark at the start's offset would pass its first look at the mark
    // itself, as would a picture counted from 4 bytes before it.
    const std::string starts[] = {std::string("\0ftyp\0\0\0\x10" "ftyp", 13),
                                  std::string("\0\0jP  \r\n\x87\n", 10) + std::string("\0\0\0\x0c" "ftyp", 8),
                                  std::string("\0JXL \r\n\x87\n", 9) + std::string("\0\0\0\x0c" "ftypjxl ", 12)};
    for (const std::string& start : starts) {
        const std::string hay = start + boxes;
        const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
        const uint32_t chosen = (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13);  // jp2, j2k, heic, avif, jxl
        rtlib::MarkIndex index;
        index.build(bytes, hay.size(), chosen);
        for (const Format format : {Format::kJp2, Format::kJ2k, Format::kHeic, Format::kAvif, Format::kJxl}) {
            std::vector<WalkStop> expected;
            size_t refused = 0;
            for (const WalkStop& stop : every_mark(hay, format)) {
                if (stop.may_start) expected.push_back(stop);
                refused += stop.may_start ? 0 : 1;
            }
            const std::vector<WalkStop> stops = walked(index, format);
            ASSERT_EQ(stops.size(), expected.size()) << int(format) << " after " << start.size();
            for (size_t k = 0; k < stops.size(); ++k) {
                EXPECT_EQ(stops[k].at, expected[k].at) << int(format) << ", stop " << k;
                EXPECT_EQ(stops[k].piece, expected[k].piece) << int(format) << ", stop " << k;
            }
            EXPECT_GT(refused, 0u) << int(format);
            EXPECT_FALSE(expected.empty()) << int(format);
        }
        EXPECT_LT(index.pattern_id(reinterpret_cast<const uint8_t*>("ftyp"), 4), 0) << "screened";
    }
}

// Past the offset where the index was full, the walk of a screened mark goes
// on by searching, every mark with its piece: the pieces count on from the
// marks it noted and the ones it refused.
TEST(Commands, TheMarkIndexWalksScreenedMarksPastAFullList) {
    using picx::pictures::Format;
    // Every 8 bytes a mark that the icon's first look lets through: one entry
    // of 16 bytes at offset 0x10001 (the entry's fields are the next marks').
    std::string hay = std::string("\0\0\1\0\0\0", 6) + "ab";
    const std::string unit("\0\0\1\0\1\0\x10\0", 8);
    for (size_t i = 0; i < rtlib::MarkIndex::kMostNotedMarks + 30000; ++i) {
        hay += unit;
        if (i % 1000 == 7) hay += std::string("\0\0\1\0\0\0", 6) + "cd";  // refused
    }
    const auto bytes = reinterpret_cast<const uint8_t*>(hay.data());
    rtlib::MarkIndex index;
    index.build(bytes, hay.size(), 1u << 4);
    const std::vector<WalkStop> every = every_mark(hay, Format::kIco);
    const std::vector<WalkStop> stops = walked(index, Format::kIco);
    size_t k = 0;
    for (const WalkStop& stop : stops) {
        while (k < every.size() && every[k].at < stop.at) {
            ASSERT_FALSE(every[k].may_start) << "the walk passed over the mark at " << every[k].at;
            ++k;
        }
        ASSERT_LT(k, every.size()) << "the walk stopped at " << stop.at << ", which is no mark";
        ASSERT_EQ(stop.at, every[k].at);
        ASSERT_EQ(stop.piece, every[k].piece) << "at " << stop.at;
        ++k;
    }
    for (; k < every.size(); ++k) EXPECT_FALSE(every[k].may_start) << every[k].at;
    EXPECT_GT(stops.size(), rtlib::MarkIndex::kMostNotedMarks);
}

// The runtime names every pass's pictures, the program's too: the folder, a
// separator and Img_<piece> with the kind's extension.
TEST(Commands, PicturePathNamesAPictureByItsKindAndPiece) {
    const struct {
        int32_t kind, piece;
        const char* path;
    } cases[] = {
        {picx::kPicturePng, 2, "out\\Img_2.png"},    {picx::kPictureBmp, 17, "out\\Img_17.bmp"},
        {picx::kPictureJpeg, 3, "out\\Img_3.jpg"},   {picx::kPictureIcns, 2147483647, "out\\Img_2147483647.icns"},
        {picx::kPictureResources, 2, ""},             {-1, 2, ""},
    };
    for (const auto& c : cases) {
        const TypedArg args[] = {text_arg("out"), int_arg(c.kind), int_arg(c.piece)};
        const uint32_t t = call(rtlib::command_PicturePath, args).eax;
        EXPECT_EQ(t == 0 ? std::string() : std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(t))), c.path)
            << c.kind;
        if (t != 0) rtlib::free_block(reinterpret_cast<void*>(static_cast<uintptr_t>(t)));
    }
}

TEST(Commands, FindBytesGivesTheFirstPositionFromOne) {
    const struct {
        std::string bytes, pattern;
        int32_t position;
    } cases[] = {
        {"xxIENDxIEND", "IEND", 3}, {"IEND", "IEND", 1}, {"xIEN", "IEND", -1}, {"", "I", -1}, {"abc", "", -1}, {"ab", "abc", -1},
    };
    for (const auto& c : cases) {
        ByteSetArg bytes(c.bytes), pattern(c.pattern);
        const TypedArg args[] = {bytes.arg(), pattern.arg(), omitted()};
        EXPECT_EQ(static_cast<int32_t>(call(rtlib::command_FindBytes, args).eax), c.position) << c.bytes;
    }
}

// The program's passes ask at each mark: the length by the kind's rule from
// the position (from 1), 0 where none starts, for a kind that is no format
// and for a position outside the bytes; a walk past the run's bound gives 0.
TEST(Commands, PictureLengthIsTheKindsRuleAtThePosition) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(13, '\1') + "\x1a\x17\xa0\xe2" +
                            std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    std::string bmp = std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0", 30) +
                      std::string(28, '\0');
    ByteSetArg bytes("xy" + png + bmp + "BM");
    const struct {
        int32_t kind, position, length;
    } cases[] = {
        {picx::kPicturePng, 3, int32_t(png.size())}, {picx::kPicturePng, 1, 0},      {picx::kPictureBmp, 3 + int32_t(png.size()), 58},
        {picx::kPictureBmp, 3, 0},                    {picx::kPictureGif, 3, 0},      {picx::kPictureResources, 3, 0},
        {-1, 3, 0},                                   {picx::kPicturePng, 0, 0},      {picx::kPictureBmp, 61 + int32_t(png.size()), 0},
        {picx::kPicturePng, 0x7FFFFFFF, 0},
    };
    for (const auto& c : cases) {
        rtlib::fresh_run();
        const TypedArg args[] = {int_arg(c.kind), bytes.arg(), int_arg(c.position)};
        EXPECT_EQ(static_cast<int32_t>(call(rtlib::command_PictureLength, args).eax), c.length) << c.kind << " at " << c.position;
    }
    rtlib::fresh_run().walk_bound().limit = 1;  // the mark's step and one chunk
    const TypedArg args[] = {int_arg(picx::kPicturePng), bytes.arg(), int_arg(3)};
    EXPECT_EQ(call(rtlib::command_PictureLength, args).eax, 0u);
    EXPECT_TRUE(rtlib::current_run().walk_bound().spent());
    rtlib::fresh_run();
}

TEST(Commands, StretchesGiveWhatIsThere) {
    ByteSetArg bytes("abcdef");
    const struct {
        int32_t start, count;
        std::string expected;
    } mid[] = {{1, 3, "abc"}, {5, 9, "ef"}, {7, 1, ""}, {6, 1, "f"}, {0, 2, "a"}, {-5, 10, "abcd"}, {2, 0, ""}, {2, -1, ""},
               {0x7FFFFFFF, 0x7FFFFFFF, ""}, {-0x7FFFFFFF - 1, 0x7FFFFFFF, ""}};
    for (const auto& c : mid) {
        const TypedArg args[] = {bytes.arg(), int_arg(c.start), int_arg(c.count)};
        EXPECT_EQ(take_bytes(call(rtlib::command_BytesMid, args).eax), c.expected) << c.start << "," << c.count;
    }
    const struct {
        int32_t count;
        std::string expected;
    } left[] = {{4, "abcd"}, {6, "abcdef"}, {60, "abcdef"}, {0, ""}, {-3, ""}};
    for (const auto& c : left) {
        const TypedArg args[] = {bytes.arg(), int_arg(c.count)};
        EXPECT_EQ(take_bytes(call(rtlib::command_BytesLeft, args).eax), c.expected) << c.count;
    }
}

// The position (from 1) is where the number starts; omitted, the first byte.
TEST(Commands, BytesToNumberReadsLittleEndianWithMissingBytesAsZero) {
    ByteSetArg four("\x10\x20\x30\x40"), one("\xFF"), none("");
    constexpr int32_t kFirst = 0;  // the position omitted
    const struct {
        const ByteSetArg* bytes;
        int32_t kind, start;
        uint32_t low, high, tag;
    } cases[] = {
        {&four, picx::kKindInt32, kFirst, 0x40302010, 0, picx::kTagInt32},
        {&four, picx::kKindInt16, kFirst, 0x2010, 0, picx::kTagInt16},
        {&four, picx::kKindByte, kFirst, 0x10, 0, picx::kTagByte},
        {&four, picx::kKindInt64, kFirst, 0x40302010, 0, picx::kTagInt64},
        {&one, picx::kKindInt16, kFirst, 0xFF, 0, picx::kTagInt16},
        {&none, picx::kKindInt32, kFirst, 0, 0, picx::kTagInt32},
        {&four, picx::kKindInt32, 1, 0x40302010, 0, picx::kTagInt32},
        {&four, picx::kKindInt16, 3, 0x4030, 0, picx::kTagInt16},
        {&four, picx::kKindInt32, 2, 0x403020, 0, picx::kTagInt32},  // runs past the end
        {&four, picx::kKindInt32, 4, 0x40, 0, picx::kTagInt32},
        {&four, picx::kKindInt32, 5, 0, 0, picx::kTagInt32},
        {&four, picx::kKindInt32, -3, 0, 0, picx::kTagInt32},
        {&four, picx::kKindInt32, 0x7FFFFFFF, 0, 0, picx::kTagInt32},
    };
    for (const auto& c : cases) {
        const TypedArg args[] = {c.bytes->arg(), int_arg(c.kind), c.start == kFirst ? omitted() : int_arg(c.start)};
        const rtlib::CommandResult r = call(rtlib::command_BytesToNumber, args);
        EXPECT_EQ(r.eax, c.low) << c.start;
        EXPECT_EQ(r.edx, c.high) << c.start;
        EXPECT_EQ(r.ecx, c.tag) << c.start;
    }
}

TEST(Commands, NumbersAndTexts) {
    const TypedArg minus[] = {int_arg(-2147483647 - 1)};
    uint32_t t = call(rtlib::command_IntToText, minus).eax;
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(t)), "-2147483648");
    rtlib::free_block(reinterpret_cast<void*>(static_cast<uintptr_t>(t)));
    const TypedArg blanks[] = {int_arg(260)};
    t = call(rtlib::command_BlankText, blanks).eax;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(t))), std::string(260, ' '));
    rtlib::free_block(reinterpret_cast<void*>(static_cast<uintptr_t>(t)));
    const TypedArg handle[] = {int_arg(0x01020304)};
    EXPECT_EQ(take_bytes(call(rtlib::command_IntToBytes, handle).eax), std::string("\x04\x03\x02\x01", 4));
}

class FileCommands : public ::testing::Test {
protected:
    // Each test is a run of its own: the run's one view of a file and its
    // output folder go with it.
    FileCommands() {
        rtlib::fresh_run();
        char pattern[] = "/tmp/picx-commands-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~FileCommands() override {
        rtlib::fresh_run();
        EXPECT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
    }
    std::string path(const std::string& name) const { return program_path(folder + "/" + name); }
    static std::string program_path(const std::string& native) {
        rtlib::text::ProgramText path;
        EXPECT_TRUE(rtlib::text::program_path(rtlib::text::NativePath{native}, &path)) << native;
        return path.bytes;
    }
    bool write(const std::string& name, const std::string& bytes) {
        const std::string p = path(name);
        ByteSetArg b(bytes);
        const TypedArg args[] = {text_arg(p.c_str()), b.arg()};
        return call(rtlib::command_WriteFileBytes, args).eax != 0;
    }
    // The file's bytes, or "(none)" when it cannot be read.
    std::string read(const std::string& program_path) {
        const TypedArg args[] = {text_arg(program_path.c_str())};
        const uint32_t block = call(rtlib::command_ReadFileBytes, args).eax;
        return block == 0 ? "(none)" : take_bytes(block);
    }
    std::string folder;
};

TEST_F(FileCommands, ReadGivesNullOnlyWhenTheFileCannotBeRead) {
    ASSERT_TRUE(write("empty", ""));
    ASSERT_TRUE(write("some", "PNG"));
    EXPECT_EQ(read(path("some")), "PNG");
    const std::string empty_path = path("empty");
    const TypedArg args[] = {text_arg(empty_path.c_str())};
    const uint32_t empty = call(rtlib::command_ReadFileBytes, args).eax;
    EXPECT_NE(empty, 0u) << "an empty file is an empty block, not null";
    EXPECT_EQ(take_bytes(empty), "");
    EXPECT_EQ(read(path("missing")), "(none)");
    EXPECT_EQ(read(program_path(folder)), "(none)") << "a folder";
}

TEST_F(FileCommands, WriteNeverReplacesAFile) {
    ASSERT_TRUE(write("Img_2.png", "first"));
    EXPECT_FALSE(write("Img_2.png", "second"));
    EXPECT_EQ(read(path("Img_2.png")), "first");
    EXPECT_FALSE(write("no-such-folder/Img_2.png", "x"));
    EXPECT_FALSE(write(std::string(300, 'n') + ".png", "x")) << "a name too long for the system";
}

// A disk that fills up while a picture is written: the write fails and takes
// its partial file away. RLIMIT_FSIZE stands in for the full disk.
TEST_F(FileCommands, AFailedWriteLeavesNoFileBehind) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = write("big.bmp", std::string(5000, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    struct stat st;
    EXPECT_NE(stat((folder + "/big.bmp").c_str(), &st), 0) << "no partial file";
}

// Whether a ByteSet block's bytes are a view of a file.
bool is_view(uint32_t block) {
    rtlib::os::ViewSource source;
    uint64_t offset;
    return block != 0 && rtlib::view_of(reinterpret_cast<const uint8_t*>(uintptr_t(block)) + 8, &source, &offset);
}

// Bytes that no stretch of them repeats, so a view of the wrong place shows.
std::string numbered_bytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + (seed >> 16) % 26);  // letters: no "BM" by chance
    }
    return s;
}

// A file's content and its pieces may be views of the file instead of copies;
// either way they hold the same bytes. Pieces of 64 KiB and more are views
// whose headers fall on the mark and the piece before, in a page of the
// piece's own view: short marks between large pieces are the case where a
// header could land on a neighbour.
TEST_F(FileCommands, SplitsOfFileContentMatchSplitsOfCopies) {
    std::string small_pieces, large_pieces, mixed;
    for (int i = 0; i < 20000; ++i) small_pieces += "BM" + std::string(i % 7, static_cast<char>('a' + i % 26));
    for (int i = 0; i < 30; ++i) large_pieces += "BM" + numbered_bytes(65536 + (i * 37) % 5000, i) + (i % 10 == 0 ? "BM" : "");
    for (int i = 0; i < 60; ++i) mixed += "BM" + numbered_bytes(i % 3 == 0 ? 70000 : i % 9, i);
    const struct {
        const char* what;
        std::string content;
        bool views;  // some pieces must be views
    } cases[] = {
        {"a few pieces", "head" + std::string(9000, 'x') + "BMfirst" + std::string(5000, 'y') + "BMBM" + "last", false},
        {"many small pieces", small_pieces, false},
        {"large pieces between two-byte marks", large_pieces, true},
        {"small and large pieces in turn", mixed, true},
        {"a mark at the very start", "BM" + numbered_bytes(100000, 7), true},
    };
    const size_t blocks = rtlib::live_blocks();
    for (const auto& c : cases) {
        rtlib::fresh_run();  // a run reads a file once; each case is a run of its own
        ASSERT_TRUE(write("content.bin", c.content)) << c.what;
        const std::string file = path("content.bin");
        const TypedArg read_args[] = {text_arg(file.c_str())};
        const uint32_t content = call(rtlib::command_ReadFileBytes, read_args).eax;
        ASSERT_NE(content, 0u);
        ByteSetArg mark("BM"), copy(c.content);
        const TypedArg from_file[] = {{content, 0, picx::kTagByteSet}, mark.arg(), omitted()};
        const TypedArg from_copy[] = {copy.arg(), mark.arg(), omitted()};
        const uint32_t file_pieces = call(rtlib::command_SplitBytes, from_file).eax;
        int32_t count;
        std::memcpy(&count, reinterpret_cast<const uint8_t*>(uintptr_t(file_pieces)) + 4, 4);
        size_t views = 0;
        ByteSetArg absent("no such bytes");
        for (int32_t i = 0; i < count; ++i) {
            uint32_t slot;
            std::memcpy(&slot, reinterpret_cast<const uint8_t*>(uintptr_t(file_pieces)) + 8 + 4 * i, 4);
            views += is_view(slot);
            const TypedArg find[] = {{slot, 0, picx::kTagByteSet}, absent.arg(), omitted()};
            if (slot != 0) {
                EXPECT_EQ(static_cast<int32_t>(call(rtlib::command_FindBytes, find).eax), -1);
            }
        }
        EXPECT_EQ(views > 0, c.views) << c.what << ": " << views << " views";
        EXPECT_EQ(take_pieces(file_pieces), take_pieces(call(rtlib::command_SplitBytes, from_copy).eax)) << c.what;
        EXPECT_EQ(take_bytes(content), c.content) << c.what;
        ASSERT_EQ(std::remove((folder + "/content.bin").c_str()), 0);
    }
    rtlib::fresh_run();  // the run lets go of its view
    EXPECT_EQ(rtlib::live_blocks(), blocks);
}

// Stretches of 64 KiB and more of a view are views themselves, at any offset:
// page-aligned or not, within the header's room of the file's start, of the
// content or of a piece, clipped at the end.
TEST_F(FileCommands, StretchesOfFileContentAreTheFilesBytes) {
    const std::string bytes = numbered_bytes(300000, 1) + "BM" + numbered_bytes(200000, 2);
    ASSERT_TRUE(write("content.bin", bytes));
    const std::string file = path("content.bin");
    const TypedArg read_args[] = {text_arg(file.c_str())};
    const uint32_t content = call(rtlib::command_ReadFileBytes, read_args).eax;
    ByteSetArg mark("BM");
    const TypedArg split_args[] = {{content, 0, picx::kTagByteSet}, mark.arg(), omitted()};
    const uint32_t pieces = call(rtlib::command_SplitBytes, split_args).eax;
    uint32_t second;
    std::memcpy(&second, reinterpret_cast<const uint8_t*>(uintptr_t(pieces)) + 12, 4);
    const struct {
        const char* what;
        uint32_t of;
        size_t file_offset;  // of the byte set's first byte
        int32_t start, count;
        bool view;
    } cases[] = {
        {"page-aligned", content, 0, 4097, 70000, true},
        {"at an odd offset", content, 0, 4099, 65536, true},
        {"within the header's room", content, 0, 5, 100000, true},
        {"clipped at the end", content, 0, 400001, 200000, true},
        {"too small to be worth a view", content, 0, 3, 65535, false},
        {"of a piece, at an odd offset", second, 300002, 1001, 99999, true},
    };
    const size_t blocks = rtlib::live_blocks();
    for (const auto& c : cases) {
        const TypedArg args[] = {{c.of, 0, picx::kTagByteSet}, int_arg(c.start), int_arg(c.count)};
        const uint32_t stretch = call(rtlib::command_BytesMid, args).eax;
        EXPECT_EQ(is_view(stretch), c.view) << c.what;
        EXPECT_EQ(take_bytes(stretch), bytes.substr(c.file_offset + size_t(c.start) - 1, size_t(c.count))) << c.what;
    }
    EXPECT_EQ(rtlib::live_blocks(), blocks);
    take_pieces(pieces);
    take_bytes(content);
}

// A piece keeps its file open after the content that it came from is freed:
// the next file read must not take the file's place under a later view.
TEST_F(FileCommands, APieceOutlivesItsContentAndTheFilesReadAfter) {
    const std::string a = numbered_bytes(100000, 3) + "BM" + numbered_bytes(200000, 4);
    ASSERT_TRUE(write("a.bin", a));
    ASSERT_TRUE(write("b.bin", numbered_bytes(a.size(), 5)));
    const std::string a_path = path("a.bin"), b_path = path("b.bin");
    const TypedArg read_a[] = {text_arg(a_path.c_str())}, read_b[] = {text_arg(b_path.c_str())};
    const uint32_t content = call(rtlib::command_ReadFileBytes, read_a).eax;
    ByteSetArg mark("BM");
    const TypedArg split_args[] = {{content, 0, picx::kTagByteSet}, mark.arg(), omitted()};
    const uint32_t pieces = call(rtlib::command_SplitBytes, split_args).eax;
    take_bytes(content);
    const uint32_t other = call(rtlib::command_ReadFileBytes, read_b).eax;
    uint32_t second;
    std::memcpy(&second, reinterpret_cast<const uint8_t*>(uintptr_t(pieces)) + 12, 4);
    ASSERT_TRUE(is_view(second));
    const TypedArg mid[] = {{second, 0, picx::kTagByteSet}, int_arg(1000), int_arg(100000)};
    const uint32_t stretch = call(rtlib::command_BytesMid, mid).eax;
    EXPECT_TRUE(is_view(stretch));
    EXPECT_EQ(take_bytes(stretch), a.substr(100002 + 999, 100000));
    take_pieces(pieces);
    take_bytes(other);
}

using FileCommandsDeath = FileCommands;

// Another program cutting a file short under a view: the program ends with a
// message, not a crash.
TEST_F(FileCommandsDeath, AFileCutShortWhileReadEndsTheProgramCleanly) {
    ASSERT_TRUE(write("shrinking.bin", std::string(1 << 20, 'q') + "BM" + std::string(1 << 20, 'r')));
    const std::string file = path("shrinking.bin");
    const std::string native = folder + "/shrinking.bin";
    auto read_cut_and_split = [&] {
        const TypedArg read_args[] = {text_arg(file.c_str())};
        const uint32_t content = call(rtlib::command_ReadFileBytes, read_args).eax;
        if (truncate(native.c_str(), 0) != 0) std::abort();
        ByteSetArg mark("BM");
        const TypedArg args[] = {{content, 0, picx::kTagByteSet}, mark.arg(), omitted()};
        call(rtlib::command_SplitBytes, args);
    };
    EXPECT_EXIT(read_cut_and_split(), ::testing::ExitedWithCode(3), "a file the program was reading was cut short");
}

// A SIGBUS that no view explains is not a file cut short: it goes on to the
// handler that was there before the runtime's, or the default action.
TEST_F(FileCommandsDeath, ABusErrorOutsideTheViewsIsACrash) {
    ASSERT_TRUE(write("content.bin", std::string(100, 'c')));
    ASSERT_TRUE(write("other.bin", std::string(8192, 'o')));
    const std::string file = path("content.bin");
    const std::string other = folder + "/other.bin";
    auto fault_elsewhere = [&] {
        const TypedArg read_args[] = {text_arg(file.c_str())};
        call(rtlib::command_ReadFileBytes, read_args);  // a view: the handler is in place
        const int fd = open(other.c_str(), O_RDWR);
        void* own = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
        if (own == MAP_FAILED || ftruncate(fd, 0) != 0) std::abort();
        std::printf("%d\n", static_cast<volatile const char*>(own)[4096]);
    };
#if defined(__SANITIZE_ADDRESS__)
    // The handler that was there before the runtime's gets the fault: here
    // the sanitizer's, which says so.
    EXPECT_DEATH(fault_elsewhere(), "AddressSanitizer: BUS");
#else
    EXPECT_EXIT(fault_elsewhere(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

TEST_F(FileCommands, DirectoriesAndExistence) {
    const std::string img1 = path("Img1");
    const TypedArg args[] = {text_arg(img1.c_str())};
    EXPECT_EQ(call(rtlib::command_PathExists, args).eax, 0u);
    EXPECT_EQ(call(rtlib::command_MakeDirectory, args).eax, 1u);
    EXPECT_EQ(call(rtlib::command_PathExists, args).eax, 1u);
    EXPECT_EQ(call(rtlib::command_MakeDirectory, args).eax, 0u) << "it exists already";
    ASSERT_TRUE(write("Img2", ""));
    const std::string img2 = path("Img2");
    const TypedArg file_args[] = {text_arg(img2.c_str())};
    EXPECT_EQ(call(rtlib::command_PathExists, file_args).eax, 1u) << "a file counts as much as a folder";
}

// What is not a regular file fails at once (a FIFO with no writer used to
// hold the read forever), and the console learns why.
TEST_F(FileCommands, ReadRefusesAnythingButARegularFileAtOnce) {
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0666), 0);
    const struct {
        std::string native;
        const char* why;
    } cases[] = {
        {folder + "/fifo", "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {folder, "it is a folder, not a file"},
        {folder + "/missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string path = program_path(c.native);
        EXPECT_EQ(read(path), "(none)") << c.native;
        EXPECT_EQ(rtlib::os::read_problem(rtlib::text::ProgramText(path)).text, c.why) << c.native;
        EXPECT_EQ(rtlib::current_run().outcome().unreadable.bytes, path) << "the run knows which file";
    }
}

class OutputFolder : public FileCommands {
protected:
    bool make_directory(const std::string& name) {
        const std::string p = path(name);
        const TypedArg args[] = {text_arg(p.c_str())};
        return call(rtlib::command_MakeDirectory, args).eax != 0;
    }
    bool exists(const std::string& name) {
        const std::string p = path(name);
        const TypedArg args[] = {text_arg(p.c_str())};
        return call(rtlib::command_PathExists, args).eax != 0;
    }
    bool there(const std::string& name) {
        struct stat st;
        return lstat((folder + "/" + name).c_str(), &st) == 0;
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink((folder + "/" + target).c_str(), (folder + "/" + name).c_str()), 0);
    }
};

// A failed read ends the run before any picture: the folder the run made for
// it goes again, and nothing else does.
TEST_F(OutputFolder, AFailedReadTakesBackOnlyAnEmptyFolderThisRunMade) {
    ASSERT_TRUE(make_directory("Img1"));
    EXPECT_EQ(read(path("missing")), "(none)");
    EXPECT_FALSE(there("Img1")) << "made by this run and empty";

    ASSERT_EQ(mkdir((folder + "/Img").c_str(), 0777), 0);
    EXPECT_FALSE(make_directory("Img"));
    EXPECT_TRUE(exists("Img")) << "a real folder is taken as it is";
    EXPECT_EQ(read(path("missing")), "(none)");
    EXPECT_TRUE(there("Img")) << "found, not made";

    ASSERT_TRUE(make_directory("Img2"));
    ASSERT_TRUE(write("Img2/Img_2.png", "PNG"));
    EXPECT_EQ(read(path("missing")), "(none)");
    EXPECT_TRUE(there("Img2/Img_2.png")) << "a folder that holds anything stays";

    ASSERT_TRUE(make_directory("Img3"));
    EXPECT_EQ(read(path("Img2/Img_2.png")), "PNG");
    EXPECT_TRUE(there("Img3")) << "a read that worked takes nothing away";
}

// A link in the folder's place, before MakeDirectory (it then refuses the
// name, and the program's PathExists that follows finds it missing) or after
// it (the pictures still go into the folder it made): nothing is written
// through the link.
TEST_F(OutputFolder, PicturesNeverGoThroughALinkInTheFolderPlace) {
    ASSERT_EQ(mkdir((folder + "/target").c_str(), 0777), 0);
    link("target", "Img1");
    EXPECT_FALSE(make_directory("Img1"));
    EXPECT_FALSE(exists("Img1")) << "refused: the run stops with its message";
    EXPECT_TRUE(exists("Img1")) << "for the next run's search the name is taken again";
    EXPECT_FALSE(write("Img1/Img_2.png", "PNG"));

    ASSERT_TRUE(make_directory("Img2"));
    ASSERT_EQ(rename((folder + "/Img2").c_str(), (folder + "/moved").c_str()), 0);
    link("target", "Img2");
    EXPECT_TRUE(write("Img2/Img_2.png", "PNG"));
    EXPECT_TRUE(there("moved/Img_2.png")) << "into the folder MakeDirectory made";

    link("target", "Img");  // every number taken, and Img a link
    EXPECT_FALSE(make_directory("Img"));
    EXPECT_FALSE(exists("Img"));
    EXPECT_FALSE(write("Img/Img_2.png", "PNG"));
    EXPECT_FALSE(there("target/Img_2.png"));

    ASSERT_TRUE(write("a-file", ""));
    EXPECT_FALSE(make_directory("a-file"));
    EXPECT_FALSE(exists("a-file")) << "a file is no folder either";
}

}  // namespace
