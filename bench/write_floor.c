/* The floor under picx's cost per picture: COUNT files of SIZE bytes written
 * into DIR the plainest way (create, write, close), or the way picx makes a
 * picture appear whole (an unnamed O_TMPFILE file given its name by linkat).
 * Prints the seconds the writes took, without starting a process.
 *
 *   write_floor create|unnamed DIR COUNT SIZE
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 5 || (strcmp(argv[1], "create") != 0 && strcmp(argv[1], "unnamed") != 0)) {
        fputs("usage: write_floor create|unnamed DIR COUNT SIZE\n", stderr);
        return 2;
    }
    const int unnamed = strcmp(argv[1], "unnamed") == 0;
    const int folder = open(argv[2], O_PATH | O_DIRECTORY | O_CLOEXEC);
    const long count = atol(argv[3]);
    const size_t size = (size_t)atol(argv[4]);
    char* bytes = malloc(size > 0 ? size : 1);
    if (folder < 0 || bytes == NULL) {
        perror(argv[2]);
        return 1;
    }
    memset(bytes, 'p', size);
    const double start = now();
    for (long n = 2; n < count + 2; ++n) {
        char name[32];
        snprintf(name, sizeof name, "Img_%ld.png", n);
        const int fd = unnamed ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                               : openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, bytes, size) != (ssize_t)size ||
            (unnamed && linkat(fd, "", folder, name, AT_EMPTY_PATH) != 0) || close(fd) != 0) {
            fprintf(stderr, "write_floor: %s: %s\n", name, strerror(errno));
            return 1;
        }
    }
    printf("%.6f\n", now() - start);
    return 0;
}
