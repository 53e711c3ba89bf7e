// The console host's --resources; see console_resources.h.
#include "platform/hosts/console_resources.h"

#include "platform/peres/resource_pictures.h"
#include "platform/runtime/commands.h"
#include "platform/system/os.h"

namespace rtlib {

namespace {

void* into_vector(size_t size, void* context) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->resize(size);
    return bytes->data();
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

// The pictures with their problems, as the loop below writes them; the
// pictures' bodies stay views of the file's bytes.
struct CollectedPictures : picx::peres::ResourcePictureSink {
    std::vector<picx::peres::ResourcePicture> pictures;
    std::vector<std::string> problems;

    void picture(const picx::peres::ResourcePicture& p) override { pictures.push_back(p); }
    void problem(const std::string& line) override { problems.push_back(line); }
};

}  // namespace

ResourceOutcome add_resource_pictures(const std::string& file, const std::string& folder, std::vector<PictureEntry>* entries) {
    ResourceOutcome outcome;
    const std::string shown_file = os::console_text(file);
    std::vector<uint8_t> bytes;
    size_t size = 0;
    if (!os::read_file(file, kLargestByteSet, into_vector, &bytes, &size)) {
        os::write_error("picx: cannot read " + shown_file + " for its resource table\n");
        outcome.failed = true;
        return outcome;
    }
    const picx::ByteView view(bytes.data(), size);
    if (!picx::peres::is_pe_image(view)) {
        os::write_error("picx: " + shown_file + " is not a PE image: no resource table to read\n");
        return outcome;
    }
    auto table = picx::peres::read_resource_table(view);
    if (!table) {
        os::write_error("picx: " + shown_file + ": " + table.error() + "; no resource table read\n");
        return outcome;
    }
    CollectedPictures pictures;
    picx::peres::make_resource_pictures(table.value(), pictures);
    for (const std::string& problem : pictures.problems) os::write_error("picx: " + shown_file + ": " + problem + "\n");
    // The run's folder, held as the passes held it: opened without following
    // a link, each picture linked into it only once it is whole.
    os::Folder held = os::kNoFolder;
    if (!folder.empty() && !pictures.pictures.empty()) {
        os::FolderOrigin origin;
        held = os::make_folder(folder, &origin);
        if (held == os::kNoFolder) {
            os::write_error("picx: cannot write into " + os::console_text(folder) + ": it is no longer a folder of this run\n");
            outcome.failed = true;
            return outcome;
        }
    }
    for (const picx::peres::ResourcePicture& p : pictures.pictures) {
        PictureEntry e;
        e.name = p.file_name;
        e.offset = static_cast<int64_t>(p.file_offset);
        e.length = p.size();
        e.format = p.format;
        e.width = p.width;
        e.height = p.height;
        e.resource_type = shown_id(p.type);
        e.resource_name = shown_id(p.name);
        e.resource_language = picx::format_message("%04x", p.language);
        if (!folder.empty()) {
            const std::string path = folder + "\\" + p.file_name;
            // NOTE: joined here, so one picture is held whole while written.
            std::vector<uint8_t> joined(p.head);
            for (const picx::ByteView& b : p.body) joined.insert(joined.end(), b.data, b.data + b.size);
            if (!os::write_new_file_in(held, folder, p.file_name, joined.data(), joined.size())) {
                os::write_error("picx: cannot write " + os::console_text(path) + "\n");
                outcome.failed = true;
                continue;
            }
            e.path = path;
        }
        ++outcome.pictures;
        outcome.bytes += e.length;
        entries->push_back(std::move(e));
    }
    os::close_folder(held);
    return outcome;
}

}  // namespace rtlib
