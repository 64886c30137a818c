#pragma once

#include <optional>
#include <string>

// What the editor answers before it opens any window: --help and --version
// (printed to standard output, exit 0), and a start without a display or
// without the device its platform draws on (one line on standard error,
// exit 1), all without needing a display. --file PATH sets file to PATH
// (the sheet's every load and save then goes there; without it file stays
// as it was) and is taken out of argc and argv (a missing path: one line,
// exit 2). Nothing when the sheet should open; every other argument is
// left to Qt.
std::optional<int> AnswerWithoutWindow(int& argc, char** argv, std::string& file);
