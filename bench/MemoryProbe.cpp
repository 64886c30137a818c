// One load or one save of a file and nothing else, then prints the
// process's peak resident memory in KiB (VmHWM: this program's own, not
// that of whoever started it):
//   memory_probe none|load|save FILE
// "none" only starts and ends: the baseline to subtract.

#include "OptionsFile.h"
#include "OptionsStore.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool Run(const char* what, const char* path)
{
    if (std::strcmp(what, "load") == 0) {
        OptionsStore store;
        return store.Load(path) == 0;
    }
    if (std::strcmp(what, "save") == 0) {
        OptionsFile file(path);
        return file.SaveString("log_level", "level", "3") && file.SaveString("log_level", "level", "2");
    }
    return std::strcmp(what, "none") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s none|load|save FILE\n", argv[0]);
        return 2;
    }
    if (!Run(argv[1], argv[2]))
        return 1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::printf("%ld\n", std::stol(line.substr(6)));
            return 0;
        }
    }
    return 1;
}
