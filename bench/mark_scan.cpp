// mark_scan: the scanning half of the benchmark's floor, and its list of what
// picx must write.
//
//   mark_scan [--formats LIST] FILE          one pass over FILE: the counts
//   mark_scan [--formats LIST] --list FILE   also one line per picture picx
//                                            must write: "<name> <offset>
//                                            <length>" (the counts go to
//                                            stderr then), in no set order
//   mark_scan [--formats LIST] [--list] FILE FILE...
//                                            each file in turn, as picx reads
//                                            a folder's files: opened, mapped,
//                                            scanned, unmapped, closed; the
//                                            counts are the files' sums, and a
//                                            list line starts with the file:
//                                            "<file> <name> <offset> <length>"
//
// LIST names formats, comma-separated ("png,bmp"); by default every one
// (png, bmp, gif, jpeg, ico, cur, webp, ani, icns). The file is mapped and
// read once, in 1 MiB windows; in each window every chosen format's marks are
// looked for (memchr for one byte of the mark, memcmp for the rest) while the
// window is in the cache, and the format's rule gives the length of the
// picture at a mark (0: none there). The rules are picx's own
// (platform/pictures, compiled in here for this machine), so the floor costs
// what the rules cost; how a file is cut at the marks is written here again:
//  - marks are counted as picx cuts a file at them: left to right, not
//    overlapping, each format on its own; the picture at the k-th mark of its
//    kind is piece k + 1, named Img_<k + 1>.<extension>;
//  - every format: a mark inside the picture taken last starts none of its
//    own (a JPEG's thumbnail is its photo's, a PNG in a PNG's chunk the
//    outer one's).
// The pictures of a resource table (picx's resource step) are not looked for.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pictures/picture_rules.h"

namespace {

using picx::pictures::Format;

constexpr uint64_t kWindow = 1 << 20;

// How a pass of the format cuts the file (see the top of the file).
enum class Cut { kEndsBeforeNextMark, kEveryMark, kSkipInsideLast };

struct Entry {
    Format format;
    Cut cut;
    size_t probe;  // the byte of the marks memchr looks for: one the format's marks share, rare in files
};

constexpr Entry kEntries[] = {
    {Format::kPng, Cut::kSkipInsideLast, 0},      // 0x89
    {Format::kBmp, Cut::kSkipInsideLast, 0},      // 'B'
    {Format::kGif, Cut::kSkipInsideLast, 0},      // 'G'
    {Format::kJpeg, Cut::kSkipInsideLast, 1},     // 0xD8
    {Format::kIco, Cut::kSkipInsideLast, 2},      // 0x01, not the zeros
    {Format::kCur, Cut::kSkipInsideLast, 2},      // 0x02
    {Format::kWebp, Cut::kSkipInsideLast, 0},     // 'R'
    {Format::kAni, Cut::kSkipInsideLast, 0},
    {Format::kIcns, Cut::kSkipInsideLast, 2},     // 'n'
};
constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

const uint8_t* g_file = nullptr;
uint64_t g_size = 0;
bool g_list = false;
const char* g_prefix = nullptr;  // with many files: the one a list line is of

// What the pass keeps of one format.
struct State {
    bool chosen = false;
    uint64_t from = 0;  // where the search for the next mark goes on
    uint64_t marks = 0, pictures = 0;
    bool pending = false;  // a PNG mark waiting for the next one, which bounds its picture
    uint64_t pending_at = 0;
    uint64_t picture_end = 0;  // the end of the picture taken last
};

void take(const Entry& e, State* s, uint64_t at, uint64_t limit, uint64_t k) {
    const size_t length = picx::pictures::picture_length(e.format, g_file, size_t(limit), size_t(at));
    if (length == 0) return;
    ++s->pictures;
    s->picture_end = at + length;
    if (g_list) {
        if (g_prefix != nullptr) std::printf("%s ", g_prefix);
        std::printf("Img_%" PRIu64 ".%s %" PRIu64 " %zu\n", k + 1, picx::pictures::format_info(e.format).extension, at,
                    length);
    }
}

// The length of the format's mark at `at`, or 0 for none there.
size_t mark_at(Format format, uint64_t at) {
    for (const picx::pictures::Mark& m : picx::pictures::format_marks(format)) {
        if (g_size - at >= m.size && std::memcmp(g_file + at, m.bytes, m.size) == 0) return m.size;
    }
    return 0;
}

// Every mark of the format that starts in [s->from, to).
void search(const Entry& e, State* s, uint64_t to) {
    const uint8_t probe = picx::pictures::format_marks(e.format).items[0].bytes[e.probe];
    while (s->from < to) {
        const uint64_t end = to + e.probe < g_size ? to + e.probe : g_size;
        if (s->from + e.probe >= end) {
            s->from = to;
            return;
        }
        const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(g_file + s->from + e.probe, probe, end - s->from - e.probe));
        if (hit == nullptr) {
            s->from = to;
            return;
        }
        const uint64_t at = uint64_t(hit - g_file) - e.probe;
        const size_t mark_size = mark_at(e.format, at);
        if (mark_size == 0) {
            s->from = at + 1;
            continue;
        }
        s->from = at + mark_size;
        ++s->marks;
        switch (e.cut) {
        case Cut::kEveryMark: take(e, s, at, g_size, s->marks); break;
        case Cut::kSkipInsideLast:
            if (at >= s->picture_end) take(e, s, at, g_size, s->marks);
            break;
        case Cut::kEndsBeforeNextMark:
            if (s->pending) take(e, s, s->pending_at, at, s->marks - 1);
            s->pending = true;
            s->pending_at = at;
            break;
        }
    }
}

bool choose(const char* names, State* states) {
    for (const char* at = names; *at != '\0';) {
        const size_t n = std::strcspn(at, ",");
        Format format;
        if (!picx::pictures::format_from_name(std::string(at, n), &format)) {
            std::fprintf(stderr, "mark_scan: no format \"%.*s\"; it knows", int(n), at);
            for (const Entry& e : kEntries) std::fprintf(stderr, " %s", picx::pictures::format_info(e.format).name);
            std::fputc('\n', stderr);
            return false;
        }
        for (size_t i = 0; i < kEntryCount; ++i) {
            if (kEntries[i].format == format) states[i].chosen = true;
        }
        at += n;
        if (*at == ',') ++at;
    }
    return true;
}

// One pass over the file at path; adds its marks and pictures to the totals.
bool scan_file(const char* path, const State* chosen, uint64_t* bytes, uint64_t* marks, uint64_t* pictures) {
    const int fd = ::open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "mark_scan: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    g_size = uint64_t(st.st_size);
    g_file = nullptr;
    if (g_size > 0) {
        void* mapped = ::mmap(nullptr, size_t(g_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            std::fprintf(stderr, "mark_scan: %s: %s\n", path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        g_file = static_cast<const uint8_t*>(mapped);
    }
    State states[kEntryCount];
    for (size_t i = 0; i < kEntryCount; ++i) states[i].chosen = chosen[i].chosen;
    for (uint64_t window = 0; window < g_size; window += kWindow) {
        const uint64_t to = g_size - window < kWindow ? g_size : window + kWindow;
        for (size_t i = 0; i < kEntryCount; ++i) {
            if (states[i].chosen) search(kEntries[i], &states[i], to);
        }
    }
    for (size_t i = 0; i < kEntryCount; ++i) {
        State* s = &states[i];
        if (!s->chosen) continue;
        if (s->pending) take(kEntries[i], s, s->pending_at, g_size, s->marks);
        marks[i] += s->marks;
        pictures[i] += s->pictures;
    }
    *bytes += g_size;
    if (g_file != nullptr) ::munmap(const_cast<uint8_t*>(g_file), size_t(g_size));
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> paths;
    const char* formats = nullptr;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            g_list = true;
        } else if (std::strcmp(argv[i], "--formats") == 0 && i + 1 < argc) {
            formats = argv[++i];
        } else if (argv[i][0] != '-') {
            paths.push_back(argv[i]);
        } else {
            usage = true;
        }
    }
    State states[kEntryCount];
    for (State& s : states) s.chosen = formats == nullptr;
    if (usage || paths.empty() || (formats != nullptr && !choose(formats, states))) {
        std::fputs("usage: mark_scan [--formats LIST] [--list] FILE...\n", stderr);
        return 2;
    }
    uint64_t bytes = 0, marks[kEntryCount] = {}, pictures[kEntryCount] = {};
    for (const char* path : paths) {
        if (paths.size() > 1) g_prefix = path;
        if (!scan_file(path, states, &bytes, marks, pictures)) return 1;
    }
    std::FILE* counts = g_list ? stderr : stdout;
    std::fprintf(counts, "bytes %" PRIu64, bytes);
    for (size_t i = 0; i < kEntryCount; ++i) {
        if (!states[i].chosen) continue;
        const char* name = picx::pictures::format_info(kEntries[i].format).name;
        std::fprintf(counts, " %s_marks %" PRIu64 " %s %" PRIu64, name, marks[i], name, pictures[i]);
    }
    std::fputc('\n', counts);
    return 0;
}
