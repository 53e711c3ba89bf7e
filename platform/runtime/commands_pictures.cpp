// The runtime's own steps of a run, which the program calls after its two
// passes: the passes of the other picture formats, the pictures of a
// resource table, and the choice of kinds the host made. And RunExtraction,
// by which the program hands the runtime one run of its step list (the image
// routine it registered as kRoutineExtractFile) for the file it was given.
//
// Why here and not in the image: the program's PNG and BMP passes ask one
// command per mark (PictureLength, below), which costs little; GIF's
// sub-blocks, JPEG's entropy-coded data and the resource table's tree would
// cost a command call for every few bytes of the file. As hosted code over
// the run's view they are plain functions of bytes (platform/pictures,
// platform/peres), tested and fuzzed as such, and every pass still writes
// through the same file command path (picture_output.h).
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/peres/ne_resource_table.h"
#include "platform/peres/resource_files.h"
#include "platform/peres/resource_pictures.h"
#include "platform/pictures/picture_rules.h"
#include "platform/runtime/batch.h"
#include "platform/runtime/byte_search.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/container_step.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/runtime/resource_files.h"
#include "platform/runtime/run.h"
#include "platform/system/files.h"

namespace rtlib {

namespace {

using picx::pictures::Format;

CommandResult number(int32_t value) {
    CommandResult r;
    r.eax = static_cast<uint32_t>(value);
    return r;
}

void say_problem(const std::string& line) { current_run().tell_problem(line); }

// The chosen steps after the pass of `format` that a spent bound leaves out,
// as its line ends: "; left out: webp, ani, resources", or nothing.
std::string left_out_after(Format format, const uint8_t* bytes, size_t size) {
    const Run& run = current_run();
    std::string names;
    for (int32_t kind = static_cast<int32_t>(format) + 1; kind < int32_t(picx::pictures::kFormatCount); ++kind) {
        if (run.chosen(kind)) names += std::string(names.empty() ? "" : ", ") + picx::pictures::format_info(picx::pictures::kFormats[kind]).name;
    }
    if (run.chosen(picx::kPictureResources) && picx::peres::has_resource_table(picx::ByteView(bytes, size))) {
        names += std::string(names.empty() ? "" : ", ") + "resources";
    }
    return names.empty() ? std::string() : "; left out: " + names;
}

// The content for a step: the run's view of `file` (read now when no pass
// has read it yet); null when the file cannot be read.
const uint8_t* content_for(const ProgramText& file, size_t* size) {
    Run& run = current_run();
    uint8_t* block = run.read_content(file);
    if (block == nullptr) {
        run.take_back_output_folder();
        return nullptr;
    }
    free_block(block);  // the run keeps its own share while it lasts
    *size = run.content_size();
    return run.content_bytes();
}

// The line that says a pass met the bound of the run's walks, naming the
// steps it leaves out.
void say_bound_spent(Format format, size_t at, const uint8_t* bytes, size_t size) {
    say_problem(picx::format_message("the %s pass stopped at offset %llu: its marks' structures take more "
                                     "walking than any real file's",
                                     picx::pictures::format_info(format).name, static_cast<unsigned long long>(at)) +
                left_out_after(format, bytes, size));
}

// One pass of the runtime's: the file cut at every mark of the format, as the
// program's passes cut it, each piece numbered from 1 (piece 1 stands before
// the first mark), and the picture that starts at a piece's mark written as
// "\Img_<piece>.<ext>" (picture_file_name). The walk over the marks passes
// over, counting their pieces, those the format's first look refuses (the
// mark index screened them). A mark inside the picture written last starts
// no picture of its own (a JPEG's thumbnail is part of its photo). The number
// of pictures that could not be written.
//
// The walks of every pass count against the run's one bound (Run::walk_bound,
// picture_length counts them, nested walks included): a real file's pictures
// do not overlap and its chance marks fail within a few steps, but a crafted
// one can make every mark walk a long structure that fails only at its end,
// or nest walks inside walks, a time that grows with the square of the file.
// Once the bound is spent the pass stops, and its one line names the steps
// left out after it, which then run no walk and say nothing.
//
// A picture starts its row's mark_offset before its mark, and its piece is
// cut there. `taken` holds, for each format, the pictures its pass took
// (start, end; kept only for the formats another row is part_of): a picture
// that starts inside one its row is part_of is part of that one.
using Taken = std::vector<std::pair<size_t, size_t>>;
bool inside_taken(const Taken& pictures, size_t* next, size_t at) {
    while (*next < pictures.size() && pictures[*next].second <= at) ++*next;
    return *next < pictures.size() && pictures[*next].first <= at;
}

constexpr uint64_t kIconOutputFactor = 8, kIconOutputSlack = 1 << 20;

// One image of an icon or ICNS file found raw, written beside it: the
// file's name and path with `suffix` in place of their extension, its own
// format and size. False when it could not be written.
bool put_split_image(const ProgramText& path, const PictureEntry& entry, const std::string& suffix, const char* format,
                     uint32_t width, uint32_t height, const os::Piece& piece) {
    PictureEntry split = entry;
    split.name = entry.name.substr(0, entry.name.rfind('.')) + suffix;
    split.format = format;
    split.width = width;
    split.height = height;
    return put_picture(ProgramText(path.bytes.substr(0, path.bytes.rfind('.')) + suffix), split, &piece, 1, true);
}

// An icon or cursor file found raw, with the images the run's choice keeps
// (its directory rewritten, the images' bytes as they are), and with
// --split-icons each kept image beside it as <name>_<w>x<h>[_<bits>bit].png
// or .bmp (icon_images.h). False when no image has the size asked for.
bool put_icon(Format format, const ProgramText& path, PictureEntry entry, const uint8_t* bytes, size_t length,
              int32_t* not_written) {
    const picx::pictures::IconChoice& choice = current_run().options().icons;
    const std::vector<picx::pictures::IconFileImage> files = picx::pictures::icon_file_images(bytes, length);
    std::vector<picx::pictures::IconImage> images;
    for (const picx::pictures::IconFileImage& f : files) images.push_back(f.image);
    const std::vector<size_t> chosen = picx::pictures::chosen_icon_images(images, choice);
    if (chosen.empty()) return false;
    // Entries can name one image over and over: what a rewritten icon and its
    // split images add up to stays within a few times the icon's own bytes.
    uint64_t budget = kIconOutputFactor * length + kIconOutputSlack, total = 0;
    for (const size_t i : chosen) total += images[i].size + 16;
    if (total > budget) {
        say_problem(entry.name + ": its images would take more than " + std::to_string(kIconOutputFactor) +
                    " times the icon's bytes; not written");
        return true;
    }
    budget -= total;
    const std::vector<uint8_t> head = picx::pictures::icon_file_directory(format == Format::kCur ? 2 : 1, files, chosen);
    std::vector<os::Piece> pieces{os::Piece{head.data(), head.size()}};
    entry.width = entry.height = 0;
    for (const size_t i : chosen) {
        pieces.push_back(os::Piece{images[i].data, images[i].size});
        if (uint64_t(images[i].width) * images[i].height > uint64_t(entry.width) * entry.height) {
            entry.width = images[i].width;
            entry.height = images[i].height;
        }
    }
    if (!put_picture(path, entry, pieces.data(), pieces.size(), true)) ++*not_written;
    if (!choice.split) return true;
    std::vector<uint8_t> bmp;
    for (const size_t i : chosen) {
        const picx::pictures::IconImage& image = images[i];
        const std::string suffix = picx::pictures::split_suffix(images, i) + (image.png ? ".png" : ".bmp");
        os::Piece piece{image.data, image.size};
        if (!image.png) {
            std::string why;
            if (!picx::pictures::split_bitmap(image, &bmp, &why)) {
                say_problem(entry.name + picx::format_message(": image %ux%u: ", image.width, image.height) + why +
                            "; not split");
                continue;
            }
            piece = os::Piece{bmp.data(), bmp.size()};
        }
        if (piece.size > budget) {
            say_problem(entry.name + ": its images would take more than " + std::to_string(kIconOutputFactor) +
                        " times the icon's bytes; the rest not split");
            break;
        }
        budget -= piece.size;
        if (!put_split_image(path, entry, suffix, image.png ? "png" : "bmp", image.width, image.height, piece)) {
            ++*not_written;
        }
    }
    return true;
}

// With --split-icons, each image of an ICNS file found raw beside it:
// <name>_<w>x<h>[_<type>].png, .jp2 or .bmp (icon_images.h).
void split_icns(const ProgramText& path, const PictureEntry& entry, const uint8_t* bytes, size_t length,
                int32_t* not_written) {
    const std::vector<picx::pictures::IcnsImage> images = picx::pictures::icns_images(bytes, length);
    std::vector<uint8_t> bmp;
    for (size_t i = 0; i < images.size(); ++i) {
        const picx::pictures::IcnsImage& image = images[i];
        const std::string suffix = picx::pictures::icns_split_suffix(images, i) + "." + image.extension;
        os::Piece piece{image.data, image.size};
        if (std::strcmp(image.extension, "bmp") == 0) {
            std::string why;
            if (!picx::pictures::icns_bitmap(bytes, length, image, &bmp, &why)) {
                say_problem(entry.name + ": image " + std::string(image.type, 4) + ": " + why + "; not split");
                continue;
            }
            piece = os::Piece{bmp.data(), bmp.size()};
        }
        if (!put_split_image(path, entry, suffix, image.extension, image.width, image.height, piece)) ++*not_written;
    }
}

int32_t run_pass(Format format, const ProgramText& folder, const uint8_t* bytes, size_t size, Taken* taken) {
    Run& run = current_run();
    MarkIndex& marks = run.marks();
    picx::pictures::WalkBound& work = run.walk_bound();
    const picx::pictures::FormatInfo& info = picx::pictures::format_info(format);
    if (work.spent()) return 0;
    int32_t not_written = 0;
    uint32_t without_size = 0;  // icons --icon-size left out
    size_t picture_end = 0;
    size_t next_outer[picx::pictures::kFormatCount] = {};
    bool keeps = false;  // whether a later row is part of this one's pictures
    for (const Format later : picx::pictures::kFormats) keeps = keeps || (picx::pictures::format_info(later).part_of & picx::pictures::format_bit(format)) != 0;
    MarkWalk walk;
    // The walk gives no mark closer than mark_offset to the file's start:
    // it would start before the file, and cuts no piece.
    while (marks.walk(format, &walk)) {
        const size_t mark = walk.at;
        if (pass_stops_at(run, mark)) break;
        const size_t at = mark - info.mark_offset;
        if (at < picture_end) continue;
        // Most rows are part of none: millions of marks never loop here.
        bool part = false;
        for (uint32_t outer = info.part_of; outer != 0 && !part; outer &= outer - 1) {
            const size_t k = size_t(__builtin_ctz(outer));
            part = inside_taken(taken[k], &next_outer[k], at);
        }
        if (part) continue;
        // A picture of a format this one yields to (an MPO, for JPEG) is
        // that pass's: nothing written here, and its marks inside start none.
        if (const size_t yielded = info.yields_to == 0 ? 0 : picx::pictures::yielded_length(format, bytes, size, at, &work)) {
            picture_end = at + yielded;
            continue;
        }
        const size_t length = picx::pictures::picture_length(format, bytes, size, at, &work);
        if (length == 0) {
            if (work.spent()) {
                say_bound_spent(format, at, bytes, size);
                break;
            }
            continue;
        }
        if (stop_requested()) break;
        picture_end = at + length;
        if (keeps) taken[size_t(format)].emplace_back(at, picture_end);
        PictureEntry entry;
        entry.name = picture_file_name(info.kind, static_cast<int64_t>(walk.piece));
        entry.offset = static_cast<int64_t>(at);
        entry.format = info.name;
        const picx::pictures::PictureSize picture_size = picx::pictures::picture_size(format, bytes + at, length);
        entry.width = picture_size.width;
        entry.height = picture_size.height;
        const ProgramText path(folder.bytes + "\\" + entry.name);
        if ((format == Format::kIco || format == Format::kCur) && (run.options().icons.filters() || run.options().icons.split)) {
            if (!put_icon(format, path, entry, bytes + at, length, &not_written)) ++without_size;
            continue;
        }
        const os::Piece piece_bytes{bytes + at, length};
        if (!put_picture(path, entry, &piece_bytes, 1, true)) ++not_written;
        if (format == Format::kIcns && run.options().icons.split) split_icns(path, entry, bytes + at, length, &not_written);
    }
    if (without_size != 0) {
        say_problem(picx::format_message("--icon-size %u: %u %s %s with no %ux%u image not written", run.options().icons.size,
                                         without_size, info.name, without_size == 1 ? "picture" : "pictures",
                                         run.options().icons.size, run.options().icons.size));
    }
    return not_written;
}

// A type or name as a listing shows it: the number, or the name with control
// characters made '?' so that a table cannot be garbled by one.
std::string shown_id(const picx::peres::ResourceId& id) {
    if (!id.named) return std::to_string(id.number);
    std::string text = id.name;
    for (char& c : text) {
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

// Writes each resource picture as peres makes it: its head (a directory or a
// file header made for it) and its body (stretches of the run's view) in one
// gathered write, so that no image is ever copied. Problem lines go to the
// host as they are met.
class ResourceWriter final : public picx::peres::ResourcePictureSink {
public:
    explicit ResourceWriter(const ProgramText& folder) : folder_(folder) {}

    void picture(const picx::peres::ResourcePicture& p) override {
        if (stop_requested()) return;
        // A resource file's picture of a name written already (the file's
        // own, or the .mun's before a .mui's) is left out: the first stays.
        if (!written_.insert(p.file_name).second && !from.empty()) return;
        if (from.empty()) report_progress(p.file_offset);
        PictureEntry entry;
        entry.name = p.file_name;
        entry.offset = static_cast<int64_t>(p.file_offset);
        entry.format = p.format;
        entry.width = p.width;
        entry.height = p.height;
        entry.resource_type = shown_id(p.type);
        entry.resource_name = shown_id(p.name);
        entry.resource_language = picx::format_message("%04x", p.language);
        entry.from = from;
        pieces_.clear();
        if (!p.head.empty()) pieces_.push_back(os::Piece{p.head.data(), p.head.size()});
        for (const picx::ByteView& stretch : p.body) pieces_.push_back(os::Piece{stretch.data, stretch.size});
        // A picture made of the file's stretches (and a head of its own) must
        // not name itself once the file changed under it.
        if (!put_picture(ProgramText(folder_.bytes + "\\" + p.file_name), entry, pieces_.data(), pieces_.size(), from.empty())) {
            ++not_written;
        }
    }

    void problem(const std::string& line) override {
        current_run().tell_problem(from.empty() ? line : from + ": " + line);
    }

    int32_t not_written = 0;
    std::string from;  // the resource file being read (UTF-8), or empty for the file's own table

private:
    const ProgramText& folder_;
    std::set<std::string> written_;  // the names of the pictures made so far
    std::vector<os::Piece> pieces_;  // reused from picture to picture
};

// The pictures of the resource files the system loads for the run's file, a
// stub (platform/runtime/resource_files.h), into the writer's folder, named
// as the file's own; when a stub with no pictures of its own has no .mun,
// one line says where they would be. Each file's walks count against a
// bound of its own, made as the run's is for its content. NOTE: a .mun is
// read whole into memory (imageres.dll.mun is some 100 MB), as a file is
// when no view can be made of it; one that the address space could not
// hold twice over now is said and left out.
void read_resource_files(const picx::peres::ResourceTable& own, ResourceWriter& writer) {
    Run& run = current_run();
    const StubResourceFiles files = find_stub_resource_files(run.content_path());
    if (!files.mun_found && picx::peres::has_mui_configuration(own) && !picx::peres::has_own_pictures(own)) {
        say_problem("its icons are in SystemResources\\" + text::utf8(ProgramText(files.mun_name)) + ", which is not there");
    }
    for (const ProgramText& path : files.found) {
        if (stop_requested()) return;
        std::vector<uint8_t> bytes;
        os::Failure why;
        const std::string shown = text::utf8(path);
        if (!os::read_whole_file(path, std::min<uint64_t>(kLargestByteSet, os::largest_room(2)), &bytes, &why)) {
            say_problem("cannot read " + shown + ": " + why.text);
            continue;
        }
        const picx::ByteView view(bytes.data(), bytes.size());
        if (!picx::peres::is_pe_image(view)) continue;
        picx::pictures::WalkBound work;
        work.limit = Run::kWalkStepsPerByte * uint64_t(bytes.size()) + Run::kWalkSlack;
        auto table = picx::peres::read_resource_table(view, &work);
        if (!table) {
            say_problem(shown + ": " + table.error() + "; no resource table read");
            continue;
        }
        writer.from = shown;
        picx::peres::make_resource_pictures(table.value(), writer, &work, run.options().icons);
        writer.from.clear();
    }
}

}  // namespace

// True when the host chose the kind (picx::PictureKind) for this run; the
// program asks before each of its passes, and the run then reports progress
// for that kind.
CommandResult command_PictureKindChosen(const CommandArgs& args) {
    const int32_t kind = args.int32(0);
    const bool chosen = kind >= 0 && kind < picx::kPictureKindCount && current_run().chosen(kind);
    if (chosen) begin_kind(kind);
    CommandResult r;
    r.eax = chosen ? 1 : 0;
    return r;
}

// The length of the picture of the kind (a format's picx::PictureKind)
// that starts at the position (from 1) of the byte set, by the
// format's rule; 0 when none starts there. The program's passes ask at each
// of their marks. The walk counts against the run's bound, as the runtime's
// passes do: once it is spent, the pass that spent it says so, and every
// later question is answered 0 at once.
CommandResult command_PictureLength(const CommandArgs& args) {
    const int32_t kind = args.int32(0);
    uint32_t length;
    const uint8_t* bytes = args.bytes(1, &length);
    const int64_t position = args.int32(2);
    Format format;
    if (!picx::pictures::format_of_kind(kind, &format) || position < 1 || position > int64_t(length)) return number(0);
    picx::pictures::WalkBound& work = current_run().walk_bound();
    if (work.spent()) return number(0);
    const size_t at = size_t(position - 1);
    const size_t found = picx::pictures::picture_length(format, bytes, length, at, &work);
    if (found == 0 && work.spent()) say_bound_spent(format, at, bytes, length);
    // FindBytes asks the host whether to stop only now and then: a picture
    // the program would write is asked for here, so that none is written
    // once a stop was asked for.
    if (found != 0 && stop_requested()) return number(0);
    return number(static_cast<int32_t>(found));
}

// The path of the picture of the kind behind the piece's mark in the folder
// (T folder, I kind, I piece): the folder, a separator and
// picture_file_name's name, the one naming of every pass's pictures; the
// empty text for a kind that is no format.
CommandResult command_PicturePath(const CommandArgs& args) {
    const std::string name = picture_file_name(args.int32(1), args.int32(2));
    CommandResult r;
    r.eax = new_text(name.empty() ? std::string() : std::string(args.text(0)) + "\\" + name);
    return r;
}

// The passes of the formats beyond PNG and BMP that the host chose, in their
// order (GIF, JPEG, ICO, CUR, WebP, ANI, ICNS, JP2, J2K, HEIF, AVIF, JPEG XL,
// TIFF, MPO, PSD, EMF, WMF, SVG), into the folder; the number
// of pictures not written, or -1 when the file cannot be read.
CommandResult command_ExtractFormats(const CommandArgs& args) {
    const ProgramText file(args.text(0)), folder(args.text(1));
    Run& run = current_run();
    bool any = false;
    constexpr int32_t kLastFormat = int32_t(picx::pictures::kFormatCount) - 1;
    for (int32_t kind = picx::kPictureGif; kind <= kLastFormat; ++kind) any = any || run.chosen(kind);
    if (!any) return number(0);
    size_t size = 0;
    const uint8_t* bytes = content_for(file, &size);
    if (bytes == nullptr) return number(-1);
    int32_t not_written = 0;
    Taken taken[picx::pictures::kFormatCount];
    for (int32_t kind = picx::kPictureGif; kind <= kLastFormat && !stop_requested(); ++kind) {
        if (!run.chosen(kind)) continue;
        begin_kind(kind);
        not_written += run_pass(picx::pictures::format_info(picx::pictures::kFormats[kind]).format, folder, bytes, size, taken);
    }
    return number(not_written);
}

// The icons, cursors, bitmaps and whole pictures of the file's resource table
// when it is a PE or NE image (a file that is none costs one look at its first
// bytes and says nothing), into the folder: the number of pictures not
// written, or -1 when the file cannot be read. Damage in the table costs what
// is damaged; the host is told each problem line. The table's walk and the
// making of its pictures count against the run's bound of walks, as the
// passes do, and stop with one line when it is spent.
CommandResult command_ExtractResources(const CommandArgs& args) {
    const ProgramText file(args.text(0)), folder(args.text(1));
    Run& run = current_run();
    if (!run.chosen(picx::kPictureResources)) return number(0);
    size_t size = 0;
    const uint8_t* bytes = content_for(file, &size);
    if (bytes == nullptr) return number(-1);
    if (stop_requested()) return number(0);
    begin_kind(picx::kPictureResources);
    const picx::ByteView view(bytes, size);
    if (!picx::peres::has_resource_table(view)) return number(0);
    picx::pictures::WalkBound& work = run.walk_bound();
    if (work.spent()) return number(0);  // the pass that spent it said so, naming this step
    auto table = picx::peres::read_image_resources(view, &work);
    if (!table) {
        say_problem(table.error() + "; no resource table read");
        return number(0);
    }
    ResourceWriter writer(folder);
    picx::peres::make_resource_pictures(table.value(), writer, &work, run.options().icons);
    // A member has no folder of its own on the disk to hold resource files.
    if (picx::peres::follows_resource_files(table.value()) && run.member_depth() == 0) {
        read_resource_files(table.value(), writer);
    }
    return number(writer.not_written);
}

// One run of the program's step list for the file into the folder: the
// image routine ImageEntry registered as kRoutineExtractFile, and then the
// container step (container_step.h). Its result:
// the number of pictures not written, or -1 when the file cannot be read.
// When the host's inputs make a batch (batch.h), the run is the batch's
// instead, each file into a folder of its own inside this one, and the file
// the program names is only what its window shows of them.
CommandResult command_RunExtraction(const CommandArgs& args) {
    if (is_batch(current_run().options())) return number(run_batch(ProgramText(args.text(1))));
    // Nothing after the one file looks at its pictures' hashes.
    current_run().duplicates.hash_on_demand();
    return number(extract_whole_file(ProgramText(args.text(0)), ProgramText(args.text(1))));
}

}  // namespace rtlib
