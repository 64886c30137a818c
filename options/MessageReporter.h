#pragma once

#include <functional>
#include <string_view>

// How the options writer tells the operator about a failed save. The store
// has no screen of its own: the editor installs a reporter that shows a
// message box, tests install one that records. Without one, messages go to
// standard error.
//   text     the writer's word: "Open ERROR", "Write ERROR" or "Save ERROR"
//   caption  "ERROR"
//   detail   why, and which file: "Permission denied: /etc/velora-properties/options.ini"
using OptionsMessageReporter =
    std::function<void(std::string_view text, std::string_view caption, std::string_view detail)>;

// Installs a reporter and returns the previous one. An empty function
// restores the default.
OptionsMessageReporter SetOptionsMessageReporter(OptionsMessageReporter reporter);

void ReportOptionsMessage(std::string_view text, std::string_view caption, std::string_view detail);
