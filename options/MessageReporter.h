#pragma once

#include <functional>
#include <string_view>

// How the options writer tells the operator about a failed save. The store
// has no screen of its own: the editor installs a reporter that shows a
// message box, tests install one that records. Without one, messages go to
// standard error.
using OptionsMessageReporter = std::function<void(std::string_view text, std::string_view caption)>;

// Installs a reporter and returns the previous one. An empty function
// restores the default.
OptionsMessageReporter SetOptionsMessageReporter(OptionsMessageReporter reporter);

void ReportOptionsMessage(std::string_view text, std::string_view caption);
