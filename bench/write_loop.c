/* write_loop: the writing half of the benchmark's floor, and its check of
 * what picx wrote.
 *
 *   write_loop LIST FILE DIR
 *   write_loop --compare LIST FILE DIR
 *   write_loop --sources LIST DIR
 *
 * LIST holds "<name> <offset> <length>" lines (mark_scan --list); for each,
 * the stretch of FILE is read and written to DIR/<name> by the plainest loop
 * there is: create, write, close. Plain C, so that it builds for Linux and for
 * Windows alike (where it runs under Wine beside picx.exe). With an empty LIST
 * it measures starting the process and nothing else. With --compare it writes
 * nothing: each DIR/<name> must hold exactly its stretch of FILE, or it says
 * which does not and exits with 1.
 *
 * With --sources the pictures are those of many files, as picx writes a
 * folder's: LIST holds "<file> <name> <offset> <length>" lines (mark_scan
 * --list FILE FILE...), a file's lines together; each file is opened once,
 * its folder DIR/<the file's name> made before its first picture, and each
 * picture written to DIR/<the file's name>/<name> by the same loop. Paths
 * hold no spaces. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#define make_folder(path) _mkdir(path)
#else
#define make_folder(path) mkdir(path, 0777)
#endif

/* Whether the file at path holds exactly the `length` bytes of `expected`. */
static int holds(const char* path, const char* expected, size_t length, char** buffer, size_t* room) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 0;
    if (length + 1 > *room) {
        free(*buffer);
        *room = length + 1;
        *buffer = malloc(*room);
        if (*buffer == NULL) exit(1);
    }
    const size_t n = fread(*buffer, 1, length + 1, f); /* one byte more: the file must end there */
    fclose(f);
    return n == length && memcmp(*buffer, expected, length) == 0;
}

/* Reads the `length` bytes at `offset` of `in` into *buffer (grown as
 * needed); 0 where it cannot. */
static int read_stretch(FILE* in, unsigned long long offset, unsigned long long length, char** buffer, size_t* room) {
    if (length > *room) {
        free(*buffer);
        *room = (size_t)length;
        *buffer = malloc(*room);
        if (*buffer == NULL) return 0;
    }
    /* 64-bit seeks in steps a 32-bit long can take */
    rewind(in);
    for (unsigned long long left = offset; left > 0;) {
        const long step = left > 0x40000000ull ? 0x40000000L : (long)left;
        if (fseek(in, step, SEEK_CUR) != 0) return 0;
        left -= (unsigned long long)step;
    }
    return fread(*buffer, 1, (size_t)length, in) == (size_t)length;
}

/* Creates, writes and closes path with the `length` bytes of `bytes`. */
static int write_file(const char* path, const char* bytes, size_t length) {
    FILE* out = fopen(path, "wb"); /* its folder is fresh */
    if (out == NULL || fwrite(bytes, 1, length, out) != length || fclose(out) != 0) {
        fprintf(stderr, "write_loop: cannot write %s\n", path);
        return 0;
    }
    return 1;
}

/* --sources LIST DIR */
static int write_sources(const char* list_path, const char* dir) {
    FILE* list = fopen(list_path, "r");
    if (list == NULL) {
        fprintf(stderr, "write_loop: cannot open %s\n", list_path);
        return 1;
    }
    char source[4096], open_source[4096] = "", name[256], folder[8192], path[8192 + 256];
    unsigned long long offset, length;
    char* buffer = NULL;
    size_t room = 0;
    FILE* in = NULL;
    int written = 0;
    while (fscanf(list, "%4095s %255s %llu %llu", source, name, &offset, &length) == 4) {
        if (strcmp(source, open_source) != 0) {
            if (in != NULL) fclose(in);
            in = fopen(source, "rb");
            if (in == NULL) {
                fprintf(stderr, "write_loop: cannot open %s\n", source);
                return 1;
            }
            strcpy(open_source, source);
            const char* slash = strrchr(source, '/');
            snprintf(folder, sizeof folder, "%s/%s", dir, slash == NULL ? source : slash + 1);
            if (make_folder(folder) != 0) {
                fprintf(stderr, "write_loop: cannot make %s\n", folder);
                return 1;
            }
        }
        if (!read_stretch(in, offset, length, &buffer, &room)) return 1;
        snprintf(path, sizeof path, "%s/%s", folder, name);
        if (!write_file(path, buffer, (size_t)length)) return 1;
        ++written;
    }
    if (in != NULL) fclose(in);
    printf("%d\n", written);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--sources") == 0) return write_sources(argv[2], argv[3]);
    const int compare = argc == 5 && strcmp(argv[1], "--compare") == 0;
    if (compare) ++argv, --argc;
    if (argc != 4) {
        fprintf(stderr, "usage: write_loop [--compare] LIST FILE DIR\n       write_loop --sources LIST DIR\n");
        return 2;
    }
    FILE* list = fopen(argv[1], "r");
    FILE* in = fopen(argv[2], "rb");
    if (list == NULL || in == NULL) {
        fprintf(stderr, "write_loop: cannot open %s\n", list == NULL ? argv[1] : argv[2]);
        return 1;
    }
    char name[256], path[4096];
    unsigned long long offset, length;
    char* buffer = NULL;
    size_t room = 0;
    char* written_bytes = NULL; /* --compare: what the file at the path holds */
    size_t written_room = 0;
    int written = 0;
    while (fscanf(list, "%255s %llu %llu", name, &offset, &length) == 3) {
        if (!read_stretch(in, offset, length, &buffer, &room)) return 1;
        snprintf(path, sizeof path, "%s/%s", argv[3], name);
        if (compare) {
            if (!holds(path, buffer, (size_t)length, &written_bytes, &written_room)) {
                fprintf(stderr, "write_loop: %s is not the %llu bytes at offset %llu\n", path, length, offset);
                return 1;
            }
            ++written;
            continue;
        }
        if (!write_file(path, buffer, (size_t)length)) return 1;
        ++written;
    }
    printf("%d\n", written);
    return 0;
}
