/* write_loop: the writing half of the benchmark's floor.
 *
 *   write_loop LIST FILE DIR
 *
 * LIST holds "<name> <offset> <length>" lines (mark_scan --list); for each,
 * the stretch of FILE is read and written to DIR/<name> by the plainest loop
 * there is: create, write, close. Plain C, so that it builds for Linux and for
 * Windows alike (where it runs under Wine beside picx.exe). With an empty LIST
 * it measures starting the process and nothing else. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: write_loop LIST FILE DIR\n");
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
    int written = 0;
    while (fscanf(list, "%255s %llu %llu", name, &offset, &length) == 3) {
        if (length > room) {
            free(buffer);
            room = (size_t)length;
            buffer = malloc(room);
            if (buffer == NULL) return 1;
        }
        /* 64-bit seeks in steps a 32-bit long can take */
        rewind(in);
        for (unsigned long long left = offset; left > 0;) {
            const long step = left > 0x40000000ull ? 0x40000000L : (long)left;
            if (fseek(in, step, SEEK_CUR) != 0) return 1;
            left -= (unsigned long long)step;
        }
        if (fread(buffer, 1, (size_t)length, in) != (size_t)length) return 1;
        snprintf(path, sizeof path, "%s/%s", argv[3], name);
        FILE* out = fopen(path, "wb"); /* DIR is fresh */
        if (out == NULL || fwrite(buffer, 1, (size_t)length, out) != (size_t)length || fclose(out) != 0) {
            fprintf(stderr, "write_loop: cannot write %s\n", path);
            return 1;
        }
        ++written;
    }
    printf("%d\n", written);
    return 0;
}
