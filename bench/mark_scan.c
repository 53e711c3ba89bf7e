/* mark_scan: the benchmark's baseline and its check of picx's output.
 *
 *   mark_scan FILE            one pass over FILE: prints the counts
 *   mark_scan --list FILE     also one line per picture picx must write:
 *                             "<name> <offset> <length>" (the counts go to
 *                             stderr then); within each 1 MiB window PNGs
 *                             come before BMPs
 *
 * It reads the file once, in 1 MiB windows, and in each window looks for both
 * marks with memchr and memcmp while the window is in the cache: the PNG head
 * mark (and, only after one, the tail mark), and "BM" with the headers picx
 * tests. Its counts are what picx must find: a PNG for each head mark
 * followed by a tail mark before the next head mark, a BMP for each "BM"
 * followed by a bitmap's headers (written here again from the rule, not from
 * picx's code: the info header size, the file size within the file, the
 * pixel offset, width, height, planes, bit count, compression, and for
 * uncompressed rows that they fit). Names follow picx's numbering: a picture
 * after the k-th mark of its kind is piece k + 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kWindow = 1 << 20, kReach = 160 }; /* kReach: bytes a match may look past its start */

static const unsigned char kHead[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
static const unsigned char kTail[8] = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct Counts {
    uint64_t heads, pngs, bms, bmps;
    int open;             /* a head mark seen, its tail not yet */
    uint64_t open_at;     /* where that head mark is */
    uint64_t open_piece;  /* and its piece number */
};

static int list;

static uint32_t u16le(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32le(const unsigned char* p) { return u16le(p) | u16le(p + 2) << 16; }

/* Whether the bytes at p, `room` of them to the end of the file, begin a
 * bitmap file that picx takes; its size then goes to *size. */
static int bitmap_at(const unsigned char* p, uint64_t room, uint32_t* size) {
    if (room < 18) return 0;
    const uint32_t info = u32le(p + 14);
    if (info != 12 && info != 16 && info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124)
        return 0;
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
    *size = file_size;
    return 1;
}

/* Positions [from, to) of the window at file offset `base`; the window holds
 * at least kReach bytes past `to` unless the file ends sooner. */
static void scan(const unsigned char* w, size_t from, size_t to, size_t valid, uint64_t base, uint64_t file_size,
                 struct Counts* c) {
    /* PNG: head marks in order; while one is open, its tail before the next. */
    size_t at = from;
    while (at < to) {
        size_t head = to; /* the next head mark, or `to` */
        for (const unsigned char* h = memchr(w + at, kHead[0], to - at); h != NULL;) {
            const size_t p = (size_t)(h - w);
            if (valid - p >= sizeof kHead && memcmp(h, kHead, sizeof kHead) == 0) {
                head = p;
                break;
            }
            h = p + 1 < to ? memchr(h + 1, kHead[0], to - (p + 1)) : NULL;
        }
        if (c->open) {
            /* The tail may start anywhere before the next head; it ends at
             * most kReach bytes past `to`. */
            const size_t end = head < to ? head + sizeof kTail - 1 : valid;
            const unsigned char* t = memmem(w + at, end > at ? end - at : 0, kTail, sizeof kTail);
            if (t != NULL && (size_t)(t - w) < (head < to ? head : to)) {
                ++c->pngs;
                c->open = 0;
                if (list) {
                    const uint64_t end_offset = base + (uint64_t)(t - w) + sizeof kTail;
                    printf("Img_%llu.png %llu %llu\n", (unsigned long long)c->open_piece, (unsigned long long)c->open_at,
                           (unsigned long long)(end_offset - c->open_at));
                }
            }
        }
        if (head == to) break;
        ++c->heads;
        c->open = 1;
        c->open_at = base + head;
        c->open_piece = c->heads + 1;
        at = head + sizeof kHead;
    }

    /* BMP: every "BM" counts as a mark; a header that passes is a picture. */
    const unsigned char* b = w + from;
    while ((b = memchr(b, 'B', to - (size_t)(b - w))) != NULL) {
        const size_t p = (size_t)(b - w);
        ++b;
        if (valid - p < 2 || w[p + 1] != 'M') continue;
        ++c->bms;
        const uint64_t offset = base + p;
        uint32_t size;
        if (bitmap_at(w + p, file_size - offset, &size)) {
            ++c->bmps;
            if (list) printf("Img_%llu.bmp %llu %u\n", (unsigned long long)(c->bms + 1), (unsigned long long)offset, size);
        }
        if (b >= w + to) break;
    }
}

int main(int argc, char** argv) {
    const char* path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--list") == 0) list = 1;
        else path = argv[i];
    }
    if (path == NULL) {
        fputs("usage: mark_scan [--list] FILE\n", stderr);
        return 2;
    }
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "mark_scan: %s: %s\n", path, strerror(errno));
        return 1;
    }
    unsigned char* w = malloc(kWindow + kReach);
    if (w == NULL) return 1;
    struct Counts c = {0};
    const uint64_t file_size = (uint64_t)st.st_size;
    uint64_t base = 0;  /* file offset of w[0] */
    size_t valid = 0;   /* bytes in the window */
    int at_end = 0;
    while (!at_end) {
        while (valid < kWindow + kReach) {
            const ssize_t n = read(fd, w + valid, kWindow + kReach - valid);
            if (n < 0) {
                fprintf(stderr, "mark_scan: %s: %s\n", path, strerror(errno));
                return 1;
            }
            if (n == 0) {
                at_end = 1;
                break;
            }
            valid += (size_t)n;
        }
        /* Positions before `to` have kReach bytes behind them, or the file ends. */
        const size_t to = at_end ? valid : valid - kReach;
        scan(w, 0, to, valid, base, file_size, &c);
        memmove(w, w + to, valid - to);
        base += to;
        valid -= to;
    }
    fprintf(list ? stderr : stdout, "bytes %llu png_heads %llu pngs %llu bm %llu bmps %llu\n",
            (unsigned long long)file_size, (unsigned long long)c.heads, (unsigned long long)c.pngs,
            (unsigned long long)c.bms, (unsigned long long)c.bmps);
    free(w);
    close(fd);
    return 0;
}
