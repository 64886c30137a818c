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
// symlinks as open() would, each step checked (RefusedStep in the source
// says why these two rules):
// - in a folder that others than its owner may write (group- or
//   world-writable, sticky ones too), a link or a folder is followed or
//   entered only when it is this user's or root's;
// - out of what belongs to a user other than root and this user (a
//   folder, or a link whose absolute target starts again at "/"), every
//   step (a folder, a link, the file itself, "..", that "/") must belong to
//   that same user.
// A step refused, a loop of links or a folder on the way that cannot be
// opened gives nothing, and why says why. A missing last name is not an
// error here: opening it will say so.
std::optional<FileInFolder> OpenTrustedFolder(const std::string& path, std::string* why = nullptr);

// The reason of a step the walk refuses: from what one user owns (from)
// to what another owns (to), at step (a path, "DIR/..", or "LINK -> /").
// The template, with %1, %2 and %3 for them, is kForeignStep.
extern const char* const kForeignStep;
std::string ForeignStepReason(const std::string& from, const std::string& to, const std::string& step);

// Opens the regular file name in folder for reading, without following a
// link and without blocking (a FIFO would wait for a writer): -1 with errno
// otherwise, and EINVAL-like "Not a regular file" through why. The file
// opened is checked against its folder as the walk checks a step. Root opens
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
