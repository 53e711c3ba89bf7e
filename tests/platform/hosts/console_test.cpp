// The console host's command line and the listing's printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>

#include "platform/hosts/host_console.h"
#include "platform/hosts/picture_listing.h"
#include "platform/runtime/picture_entry.h"

namespace rtlib {
namespace {

// One row of the command line table: the arguments, whether there is a terminal to ask on, and
// what the parser must make of them. The kinds come last with a default, so that a row which
// expects every kind can leave them out.
struct CommandCase {
    std::vector<std::string> args;
    bool interactive;
    ConsoleCommand::Action action;
    // Joined this way, one input named "a b" looks the same as two inputs "a" and "b", so a row's
    // inputs should hold no spaces.
    std::string file, folder;  // file: the inputs, joined by spaces
    std::string first_line;  // of the text, for --help, --version and errors
    KindSet kinds = kAllKinds;
};

TEST(ConsoleCommandLine, EachFormGivesItsActionOrSaysWhatIsWrong) {
    using C = ConsoleCommand;
    // The rows also fix precedence. A --help wins even with an unknown option after it, while
    // --version followed by an unknown option is still an error. The last name is the folder ("a",
    // "b", "c" gives inputs "a b" and folder "c"), except after --list, where every name is an
    // input, and after --json with a single name. After --formats gif, --resources brings back the
    // full default set, so that row gives no kinds.
    const CommandCase cases[] = {
        {{"app.exe", "out"}, false, C::kRun, "app.exe", "out", ""},
        {{"--", "-app.exe", "--list"}, false, C::kRun, "-app.exe", "--list", ""},
        {{"-", "out"}, false, C::kRun, "-", "out", ""},
        {{}, true, C::kAsk, "", "", ""},
        {{"--list", "app.exe"}, false, C::kList, "app.exe", "", ""},
        {{"app.exe", "--list"}, false, C::kList, "app.exe", "", ""},
        {{"--json", "app.exe"}, false, C::kJson, "app.exe", "", ""},
        {{"--json", "app.exe", "out"}, false, C::kJson, "app.exe", "out", ""},
        {{"--version"}, false, C::kShow, "", "", "picx " PICX_VERSION},
        {{"app.exe", "--help", "--bogus"}, false, C::kShow, "", "", "usage: picx FILE FOLDER"},
        {{"--bogus", "app.exe", "out", "--worse"}, false, C::kWrong, "", "", "picx: unknown option --bogus"},
        {{"--version", "--bogus"}, false, C::kWrong, "", "", "picx: unknown option --bogus"},
        {{"--help", "app.exe"}, false, C::kShow, "", "", "usage: picx FILE FOLDER"},
        {{"-h"}, false, C::kShow, "", "", "usage: picx FILE FOLDER"},
        {{"--version", "--help"}, false, C::kShow, "", "", "usage: picx FILE FOLDER"},
        {{}, false, C::kWrong, "", "", "picx: no file and folder given, and no terminal to ask on"},
        {{"app.exe"}, true, C::kWrong, "", "", "picx: no folder given for the pictures: picx FILE FOLDER"},
        {{"a", "b", "c"}, false, C::kRun, "a b", "c", ""},
        {{"-j", "3", "dir", "out"}, false, C::kRun, "dir", "out", ""},
        {{"-j0", "dir", "out"}, false, C::kWrong, "", "", "picx: -j takes a number of files at once from 1 to 1024, not \"0\""},
        {{"dir", "out", "--jobs"}, false, C::kWrong, "", "", "picx: --jobs needs a number of files at once: -j 4"},
        {{"", "out"}, false, C::kWrong, "", "", "picx: an empty name was given as the file or the folder"},
        {{"--list"}, false, C::kWrong, "", "", "picx: --list needs the FILE to look into"},
        {{"--json"}, false, C::kWrong, "", "", "picx: --json needs the FILE to look into"},
        {{"--list", "a", "b"}, false, C::kList, "a b", "", ""},
        {{"--json", "a", "b", "c"}, false, C::kJson, "a b", "c", ""},
        {{"--list", "--json", "a"}, false, C::kWrong, "", "", "picx: give either --list or --json, not both"},
        {{"--resources", "app.exe", "out"}, false, C::kRun, "app.exe", "out", ""},
        {{"--list", "app.exe", "--resources"}, false, C::kList, "app.exe", "", ""},
        {{"--resources", "--json", "app.exe", "out"}, false, C::kJson, "app.exe", "out", ""},
        {{"--resources"}, true, C::kAsk, "", "", ""},
        {{"--resources", "app.exe"}, false, C::kWrong, "", "", "picx: no folder given for the pictures: picx FILE FOLDER"},
        {{"--formats", "png,bmp", "app.exe", "out"}, false, C::kRun, "app.exe", "out", "",
         kind_bit(picx::kPicturePng) | kind_bit(picx::kPictureBmp)},
        {{"--formats=jpg,resources", "--list", "app.exe"}, false, C::kList, "app.exe", "", "",
         kind_bit(picx::kPictureJpeg) | kind_bit(picx::kPictureResources)},
        {{"--formats", "gif", "--resources", "app.exe", "out"}, false, C::kRun, "app.exe", "out", ""},
        {{"--formats", "tiff,mpo", "app.exe", "out"}, false, C::kRun, "app.exe", "out", "",
         kind_bit(picx::kPictureTiff) | kind_bit(picx::kPictureMpo)},
        {{"--formats", "psd,emf,wmf,svg", "app.exe", "out"}, false, C::kRun, "app.exe", "out", "",
         kind_bit(picx::kPicturePsd) | kind_bit(picx::kPictureEmf) | kind_bit(picx::kPictureWmf) | kind_bit(picx::kPictureSvg)},
        {{"--formats", "png,tga", "app.exe", "out"}, false, C::kWrong, "", "",
         "picx: unknown kind \"tga\" in --formats: picx knows png, bmp, gif, jpeg, ico, cur, webp, ani, icns, jp2, j2k, heic, avif, jxl, tiff, mpo, psd, emf, wmf, svg, resources and containers"},
        {{"--formats", "png,", "app.exe", "out"}, false, C::kWrong, "", "",
         "picx: unknown kind \"\" in --formats: picx knows png, bmp, gif, jpeg, ico, cur, webp, ani, icns, jp2, j2k, heic, avif, jxl, tiff, mpo, psd, emf, wmf, svg, resources and containers"},
        {{"app.exe", "out", "--formats"}, false, C::kWrong, "", "", "picx: --formats needs a list of kinds: --formats png,bmp"},
    };
    for (const CommandCase& c : cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure's trace, as " []".
        for (const std::string& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE("picx" + shown);
        const ConsoleCommand command = parse_console_command_line(c.args, c.interactive);
        EXPECT_EQ(command.action, c.action);
        std::string inputs;
        // The separator is added only once something is there, so a single input compares without
        // a leading space and no input gives "".
        for (const std::string& i : command.inputs) inputs += (inputs.empty() ? "" : " ") + i;
        EXPECT_EQ(inputs, c.file);
        EXPECT_EQ(command.folder, c.folder);
        // Without a newline find gives npos and substr takes the whole text, so an empty text
        // matches the empty first_line of the rows that run, list or ask.
        EXPECT_EQ(command.text.substr(0, command.text.find('\n')), c.first_line);
        // After an error the kinds mean nothing to the caller, and the error rows leave theirs at
        // the default, so they are compared only for accepted lines.
        if (c.action != C::kWrong) {
            EXPECT_EQ(command.kinds, c.kinds);
        }
        // An error is followed by the usage, so the user sees the right form.
        if (c.action == C::kWrong) {
            // The newlines on both sides require the usage to be a line of its own after the
            // error, not words inside the message.
            EXPECT_NE(command.text.find("\nusage: picx FILE FOLDER\n"), std::string::npos);
        }
    }
}

// A wrong command line is answered in a few lines: what is wrong, the forms,
// and where the help is; only a message box, where no prompt can ask for the
// help, shows all of it.
TEST(ConsoleCommandLine, AWrongLineShowsTheFormsAndWhereTheHelpIs) {
    // The help is taken from the parser itself, so the box text below is compared with the real
    // help and this test needs no change when an option is added.
    const std::string help = parse_console_command_line({"--help"}, false).text;
    // Three different mistakes: a missing folder, an unknown option and a --list without a file.
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it give nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"app.exe"}, {"--bogus", "a", "b"}, {"--list"}}) {
        const ConsoleCommand command = parse_console_command_line(args, false);
        // The + 1 keeps the newline, so the expected texts can be appended directly to this line.
        const std::string what = command.text.substr(0, command.text.find('\n') + 1);
        SCOPED_TRACE(what);
        EXPECT_EQ(command.text, what +
                                    "usage: picx FILE FOLDER\n"
                                    "       picx INPUT... FOLDER\n"
                                    "       picx --list INPUT...\n"
                                    "       picx --json FILE [FOLDER]\n"
                                    "       picx --json INPUT... FOLDER\n"
                                    "Run 'picx --help' for every option and what picx finds.\n");
        // The box gets the same first line, but then the whole help in place of the short forms.
        EXPECT_EQ(command.box_text, what + help);
    }
    EXPECT_EQ(parse_console_command_line({"--help"}, false).box_text, help);
}

TEST(ConsoleCommandLine, HelpNamesEveryOption) {
    const std::string help = parse_console_command_line({"--help"}, false).text;
    for (const char* option : {"--list INPUT...", "--json FILE", "--json INPUT... FOLDER", "--formats LIST", "--resources", "-j N, --jobs N", "--version", "--help, -h"}) {
        // The option must start a line after exactly two spaces and be followed by a space, so a
        // mention inside another option's description does not count.
        EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
}

// Joins pieces of raw bytes. The sizes are passed separately because the pieces hold zero bytes,
// at which a string length would stop. There must be one size for each part, in the same order,
// and none may reach past its literal.
std::vector<uint8_t> bytes_of(std::initializer_list<const char*> parts, std::initializer_list<size_t> sizes) {
    std::vector<uint8_t> out;
    auto size = sizes.begin();
    for (const char* p : parts) out.insert(out.end(), p, p + *size++);
    return out;
}

TEST(PictureHeader, SizeComesFromTheFormatsOwnHeader) {
    // A width and height of 0 stand for a size that could not be read; the format may still be
    // known then.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* format;
        uint32_t width, height;
    };
    // 16 bytes: the signature, the length of the first chunk and its name. Width and height follow
    // with the high byte first, so 00 00 01 02 is 258.
    const char png_head[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    // The 14 bytes before the info header. Unlike PNG, numbers here have their low byte first.
    const char bmp_file_header[] = "BM\x36\0\0\0\0\0\0\0\x36\0\0\0";
    // The info header starts with its own size: 0x28 has 32-bit sides, 0x0c has 16-bit ones (03 01
    // is 259), and 0x29 is no known header, so the size stays 0. A top-down bitmap stores a
    // negative height, f0 ff ff ff for -16, and must be reported as 16. A header cut in the middle
    // gives 0 for both sides, even where the width was complete.
    const Case cases[] = {
        {"a PNG", bytes_of({png_head, "\0\0\x01\x02\0\0\0\x10"}, {16, 8}), "png", 258, 16},
        {"a PNG as wide as IHDR allows", bytes_of({png_head, "\xff\xff\xff\xff\0\0\0\x01"}, {16, 8}), "png", 0xFFFFFFFFu, 1},
        {"a PNG cut before its height", bytes_of({png_head, "\0\0\0\x01\0\0"}, {16, 6}), "png", 0, 0},
        {"a bitmap", bytes_of({bmp_file_header, "\x28\0\0\0\x20\0\0\0\x10\0\0\0"}, {14, 12}), "bmp", 32, 16},
        {"a top-down bitmap", bytes_of({bmp_file_header, "\x28\0\0\0\x20\0\0\0\xf0\xff\xff\xff"}, {14, 12}), "bmp", 32, 16},
        {"a bitmap of the oldest header", bytes_of({bmp_file_header, "\x0c\0\0\0\x03\x01\x07\0"}, {14, 8}), "bmp", 259, 7},
        {"a chance \"BM\" with no info header", bytes_of({bmp_file_header, "\x29\0\0\0\x20\0\0\0\x10\0\0\0"}, {14, 12}), "bmp", 0, 0},
        {"a bitmap cut in its header", bytes_of({bmp_file_header, "\x28\0\0\0\x20\0"}, {14, 6}), "bmp", 0, 0},
        {"neither", bytes_of({"RIFF........................"}, {28}), "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new entry for each row, so a size left from the row before cannot pass for one that
        // was read.
        PictureEntry entry;
        // The first argument is the same for all rows, so the expected format can only come from
        // the bytes.
        read_picture_header(-1, c.bytes.data(), c.bytes.size(), &entry);
        EXPECT_EQ(entry.format, c.format);
        EXPECT_EQ(entry.width, c.width);
        EXPECT_EQ(entry.height, c.height);
    }
}

// Fills the fields that every listed picture has. Path, source, resource and duplicate fields keep
// their defaults, and a test sets the ones it is about.
ListedPicture listed(std::string name, int64_t offset, uint64_t length, std::string format, uint32_t w, uint32_t h) {
    ListedPicture p;
    p.entry.name = std::move(name);
    p.entry.offset = offset;
    p.entry.length = length;
    p.entry.format = std::move(format);
    p.entry.width = w;
    p.entry.height = h;
    return p;
}

TEST(Listing, JsonLinesHoldEveryFieldWithStringsEscaped) {
    ListedPicture written = listed("Img_2.png", 1234, 5008, "png", 32, 32);
    written.path = "out\\\"q\"\x01/Img_2.png";
    // An offset of -1 and an empty format must both come out as null, while the unknown width and
    // height stay 0.
    ListedPicture resource = listed("Img_3.bmp", -1, 40, "", 0, 0);
    resource.entry.resource_type = "BITMAP";
    resource.entry.resource_name = "7";
    resource.entry.resource_language = "2052";
    resource.entry.duplicate_of = "Img_\"2\".bmp";
    // Keys with nothing to say are left out: the first object has no resource or duplicate keys,
    // the second no path. The order of the keys is part of the expectation.
    EXPECT_EQ(format_listing({written, resource}, ListingForm::kJsonLines),
              "{\"name\": \"Img_2.png\", \"offset\": 1234, \"length\": 5008, \"format\": \"png\", \"width\": 32, "
              "\"height\": 32, \"path\": \"out\\\\\\\"q\\\"\\u0001/Img_2.png\"}\n"
              "{\"name\": \"Img_3.bmp\", \"offset\": null, \"length\": 40, \"format\": null, \"width\": 0, "
              "\"height\": 0, \"resource_type\": \"BITMAP\", \"resource_name\": \"7\", \"resource_language\": \"2052\", "
              "\"duplicate_of\": \"Img_\\\"2\\\".bmp\"}\n");
}

// A path or a source that is no UTF-8 still gives valid UTF-8, with its
// exact bytes beside; and each object stays one line whatever a name holds.
TEST(Listing, JsonIsValidUtf8OnOneLineWithTheExactBytesBeside) {
    // In the first row \xc3 announces a second byte, but "(" cannot be one, so \xc3 alone is
    // replaced and "(" is kept. The three bytes of a surrogate become one replacement character.
    // In the last row the literal is split before "b" because b is a hex digit and would be read
    // into the escape.
    const struct {
        const char* what;
        std::string path, path_bytes, source, source_bytes;
        std::vector<std::string> found;
    } cases[] = {
        {"a path with bytes that are no UTF-8", "out/bad\xff\xc3(/Img_2.png", "out/bad\xff\xc3(/Img_2.png", "a.exe", "",
         {"\"path\": \"out/bad\xef\xbf\xbd\xef\xbf\xbd(/Img_2.png\"", "\"path_bytes\": \"6f75742f626164ffc3282f496d675f322e706e67\""}},
        {"a path with an encoded surrogate", "o\xed\xa0\x80/I", "o\xed\xa0\x80/I", "a.exe", "",
         {"\"path\": \"o\xef\xbf\xbd/I\"", "\"path_bytes\": \"6feda0802f49\""}},
        {"a source that is no UTF-8", "", "", "in/\xfe.exe", "in/\xfe.exe",
         {"\"source\": \"in/\xef\xbf\xbd.exe\"", "\"source_bytes\": \"696e2ffe2e657865\""}},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9/I", "", "\xe2\x80\xa8.exe", "",
         {"\"path\": \"a\\u2028b\\u2029/I\"", "\"source\": \"\\u2028.exe\""}},
    };
    for (const auto& c : cases) {
        ListedPicture p = listed("Img_2.png", 0, 45, "png", 1, 1);
        // The test supplies the exact bytes itself; rows whose text is valid UTF-8 leave that
        // field empty.
        p.path = c.path, p.path_bytes = c.path_bytes, p.source = c.source, p.source_bytes = c.source_bytes;
        const std::string line = format_listing({p}, ListingForm::kJsonLines);
        for (const std::string& part : c.found) EXPECT_NE(line.find(part), std::string::npos) << c.what << ": " << line;
        // When neither name needs its bytes, no such key may appear, not even an empty one.
        if (c.path_bytes.empty() && c.source_bytes.empty()) {
            EXPECT_EQ(line.find("_bytes"), std::string::npos) << c.what;
        }
        // Both separators are legal inside a JSON string, but some readers end a line at them, so
        // they must appear only as escapes.
        EXPECT_EQ(line.find("\xe2\x80\xa8"), std::string::npos) << c.what;
        EXPECT_EQ(line.find("\xe2\x80\xa9"), std::string::npos) << c.what;
        // The first newline being the last character proves that there is no other.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what;
    }
}

// A table's columns are fixed before its first row, from the file's size
// (here 1,000,000 bytes: 7 digits, 0xf4240) and the chosen kinds' longest
// extension and format name; the titles count only where a header shows them.
TEST(Listing, TableColumnsAreAsWideAsTheFileAllowsAndOptionalOnesFollowTheLayout) {
    const std::vector<ListedPicture> found = {listed("Img_2.png", 48226, 8019, "png", 94, 21),
                                              listed("Img_10.bmp", 5, 54, "bmp", 5, 7)};
    TableLayout layout;
    layout.file_size = 1000000;
    layout.extension = 3;
    layout.format_name = 4;
    // The FORMAT column is 6 wide here, because its title is longer than the 4 of the layout, so
    // "png" is followed by 5 spaces: 3 to fill the column and 2 between columns. The last cell of
    // a row gets no padding.
    EXPECT_EQ(format_listing(found, ListingForm::kTableWithHeader, layout),
              "NAME              OFFSET      HEX   LENGTH  FORMAT  SIZE       DUPLICATE OF\n"
              "Img_2.png          48226   0xbc62     8019  png     94x21\n"
              "Img_10.bmp             5      0x5       54  bmp     5x7\n");
    // Without titles the same column shrinks to 4, which leaves 3 spaces after "png".
    EXPECT_EQ(format_listing(found, ListingForm::kTable, layout),
              "Img_2.png          48226   0xbc62     8019  png   94x21\n"
              "Img_10.bmp             5      0x5       54  bmp   5x7\n");

    // A cell wider than its column pushes the rest of its row, and only its
    // row; a control character counts as the four of its \xNN.
    std::vector<ListedPicture> more = found;
    // The path is the last column, so the width of its Chinese characters cannot shift anything
    // after it.
    more[0].path = "图片/Img_2.png";
    more[0].source = "a.exe";
    more[1].entry.resource_type = "BITMAP";
    // The tab is printed as \x09, which makes this cell 6 characters wide, and the padding up to
    // LANGUAGE must count it so.
    more[1].entry.resource_name = "a\tb";
    more[1].entry.resource_language = "0409";
    more[1].source = "b.exe";
    more[1].entry.duplicate_of = "Img_2.png";
    // The layout, not the rows, decides on these columns: resources adds TYPE, RESOURCE and
    // LANGUAGE, files adds FILE and paths adds PATH.
    layout.resources = layout.files = layout.paths = true;
    // "BITMAP" is one character wider than its column, so the rest of the second row stands one
    // place to the right of its titles. The first row has no resource, and blanks keep its FILE
    // and PATH in line.
    EXPECT_EQ(format_listing(more, ListingForm::kTableWithHeader, layout),
              "NAME              OFFSET      HEX   LENGTH  FORMAT  SIZE       TYPE   RESOURCE  LANGUAGE  DUPLICATE OF     FILE  PATH\n"
              "Img_2.png          48226   0xbc62     8019  png     94x21                                                  a.exe  图片/Img_2.png\n"
              "Img_10.bmp             5      0x5       54  bmp     5x7        BITMAP  a\\x09b    0409      Img_2.png        b.exe\n");
}

TEST(Listing, SizesReadAsPeopleReadThem) {
    // Units change at powers of 1024, so 1023 is still in bytes, and only 1 takes the singular.
    // The ull is needed because 5 << 30 does not fit in a 32-bit int.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"}, {1, "1 byte"}, {1023, "1023 bytes"}, {1024, "1.0 KB"}, {3250586, "3.1 MB"}, {5ull << 30, "5.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace rtlib
