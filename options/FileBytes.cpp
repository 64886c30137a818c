#include "FileBytes.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <deque>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A file larger than 4 GiB must not wrap on a 32-bit system.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit (_FILE_OFFSET_BITS=64)");

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

void AppendParts(std::deque<std::string>& parts, const std::string& path, bool front)
{
    std::vector<std::string> split;
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin)
            split.emplace_back(path, begin, end - begin);
        begin = end + 1;
    }
    if (front)
        parts.insert(parts.begin(), split.begin(), split.end());
    else
        parts.insert(parts.end(), split.begin(), split.end());
}

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// A link that root may follow: either its folder is written by its owner
// alone, or the link belongs to root or to that owner.
bool MayFollow(const std::string& folder, const struct stat& link)
{
    if (::geteuid() != 0)
        return true;
    struct stat dir {};
    if (::stat(folder.empty() ? "/" : folder.c_str(), &dir) != 0)
        return false;
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return link.st_uid == 0 || link.st_uid == dir.st_uid;
}

std::optional<std::string> ReadLink(const std::string& path, off_t sizeHint)
{
    std::string target(size_t(sizeHint > 0 ? sizeHint : PATH_MAX) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size())
        return std::nullopt;
    target.resize(size_t(length));
    return target;
}

} // namespace

std::optional<std::string> ResolveTrustedPath(const std::string& path, std::string* why)
{
    auto fail = [why](const char* reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (path.empty())
        return fail(QT_TRANSLATE_NOOP("OptionsFile", "No file name"));
    std::deque<std::string> parts;
    AppendParts(parts, path, false);
    std::string resolved = path.front() == '/' ? std::string() : CurrentFolder(); // "" is the root
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            resolved.erase(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string next = resolved + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            // Nothing to follow from here on; opening the rest will fail.
            for (const std::string& rest : parts)
                next += "/" + rest;
            return next;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = std::move(next);
            continue;
        }
        if (++links > kMaxLinks)
            return fail(QT_TRANSLATE_NOOP("OptionsFile", "Too many levels of symbolic links"));
        if (!MayFollow(resolved, st))
            return fail(QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way belongs to another user, in a folder that others may write"));
        const std::optional<std::string> target = ReadLink(next, st.st_size);
        if (!target || target->empty())
            return fail(QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way cannot be read"));
        if (target->front() == '/')
            resolved.clear();
        AppendParts(parts, *target, true);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

namespace {

bool Fail(std::string* why, const char* reason)
{
    if (why)
        *why = reason;
    return false;
}

bool FailWithErrno(std::string* why)
{
    return Fail(why, std::strerror(errno));
}

// Reads the regular file open on fd whole; closes fd.
bool ReadOpenFile(int fd, std::string& bytes, FileIdentity* identity, std::string* why)
{
    if (fd < 0)
        return FailWithErrno(why);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return FailWithErrno(why);
    if (!S_ISREG(st.st_mode))
        return Fail(why, QT_TRANSLATE_NOOP("OptionsFile", "Not a regular file"));
    std::string data;
    // A file larger than memory (or than this machine's addresses) fails
    // like one that cannot be read.
    const char* const tooLarge = QT_TRANSLATE_NOOP("OptionsFile", "Too large to read into memory");
    if (uint64_t(st.st_size) > uint64_t(data.max_size()))
        return Fail(why, tooLarge);
    try {
        data.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return Fail(why, tooLarge);
    } catch (const std::length_error&) {
        return Fail(why, tooLarge);
    }
    size_t have = 0;
    while (have < data.size()) {
        const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FailWithErrno(why);
        if (got == 0)
            break; // the file shrank since fstat
        have += size_t(got);
    }
    data.resize(have);
    bytes = std::move(data);
    if (identity)
        *identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

// Without blocking: opening a FIFO for reading would wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Opens a path that has no symlink anywhere on it, in one system call;
// -1 otherwise (or where the kernel cannot tell).
int OpenWithoutLinks(const std::string& path)
{
#ifdef SYS_openat2
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return int(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
#else
    (void)path;
    return -1;
#endif
}

} // namespace

bool ReadRegularFile(const std::string& realPath, std::string& bytes, FileIdentity* identity, std::string* why)
{
    // Without following: the path is already resolved, and a link put in
    // its place since is not to be trusted.
    return ReadOpenFile(::open(realPath.c_str(), kReadFlags | O_NOFOLLOW), bytes, identity, why);
}

std::optional<FileIdentity> CurrentIdentity(const std::string& path)
{
    const std::optional<std::string> real = ResolveTrustedPath(path);
    struct stat st {};
    if (!real || ::stat(real->c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    // Most paths have no link at all: nothing to resolve or to trust.
    const int fd = OpenWithoutLinks(path);
    if (fd >= 0)
        return ReadOpenFile(fd, bytes, nullptr, nullptr);
    const std::optional<std::string> real = ResolveTrustedPath(path);
    return real && ReadRegularFile(*real, bytes);
}
