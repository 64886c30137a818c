#pragma once

#include <string>

// Reads the whole of a regular file into bytes. False when it does not
// open, is not a regular file or a read fails; bytes is then left as it was.
bool ReadFileBytes(const std::string& path, std::string& bytes);
