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

// The options file every load and save uses: the executable's folder,
// the separator and "options.ini". Rebuilt on every call unless a
// process-wide path has been set with SetOptionsFilePath.
std::string OptionsFilePath();

// Points every later load and save of the process at another file and
// returns the path set before (empty: the default). Meant for tests,
// tools and the editor's --file; an empty path restores the default.
std::string SetOptionsFilePath(std::string path);
