// The console host's command line: picx [OPTIONS] FILE FOLDER and its
// listings; see host_console.h.
#include <string>
#include <vector>

#include "platform/hosts/host_choice.h"
#include "platform/hosts/host_console.h"
#include "platform/pictures/picture_rules.h"

#ifndef PICX_VERSION
#error "PICX_VERSION comes from the project's definition in CMakeLists.txt"
#endif

namespace rtlib {

namespace {

// The help: the console's forms, each option, then how picx starts on this
// platform without them (host_choice_*.cpp), then what it does. A wrong
// command line gets the forms alone and where the rest is.
const char kUsageForms[] =
    "usage: picx FILE FOLDER\n"
    "       picx INPUT... FOLDER\n"
    "       picx --list INPUT...\n"
    "       picx --json FILE [FOLDER]\n"
    "       picx --json INPUT... FOLDER\n";
const char kHelpPointer[] = "Run 'picx --help' for every option and what picx finds.\n";
const char kUsageOptions[] =
    "\n"
    "  FILE FOLDER           write every picture in FILE into a new folder FOLDER/Img<n>\n"
    "  INPUT... FOLDER       the same for several files, or every file below a folder,\n"
    "                        each file's pictures in a folder of its own inside Img<n>\n"
    "  --list INPUT...       list the pictures a run would write, and write nothing\n"
    "  --json FILE           the same list as JSON Lines, one object per picture\n"
    "  --json INPUT... FOLDER  write the pictures, and list them as JSON Lines\n"
    "  -j N, --jobs N        read N files at once (default: one per core)\n"
    "  --formats LIST        only these kinds, comma-separated (default: all):\n"
    "                        png, bmp, gif, jpeg, ico, cur, webp, ani, icns,\n"
    "                        jp2, j2k, heic, avif, jxl, tiff, mpo, psd, emf,\n"
    "                        wmf, svg, resources, containers\n"
    "  --resources           all kinds, the resource table's pictures included (the default)\n"
    "  --icon-size N         of every icon and cursor keep only the NxN images; one\n"
    "                        with none is not written\n"
    "  --largest             of every icon and cursor keep only the largest image\n"
    "  --split-icons         also write every image of an icon, cursor or ICNS as a\n"
    "                        file of its own: <icon>_<w>x<h>.png, or .bmp with the\n"
    "                        mask as alpha\n"
    "  --unique              write each distinct picture of a run once: one byte\n"
    "                        for byte like an earlier one is listed, not written\n"
    "  --version             print picx's version\n"
    "  --help, -h            print this help\n";
const char kUsageWhat[] =
    "\n"
    "picx finds every picture stored whole inside FILE's bytes, reading each\n"
    "format's own structure, and writes each to a file of its own, byte for byte:\n"
    "  png   the PNG signature and IHDR, chunks chained to the first IEND\n"
    "  bmp   \"BM\" with a real bitmap's headers, for its file size field's bytes\n"
    "  gif   GIF87a/GIF89a, its blocks to the trailer, at least one image\n"
    "  jpeg  FF D8 FF, a frame header, segments and scans to EOI (.jpg)\n"
    "  ico   icon files: a directory whose every image is a PNG or a bitmap\n"
    "  cur   cursor files, as icon files\n"
    "  webp  RIFF WEBP with a VP8, VP8L or VP8X first chunk, for the RIFF size\n"
    "  ani   RIFF ACON (animated cursors), chunks chained to the RIFF size\n"
    "  icns  \"icns\" with chunks chained exactly to its length\n"
    "  jp2   JPEG 2000 files: signature box, ftyp, jp2h, a whole codestream in jp2c\n"
    "  j2k   JPEG 2000 codestreams: SOC, SIZ, segments and tile-parts to EOC\n"
    "  heic  HEIF stills: ftyp of a still brand, its boxes, the items inside them\n"
    "  avif  AVIF stills, as HEIF, with the brand avif or avis\n"
    "  jxl   JPEG XL containers: signature box, ftyp, a whole jxlc or jxlp parts\n"
    "  tiff  TIFF and BigTIFF (DNG too): to the farthest IFD, value, strip or tile\n"
    "  mpo   a JPEG whose MPF index lists more JPEGs, up to the last one's end\n"
    "  psd   PSD and PSB files: header, sections, a raw or RLE merged image\n"
    "  emf   enhanced metafiles: header record, records chained to EMR_EOF\n"
    "  wmf   Windows metafiles with a placeable header: records to the end record\n"
    "  svg   SVG documents of their own: prolog, <svg> root to its end tag\n"
    "and, when FILE is an EXE or DLL (a PE image), the icons, cursors, bitmaps\n"
    "and whole pictures of its resource table (resources): Icon_<name>.ico,\n"
    "Cursor_<name>.cur, Bitmap_<name>.bmp, Resource_<type>_<name>.<ext>;\n"
    "and in every zip (jar, docx, odt, epub, apk ...), gzip and tar archive it\n"
    "holds (containers), each member read as a file, 16 containers deep: a\n"
    "member that is one picture under its own path (word/media/image1.png), the\n"
    "pictures in any other in a folder named after it (word/x.bin/Img_3.png).\n"
    "Raw pictures are named Img_<n>.<ext>, n counting the marks of their format.\n"
    "FOLDER is made, with the folders above it, when it is not there. Below a\n"
    "folder every regular file is read; links are not followed, and FOLDER is\n"
    "never read. A list gives each picture's name, its offset in its file, its\n"
    "length, its format and its width x height (and its file, for several),\n"
    "and for a picture byte for byte like an earlier one of the run that one's\n"
    "name (DUPLICATE OF; \"duplicate_of\" in JSON, \"duplicate_source\" its file).\n";

// The platform's rows come straight after the last option row and share its column layout, so
// starts_usage() must begin with such rows. The blank line before the closing part is the one
// kUsageWhat opens with.
std::string usage() { return std::string(kUsageForms) + kUsageOptions + starts_usage() + kUsageWhat; }

// A message box has no prompt to ask for the help at: it shows the whole of it.
ConsoleCommand wrong(const std::string& what) {
    // Starts from a fresh command, so the kinds, jobs and icon choices parsed so far are not
    // carried along. With kWrong, what counts is the action and the two texts.
    ConsoleCommand command;
    command.action = ConsoleCommand::kWrong;
    command.text = "picx: " + what + "\n" + kUsageForms + kHelpPointer;
    command.box_text = "picx: " + what + "\n" + usage();
    return command;
}

// The kinds --formats takes, from the table of formats: "png, bmp, ...,
// resources and containers".
std::string known_kinds() {
    // Each name brings its own ", ", so the last separator is cut off again: "png, bmp, " becomes
    // "png, bmp". The cut needs at least one format in the table, since size() - 2 would wrap
    // around on an empty string.
    std::string names;
    for (const picx::pictures::Format format : picx::pictures::kFormats) names += std::string(picx::pictures::format_info(format).name) + ", ";
    names.resize(names.size() - 2);
    return names + ", resources and containers";
}

// The kinds a --formats list names; false, with the name, for one picx does
// not know.
bool parse_kinds(const std::string& list, KindSet* kinds, std::string* unknown) {
    *kinds = 0;
    // For "png,bmp" the first turn takes "png" (comma at 3) and sets from to 4; the second finds
    // no comma, takes "bmp" and ends. After a trailing comma from equals the size, which substr
    // accepts, so an empty last name is looked up like any other.
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        const std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // The formats by their table's names (and extensions: "jpg"), then the
        // resource table and the containers.
        picx::pictures::Format format;
        // -1 means no match yet, so the kind numbers must not be negative. A hit in the format
        // table below replaces what is chosen here.
        int32_t kind = name == "resources" ? picx::kPictureResources : name == "containers" ? picx::kPictureContainers : -1;
        if (picx::pictures::format_from_name(name, &format)) kind = picx::pictures::format_info(format).kind;
        // On failure *kinds keeps the bits of the names before the bad one, so the caller must go
        // by the return value and not by the set.
        if (kind < 0) {
            *unknown = name;
            return false;
        }
        *kinds |= kind_bit(kind);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// An icon size: 1 to 1024 pixels.
bool parse_icon_size(const std::string& text, uint32_t* size) {
    // The digit test keeps signs, spaces and letters from std::stoul, so it cannot throw, and four
    // characters hold the number to 9999. "0048" is taken as 48, while "00048" is too long. *size
    // is written only on success.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned n = unsigned(std::stoul(text));
    if (n < 1 || n > 1024) return false;
    *size = n;
    return true;
}

// A count of files at once: 1 to 1024.
bool parse_jobs(const std::string& text, unsigned* jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned n = unsigned(std::stoul(text));
    // Because 0 is refused here, a jobs value of 0 in the parsed command can only mean that no
    // count was given.
    if (n < 1 || n > 1024) return false;
    *jobs = n;
    return true;
}

}  // namespace

// Works in two stages. The loop reads every argument and only notes flags, operands and problems;
// the checks after it then pick one outcome in a fixed order, whatever the order of the arguments.
// args starts with the first real argument, not the program's name. interactive matters only when
// no operand is left: it decides between asking and an error.
ConsoleCommand parse_console_command_line(const std::vector<std::string>& args, bool interactive) {
    bool help = false, version = false, list = false, json = false, options_done = false, unique = false;
    std::string unknown;  // the first option picx does not know
    // One message per option that takes a value, empty while all is well. They are kept apart so
    // that the checks after the loop can report them in their own order.
    std::string formats_problem, jobs_problem, icons_problem;
    picx::pictures::IconChoice icons;
    KindSet kinds = kAllKinds;
    unsigned jobs = 0;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty string count as operands; the empty one is refused after the
        // loop. Once "--" has been seen, a file named "-x.exe" can be given too.
        if (options_done || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            // Only the first "--" is swallowed; a second one is an operand like any other name.
            options_done = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--unique") {
            unique = true;
        } else if (a == "--resources") {
            // Undoes an earlier --formats, just as a later --formats narrows the set again: of
            // these two options the last one given wins.
            kinds = kAllKinds;
        } else if (a == "--formats" || a.rfind("--formats=", 0) == 0) {
            std::string value;
            if (a == "--formats") {
                if (i + 1 == args.size()) {
                    formats_problem = "--formats needs a list of kinds: --formats png,bmp";
                    continue;
                }
                // The next argument is the value whatever it looks like: "--formats --list" looks
                // for a kind called "--list" and does not turn listing on.
                value = args[++i];
            } else {
                // 10 is the length of "--formats=", so "--formats=png" leaves "png".
                value = a.substr(10);
            }
            std::string bad;
            // parse_kinds stands first so that it runs for each --formats, and since it clears the
            // set, a later list replaces an earlier one instead of adding to it. A bad list still
            // fails the command line when a good one follows.
            if (!parse_kinds(value, &kinds, &bad) && formats_problem.empty()) {
                formats_problem = "unknown kind \"" + bad + "\" in --formats: picx knows " + known_kinds();
            }
        } else if (a == "-j" || a == "--jobs" || a.rfind("--jobs=", 0) == 0 || (a.rfind("-j", 0) == 0 && a.size() > 2 && a[1] == 'j')) {
            std::string value;
            if (a == "-j" || a == "--jobs") {
                if (i + 1 == args.size()) {
                    jobs_problem = a + " needs a number of files at once: -j 4";
                    continue;
                }
                value = args[++i];
            } else {
                // "--jobs=4" loses 7 characters and "-j4" loses 2, both leaving "4". Anything else
                // that starts with "-j" lands here as well: "-json" is reported as the bad number
                // "son", not as an unknown option.
                value = a.rfind("--jobs=", 0) == 0 ? a.substr(7) : a.substr(2);
            }
            if (!parse_jobs(value, &jobs) && jobs_problem.empty()) {
                jobs_problem = "-j takes a number of files at once from 1 to 1024, not \"" + value + "\"";
            }
        } else if (a == "--icon-size" || a.rfind("--icon-size=", 0) == 0) {
            std::string value;
            if (a == "--icon-size") {
                if (i + 1 == args.size()) {
                    icons_problem = "--icon-size needs a width in pixels: --icon-size 48";
                    continue;
                }
                value = args[++i];
            } else {
                // 12 is the length of "--icon-size=".
                value = a.substr(12);
            }
            if (!parse_icon_size(value, &icons.size) && icons_problem.empty()) {
                icons_problem = "--icon-size takes a width in pixels from 1 to 1024, not \"" + value + "\"";
            }
        } else if (a == "--largest") {
            icons.largest = true;
        } else if (a == "--split-icons") {
            icons.split = true;
        } else if (unknown.empty()) {
            // An unknown option is never taken for an operand, so a misspelt one cannot pass as a
            // file name. Later ones are dropped, as one is enough to refuse the command line.
            unknown = a;
        }
    }
    // Help is given whatever else the command line holds.
    ConsoleCommand command;
    // Set before the outcome is chosen, so that each return below that hands back this command
    // carries the choices, kAsk included.
    command.kinds = kinds;
    command.jobs = jobs;
    command.icons = icons;
    command.unique = unique;
    // --version gives way to a bad option, so "--version --foo" is an error. Operands are not
    // looked at: "--version a b" prints the version.
    if (help || (version && unknown.empty() && formats_problem.empty() && jobs_problem.empty() && icons_problem.empty())) {
        command.action = ConsoleCommand::kShow;
        // The literals are joined by the compiler, so PICX_VERSION has to be defined as a quoted
        // string.
        command.text = help ? usage() : std::string("picx " PICX_VERSION "\n");
        command.box_text = command.text;
        return command;
    }
    // Comes before the operand checks because the value of a misspelt option ends up among the
    // operands: "--format png a.exe" would otherwise run with "png" as its input.
    if (!unknown.empty()) return wrong("unknown option " + unknown);
    if (!formats_problem.empty()) return wrong(formats_problem);
    if (!jobs_problem.empty()) return wrong(jobs_problem);
    if (!icons_problem.empty()) return wrong(icons_problem);
    for (const std::string& o : operands) {
        // Checked before the forms are told apart, so it covers listings and runs alike. A shell
        // passes such a name for a quoted variable that is not set.
        if (o.empty()) return wrong("an empty name was given as the file or the folder");
    }
    if (list && json) return wrong("give either --list or --json, not both");
    if (list || json) {
        const char* option = list ? "--list" : "--json";
        if (operands.empty()) return wrong(std::string(option) + " needs the FILE to look into");
        command.action = list ? ConsoleCommand::kList : ConsoleCommand::kJson;
        // --list lists every input; --json with more than one names the
        // FOLDER last, as a run does.
        command.inputs = operands;
        // "--json a.exe" keeps its one input and sets no folder, so it only lists; "--json a.exe
        // b.exe out" has the inputs a.exe and b.exe and the folder out.
        if (json && operands.size() >= 2) {
            command.folder = operands.back();
            command.inputs.pop_back();
        }
        return command;
    }
    if (operands.empty()) {
        // Options alone get here too: "picx --unique" on a terminal asks for the names and keeps
        // the option.
        if (!interactive) return wrong("no file and folder given, and no terminal to ask on");
        command.action = ConsoleCommand::kAsk;
        return command;
    }
    if (operands.size() == 1) return wrong("no folder given for the pictures: picx FILE FOLDER");
    command.action = ConsoleCommand::kRun;
    // At least two operands are left at this point, so the inputs are never empty and the last
    // operand is not among them.
    command.inputs.assign(operands.begin(), operands.end() - 1);
    command.folder = operands.back();
    return command;
}

}  // namespace rtlib
