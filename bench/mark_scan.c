/* mark_scan: the scanning half of the benchmark's floor, and its list of what
 * picx must write.
 *
 *   mark_scan [--formats LIST] FILE          one pass over FILE: the counts
 *   mark_scan [--formats LIST] --list FILE   also one line per picture picx
 *                                            must write: "<name> <offset>
 *                                            <length>" (the counts go to
 *                                            stderr then), in no set order
 *
 * LIST names formats of kFormats, comma-separated ("png,bmp"); by default
 * every one. A format is one entry of kFormats: its mark, and a rule that
 * gives the length of the picture at a mark (0: none there). The file is
 * mapped and read once, in 1 MiB windows; in each window every chosen
 * format's marks are looked for (memchr for the mark's first byte, memcmp for
 * the rest) while the window is in the cache, and a rule reads what it needs
 * from the mapping. Marks are counted as picx cuts a file at them: left to
 * right, not overlapping, each format on its own. The pieces are numbered
 * from 1, so the picture at the k-th mark of its kind is piece k + 1 and is
 * named Img_<k + 1>.<extension>.
 *
 * The rules are written here again from what a picture is, not from picx's
 * code. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kWindow = 1 << 20 };

static uint32_t u16le(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32le(const unsigned char* p) { return u16le(p) | u16le(p + 2) << 16; }

/* --- the rules ----------------------------------------------------------------
 * A rule gets the bytes from a mark on, `room` of them: to the end of the
 * file, or, for a format whose pictures end before the next mark of their
 * kind, to that mark. It returns the picture's length, or 0. */

static const unsigned char kPngHead[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                           0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
static const unsigned char kPngTail[8] = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

/* PNG: the signature with the IHDR chunk's header, up to and including the
 * first IEND chunk (its name and fixed CRC) before the next signature. */
static uint64_t png_length(const unsigned char* p, uint64_t room) {
    const unsigned char* t = memmem(p + sizeof kPngHead, room - sizeof kPngHead, kPngTail, sizeof kPngTail);
    return t == NULL ? 0 : (uint64_t)(t - p) + sizeof kPngTail;
}

/* BMP: "BM" followed by a bitmap's headers (the info header size, the file
 * size within the file, the pixel offset, width, height, planes, bit count,
 * compression, and for uncompressed rows that they fit); as long as the file
 * header's size field says. */
static uint64_t bmp_length(const unsigned char* p, uint64_t room) {
    if (room < 18) return 0;
    const uint32_t info = u32le(p + 14);
    if (info != 12 && info != 16 && info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124)
        return 0;
    if (room < 14 + (uint64_t)info) return 0;
    const uint32_t file_size = u32le(p + 2), pixels = u32le(p + 10);
    if (file_size < 14 + info || file_size > room || pixels < 14 + info || pixels > file_size) return 0;
    uint64_t width, height;
    uint32_t planes, bits, compression = 0;
    if (info == 12) {
        width = u16le(p + 18), height = u16le(p + 20), planes = u16le(p + 22), bits = u16le(p + 24);
        if (width == 0 || height == 0 || planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return 0;
    } else {
        const int32_t w = (int32_t)u32le(p + 18), h = (int32_t)u32le(p + 22);
        planes = u16le(p + 26), bits = u16le(p + 28);
        if (w <= 0 || h == 0 || planes != 1) return 0;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 48 && bits != 64)
            return 0;
        if (info != 16) compression = u32le(p + 30);
        width = (uint64_t)w;
        height = h < 0 ? (uint64_t)0 - (uint64_t)(int64_t)h : (uint64_t)h;
    }
    int rows = 1;
    switch (compression) {
    case 0: break;
    case 1: if (bits != 8) return 0; rows = 0; break;
    case 2: if (bits != 4) return 0; rows = 0; break;
    case 3: case 6: if (bits != 16 && bits != 32) return 0; break;
    default: return 0;
    }
    /* In 64 bits: a row is below 2^38 bytes and the height at most 2^31. */
    if (rows) {
        const uint64_t row = (width * bits + 31) / 32 * 4;
        if (row > file_size - pixels || row * height > file_size - pixels) return 0;
    }
    return file_size;
}

/* --- the formats --------------------------------------------------------------- */

struct Format {
    const char* name;           /* as in --formats */
    const char* extension;      /* of the picture's file */
    const unsigned char* mark;  /* what every picture of the format starts with */
    size_t mark_size;
    int ends_before_next_mark;  /* a picture lies inside its piece: before the next mark of its kind */
    uint64_t (*length)(const unsigned char* p, uint64_t room);
};

static const struct Format kFormats[] = {
    {"png", "png", kPngHead, sizeof kPngHead, 1, png_length},
    {"bmp", "bmp", (const unsigned char*)"BM", 2, 0, bmp_length},
    /* The formats picx's passes are to take next go here, one entry each, in
     * the order of the passes: gif, jpeg, ico, cur, webp, ani, icns. An entry
     * is the format's name, its pictures' extension, its mark, whether a
     * picture must end before the next mark, and a rule as above (from the
     * picture's own headers, checked as picx checks them). A format with two
     * marks (GIF87a, GIF89a) needs the search below to take a list of marks. */
};
enum { kFormatCount = sizeof kFormats / sizeof kFormats[0] };

/* What the pass keeps of one format. */
struct State {
    int chosen;
    uint64_t from;      /* where the search for the next mark goes on */
    uint64_t marks, pictures;
    int pending;        /* a mark whose picture ends before the next mark: waiting for that */
    uint64_t pending_at;
};

static int list;
static const unsigned char* file;
static uint64_t file_size;

/* The picture, if any, at f's k-th mark, at `at` with `room` bytes. */
static void take(const struct Format* f, struct State* s, uint64_t at, uint64_t room, uint64_t k) {
    const uint64_t length = f->length(file + at, room);
    if (length == 0) return;
    ++s->pictures;
    if (list)
        printf("Img_%llu.%s %llu %llu\n", (unsigned long long)(k + 1), f->extension, (unsigned long long)at,
               (unsigned long long)length);
}

/* Every mark of f that starts in [s->from, to). */
static void search(const struct Format* f, struct State* s, uint64_t to) {
    const unsigned char first = f->mark[0];
    while (s->from < to) {
        const unsigned char* hit = memchr(file + s->from, first, (size_t)(to - s->from));
        if (hit == NULL) {
            s->from = to;
            return;
        }
        const uint64_t at = (uint64_t)(hit - file);
        if (file_size - at < f->mark_size || memcmp(hit + 1, f->mark + 1, f->mark_size - 1) != 0) {
            s->from = at + 1;
            continue;
        }
        s->from = at + f->mark_size;
        ++s->marks;
        if (!f->ends_before_next_mark) {
            take(f, s, at, file_size - at, s->marks);
            continue;
        }
        if (s->pending) take(f, s, s->pending_at, at - s->pending_at, s->marks - 1);
        s->pending = 1;
        s->pending_at = at;
    }
}

static int choose(const char* names, struct State* states) {
    for (const char* at = names; *at != '\0';) {
        const size_t n = strcspn(at, ",");
        int known = 0;
        for (int i = 0; i < kFormatCount; ++i) {
            if (strlen(kFormats[i].name) == n && strncmp(kFormats[i].name, at, n) == 0) states[i].chosen = known = 1;
        }
        if (!known) {
            fprintf(stderr, "mark_scan: no format \"%.*s\"; it knows", (int)n, at);
            for (int i = 0; i < kFormatCount; ++i) fprintf(stderr, " %s", kFormats[i].name);
            fputc('\n', stderr);
            return 0;
        }
        at += n;
        if (*at == ',') ++at;
    }
    return 1;
}

int main(int argc, char** argv) {
    const char* path = NULL;
    const char* formats = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--list") == 0) list = 1;
        else if (strcmp(argv[i], "--formats") == 0 && i + 1 < argc) formats = argv[++i];
        else if (argv[i][0] != '-' && path == NULL) path = argv[i];
        else path = NULL, i = argc;
    }
    struct State states[kFormatCount];
    memset(states, 0, sizeof states);
    for (int i = 0; i < kFormatCount; ++i) states[i].chosen = formats == NULL;
    if (path == NULL || (formats != NULL && !choose(formats, states))) {
        fputs("usage: mark_scan [--formats LIST] [--list] FILE\n", stderr);
        return 2;
    }
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "mark_scan: %s: %s\n", path, strerror(errno));
        return 1;
    }
    file_size = (uint64_t)st.st_size;
    if (file_size > (uint64_t)SIZE_MAX) {
        fprintf(stderr, "mark_scan: %s is too large to map here\n", path);
        return 1;
    }
    if (file_size > 0) {
        void* mapped = mmap(NULL, (size_t)file_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            fprintf(stderr, "mark_scan: %s: %s\n", path, strerror(errno));
            return 1;
        }
        file = mapped;
    }
    for (uint64_t window = 0; window < file_size; window += kWindow) {
        const uint64_t to = file_size - window < kWindow ? file_size : window + kWindow;
        for (int i = 0; i < kFormatCount; ++i) {
            if (states[i].chosen) search(&kFormats[i], &states[i], to);
        }
    }
    FILE* counts = list ? stderr : stdout;
    fprintf(counts, "bytes %llu", (unsigned long long)file_size);
    for (int i = 0; i < kFormatCount; ++i) {
        struct State* s = &states[i];
        if (!s->chosen) continue;
        if (s->pending) take(&kFormats[i], s, s->pending_at, file_size - s->pending_at, s->marks);
        fprintf(counts, " %s_marks %llu %s %llu", kFormats[i].name, (unsigned long long)s->marks, kFormats[i].name,
                (unsigned long long)s->pictures);
    }
    fputc('\n', counts);
    close(fd);
    return 0;
}
