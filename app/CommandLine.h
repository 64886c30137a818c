#pragma once

#include <optional>

// What the editor answers before it opens any window: --help and --version
// (printed to standard output, exit 0), and a start without a display or
// without the device its platform draws on (one line on standard error,
// exit 1), all without needing a display. --file PATH points every load
// and save at PATH and is taken out of argc and argv (a missing path: one
// line, exit 2). Nothing when the sheet should open; every other argument
// is left to Qt.
std::optional<int> AnswerWithoutWindow(int& argc, char** argv);
