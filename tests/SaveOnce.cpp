// Saves keys into a file as the editor does, for tests that watch a save
// from outside the process (strace, resource limits):
//   save_once FILE SECTION KEY VALUE [SECTION KEY VALUE]...
// FILE "--beside": the options file beside the executable, as the editor
// finds it: it says "ready" on standard output, and saves once a line has
// come on standard input (meanwhile a test can replace the executable).
// Exits 0 when every save returned true, 1 at the first that did not, with
// its status on standard error.

#include "ExeFolder.h"
#include "OptionsFile.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: %s FILE SECTION KEY VALUE [SECTION KEY VALUE]...\n", argv[0]);
        return 2;
    }
    const bool beside = std::strcmp(argv[1], "--beside") == 0;
    if (beside) {
        // Running: the test may replace the executable from now on.
        if (std::fputs("ready\n", stdout) < 0 || std::fflush(stdout) != 0)
            return 2;
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return 2;
    }
    for (int i = 2; i + 2 < argc; i += 3) {
        OptionsFile file(beside ? OptionsFilePath() : std::string(argv[1]));
        if (!file.SaveString(argv[i], argv[i + 1], argv[i + 2])) {
            std::fprintf(stderr, "%s: %s\n", OptionsFileStatus::Caption(), file.ErrorString().c_str());
            return 1;
        }
    }
    return 0;
}
