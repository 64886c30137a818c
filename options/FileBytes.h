#pragma once

#include "StoreHooks.h"
#include "SystemFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The folder that holds a file, open, and the file's name in it: what a
// save works on once the path has been looked up. Every later step is
// relative to the folder, so that no name on the way is looked up twice
// and a link put in the way meanwhile is never followed.
struct FileInFolder {
    FileDescriptor folder; // opened for reading: it can be locked and synced
    std::string name;      // one name, no "/"
    std::string shown;     // the path as resolved, for messages
};

// Looks the path up once, a name at a time from an open folder, following
// symlinks as open() would; but a link that lies in a folder others than
// this user may write (group- or world-writable, or owned by another user)
// is followed only when this user, root or that folder's owner owns it:
// anyone else could have planted it to point the save at another file.
// The same holds for a folder on the way: out of a folder that others may
// write, the walk enters only a folder of this user, of root or of that
// folder's owner, so that a folder swapped in by someone else is not entered. Such a link or folder,
// a loop of links or a folder on the way that cannot be opened gives
// nothing, and why says why. A missing last name is not an error here:
// opening it will say so.
std::optional<FileInFolder> OpenTrustedFolder(const std::string& path, std::string* why = nullptr);

// Opens the regular file name in folder for reading, without following a
// link and without blocking (a FIFO would wait for a writer): -1 with errno
// otherwise, and EINVAL-like "Not a regular file" through why. Root opens
// no file with more than one name in a folder that others may write ("The
// file has other names"): another name could be theirs, for a file they may
// not read.
FileDescriptor OpenRegularFile(int folder, const std::string& name, struct stat& st, std::string* why);

// Reads the regular file open on fd whole (st is its fstat). False when it
// is too large for this process's memory or a read fails; bytes is then
// left as it was, and why says why.
// hooks.memoryFigure, when given, stands for MemoryForReading's.
bool ReadOpenFile(int fd, const struct stat& st, std::string& bytes, std::string* why = nullptr,
                  const StoreHooks& hooks = {});

// How many bytes this process may still take for a file's text: the
// system's available memory less a margin, and what its address-space and
// data limits leave; figure's instead when one is given (tests).
uint64_t MemoryForReading(const std::function<uint64_t()>& figure = {});

// Which file the path names now (links followed as OpenTrustedFolder
// does); nothing when there is none or it cannot be trusted.
std::optional<FileIdentity> CurrentIdentity(const std::string& path);

// Opens the regular file the path names for reading (links followed as
// OpenTrustedFolder does), with st its status; -1 and why otherwise.
FileDescriptor OpenFileForReading(const std::string& path, struct stat& st, std::string* why = nullptr);

// Both steps: look the path up, then read the regular file it names.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string* why = nullptr);
