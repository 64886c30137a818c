#pragma once

#include <optional>

// What the editor answers before it opens any window: --help and --version
// (printed to standard output, exit 0), and a start without a display (one
// line on standard error, exit 1), all without needing a display. Nothing
// when the sheet should open; every other argument is left to Qt.
std::optional<int> AnswerWithoutWindow(int argc, char** argv);
