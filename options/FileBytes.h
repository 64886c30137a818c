#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

// Which file a read saw: a save compares it with the file it is about to
// replace, to notice another program's change in between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const;
};

// The real path of a file: every symlink on the way followed, as open()
// would. Run as root, a link in a folder that other users may write (group-
// or world-writable) is followed only when root or the folder's owner owns
// it: anyone else could have planted it to point a root save at another
// file. Such a path, or a loop of links, gives nothing, and why says why.
std::optional<std::string> ResolveTrustedPath(const std::string& path, std::string* why = nullptr);

// Reads a regular file whole, at the real path that ResolveTrustedPath gave.
// False when it does not open, is not a regular file (a FIFO, device, socket
// or folder is refused at once, without blocking), is too large for memory
// or a read fails; bytes is then left as it was, and why says why.
bool ReadRegularFile(const std::string& realPath, std::string& bytes, FileIdentity* identity = nullptr,
                     std::string* why = nullptr);

// Which file the path names now (links followed as ResolveTrustedPath
// does); nothing when there is none or it cannot be trusted.
std::optional<FileIdentity> CurrentIdentity(const std::string& path);

// Both steps: resolve the path, then read the file it names.
bool ReadFileBytes(const std::string& path, std::string& bytes);
