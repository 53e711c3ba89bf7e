// The console host's record of a run; see recording.h.
#include "platform/runtime/recording.h"

#include <cstring>
#include <memory>

#include "format/value_model.h"
#include "platform/runtime/byte_search.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"

namespace rtlib {

namespace {

// Keeps one process-wide recording and passes the file commands through it. With no recording the
// two acting hooks just return what `act` returns; with one they also fill in the folder or the
// picture list. When offsets are wanted, recorded_read remembers the content block, recorded_write
// searches it, and the free observer drops it.
std::unique_ptr<Recording> g_recording;

// The content of the last ReadFileBytes while it lives, and where the search
// for the next picture's bytes starts.
struct Content {
    const uint8_t* block = nullptr;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t search_from = 0;
};
Content g_content;

// Called with freed blocks while offsets are located: without this reset, later searches would
// read memory already given back.
void forget_content(const void* block) {
    if (block == g_content.block) g_content = Content();
}

// find_pattern answers `rest` for no match, which leaves search_from where it was. With
// search_from 10 in 100 bytes, a match at 5 of the remaining 90 gives offset 15, and the next
// search starts at 16, so a picture lying inside this one can still be found.
int64_t offset_in_content(const uint8_t* bytes, size_t length) {
    if (g_content.bytes == nullptr || length == 0 || g_content.search_from >= g_content.length) return -1;
    const size_t rest = g_content.length - g_content.search_from;
    const size_t at = find_pattern(g_content.bytes + g_content.search_from, rest, bytes, length);
    if (at == rest) return -1;
    const size_t offset = g_content.search_from + at;
    g_content.search_from = offset + 1;
    return static_cast<int64_t>(offset);
}

}  // namespace

void start_recording(bool write_files, bool locate_offsets) {
    g_recording = std::make_unique<Recording>();
    g_recording->write_files = write_files;
    g_recording->locate_offsets = locate_offsets;
    g_content = Content();
    set_free_observer(locate_offsets ? &forget_content : nullptr);
}

void stop_recording() {
    g_recording.reset();
    g_content = Content();
    set_free_observer(nullptr);
}

Recording* recording() { return g_recording.get(); }

bool recorded_make_directory(const char* path, const std::function<bool()>& act) {
    if (g_recording == nullptr) return act();
    g_recording->folder = path;
    return g_recording->write_files ? act() : true;
}

bool recorded_write(const char* path, const uint8_t* bytes, size_t length, const std::function<bool()>& act) {
    if (g_recording == nullptr) return act();
    // A failed write leaves no entry, so `pictures` lists only what reached the disk; when only
    // recording, `act` is never called.
    if (g_recording->write_files && !act()) return false;
    PictureEntry entry;
    const char* name = std::strrchr(path, '\\');
    entry.name = name != nullptr ? name + 1 : path;
    entry.length = length;
    if (g_recording->locate_offsets) entry.offset = offset_in_content(bytes, length);
    read_picture_header(bytes, length, &entry);
    if (g_recording->write_files) entry.path = path;
    g_recording->pictures.push_back(std::move(entry));
    return true;
}

void recorded_read(const char* path, const uint8_t* block) {
    if (g_recording == nullptr) return;
    if (block == nullptr) {
        g_recording->unreadable = path;
        return;
    }
    g_recording->file_read = true;
    if (!g_recording->locate_offsets) return;
    const int32_t length = byte_set_length(block);
    g_content.block = block;
    g_content.bytes = block + picx::kByteSetHeader;
    // A length of zero or below becomes 0, and offset_in_content then answers -1 for every
    // picture.
    g_content.length = length > 0 ? size_t(length) : 0;
    g_content.search_from = 0;
}

}  // namespace rtlib
