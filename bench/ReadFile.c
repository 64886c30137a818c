/* The floor of velora-options' start-up: a C program that opens a file and
 * reads it whole, in a process of its own, linked as such a program is (the
 * C library only).
 *   read_file FILE */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: read_file FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    }
    if (got < 0 || close(fd) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
