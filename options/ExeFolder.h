#pragma once

#include <string>
#include <string_view>

// The folder of the running executable, without a trailing separator.
// An executable in the root folder gives an empty string.
std::string GetExeFolder();

// The folder part of an executable path: everything before its last
// separator (a path without one is given back whole).
std::string ExeFolderFromPath(std::string_view exePath);

// The path separator as the options file path uses it.
inline constexpr char kPathSeparator = '/';

// The options file the programs edit unless told another: the
// executable's folder, the separator and "options.ini", rebuilt on every
// call.
std::string OptionsFilePath();
