// One load or one save of a file and nothing else, then prints the
// process's peak resident memory in KiB (VmHWM: this program's own, not
// that of whoever started it):
//   memory_probe none|load FILE
//   memory_probe save FILE VALUE      SaveString of [log_level] level
// "none" only starts and ends: the baseline to subtract.

#include "OptionsFile.h"
#include "OptionsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool Run(const char* what, const char* path, const char* value)
{
    if (std::strcmp(what, "load") == 0) {
        OptionsStore store;
        return store.Load(path) == 0;
    }
    if (std::strcmp(what, "save") == 0 && value) {
        OptionsFile file(path);
        return file.SaveString("log_level", "level", value);
    }
    return std::strcmp(what, "none") == 0;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "memory_probe: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s none|load FILE, %s save FILE VALUE\n", argv[0], argv[0]);
        return 2;
    }
    if (!Run(argv[1], argv[2], argc == 4 ? argv[3] : nullptr)) {
        std::fprintf(stderr, "memory_probe: %s of %s failed\n", argv[1], argv[2]);
        return 1;
    }
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail("open /proc/self/status");
    std::string status;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail("read /proc/self/status");
        if (got == 0)
            break;
        status.append(chunk, size_t(got));
    }
    if (::close(fd) != 0)
        return Fail("close /proc/self/status");
    const size_t at = status.find("\nVmHWM:");
    if (at == std::string::npos) {
        errno = ENOENT;
        return Fail("VmHWM in /proc/self/status");
    }
    std::printf("%ld\n", std::strtol(status.c_str() + at + 7, nullptr, 10));
    return 0;
}
