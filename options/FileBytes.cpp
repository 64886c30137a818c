#include "FileBytes.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// A file larger than 4 GiB must not wrap on a 32-bit system.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit (_FILE_OFFSET_BITS=64)");

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

bool Fail(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}

bool FailWithErrno(std::string* why)
{
    return Fail(why, ErrnoReason(errno));
}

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
    parts.insert(front ? parts.begin() : parts.end(), split.begin(), split.end());
}

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// Whether others than this user may change the names in a folder: it is
// group- or world-writable, or another user than root owns it.
bool WritableByOthers(const struct stat& dir)
{
    return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dir.st_uid != ::geteuid() && dir.st_uid != 0);
}

// A link that this user may follow: its folder is written by this user
// alone, or the link belongs to this user, to root or to the folder's owner.
bool MayFollow(const struct stat& dir, const struct stat& link)
{
    const uid_t me = ::geteuid();
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0 && dir.st_uid == me)
        return true;
    return link.st_uid == me || link.st_uid == 0 || link.st_uid == dir.st_uid;
}

// A step of the walk from the folder dir to a folder or link in it, as
// systemd's chase() takes it with CHASE_SAFE: out of a folder that others
// may write, the walk goes on only to what belongs to this user, to root
// or to that folder's owner. Anyone else could have put it there in place
// of what was there: a whole folder, with links in it, as well as a link.
// (A folder of root's or this user's cannot be swapped by another in a
// sticky folder, and its own names are checked at the next step.)
bool MaySafelyStep(const struct stat& dir, const struct stat& child)
{
    return !WritableByOthers(dir) || child.st_uid == ::geteuid() || child.st_uid == 0 || child.st_uid == dir.st_uid;
}

// The link's text, if the link is still the one that was checked.
std::optional<std::string> ReadLinkAt(int folder, const std::string& name, const struct stat& checked)
{
    std::string target(size_t(checked.st_size > 0 ? checked.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length <= 0 || size_t(length) >= target.size())
        return std::nullopt;
    struct stat again {};
    if (::fstatat(folder, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(again.st_mode) ||
        again.st_ino != checked.st_ino || again.st_dev != checked.st_dev || again.st_uid != checked.st_uid)
        return std::nullopt;
    target.resize(size_t(length));
    return target;
}

constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Without blocking: opening a FIFO for reading would wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

const char* const kNotRegular = QT_TRANSLATE_NOOP("OptionsFile", "Not a regular file");
const char* const kForeignLink =
    QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way belongs to another user, in a folder that others may write");
const char* const kForeignFolder =
    QT_TRANSLATE_NOOP("OptionsFile", "A folder on the way belongs to another user, in a folder that others may write");
const char* const kOtherNames = QT_TRANSLATE_NOOP("OptionsFile", "The file has other names");

// The open file when it is a regular one (st its status); else none.
FileDescriptor RegularOnly(FileDescriptor fd, struct stat& st, std::string* why)
{
    if (::fstat(fd.Get(), &st) != 0) {
        FailWithErrno(why);
        return FileDescriptor();
    }
    if (!S_ISREG(st.st_mode)) {
        // A folder is the mistake an operator makes most: it is named.
        Fail(why, S_ISDIR(st.st_mode) ? ErrnoReason(EISDIR) : std::string(kNotRegular));
        return FileDescriptor();
    }
    return fd;
}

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

// The value of one "Name: N kB" line of /proc/meminfo, in bytes.
std::optional<uint64_t> MemInfo(const char* name)
{
    FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return std::nullopt;
    char line[256];
    std::optional<uint64_t> value;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kib = 0;
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%llu", &kib) == 1) {
            value = uint64_t(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return value;
}

// What a resource limit leaves beside what the process already uses.
uint64_t LimitLeft(int resource, uint64_t used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 0;
}

// The process's address space and data (heap and stack) in bytes.
std::pair<uint64_t, uint64_t> ProcessUse()
{
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file)
        return {0, 0};
    const int got = std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(file);
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    if (got != 6)
        return {0, 0};
    return {uint64_t(size) * page, uint64_t(data) * page};
}

// Kept free for the rest of the program, and the size below which a file
// is read without asking: any process has that much to spare.
constexpr uint64_t kMemoryMargin = 32u << 20;
constexpr uint64_t kAlwaysReadable = 1u << 20;

} // namespace

uint64_t MemoryForReading(const std::function<uint64_t()>& figure)
{
    if (figure)
        return figure();
    uint64_t room = std::numeric_limits<uint64_t>::max();
    if (const std::optional<uint64_t> available = MemInfo("MemAvailable"))
        room = *available > kMemoryMargin ? *available - kMemoryMargin : 0;
    const auto [space, data] = ProcessUse();
    room = std::min(room, LimitLeft(RLIMIT_AS, space));
    room = std::min(room, LimitLeft(RLIMIT_DATA, data));
    return room;
}

std::optional<FileInFolder> OpenTrustedFolder(const std::string& path, std::string* why)
{
    auto fail = [why](std::string reason) -> std::optional<FileInFolder> {
        Fail(why, std::move(reason));
        return std::nullopt;
    };
    auto failWithErrno = [&] { return fail(ErrnoReason(errno)); };
    if (path.empty())
        return fail(QT_TRANSLATE_NOOP("OptionsFile", "No file name"));

    std::deque<std::string> parts;
    AppendParts(parts, path, false);
    const bool absolute = path.front() == '/';
    FileDescriptor at(::open(absolute ? "/" : ".", kPathFlags));
    std::string shown = absolute ? std::string() : CurrentFolder(); // "" is the root
    if (!at.Valid())
        return failWithErrno();
    int links = 0;
    std::string name;
    while (name.empty()) {
        if (parts.empty())
            return fail(ErrnoReason(EISDIR));
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (part == "." || part == "..") {
            if (part == "..") {
                at.Reset(::openat(at.Get(), "..", kPathFlags));
                if (!at.Valid())
                    return failWithErrno();
                shown.erase(std::min(shown.rfind('/'), shown.size()));
            }
            continue;
        }
        struct stat st {};
        if (::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (last && errno == ENOENT) {
                name = part; // opening it will say that it is not there
                break;
            }
            return failWithErrno();
        }
        const bool link = S_ISLNK(st.st_mode);
        if (link || (!last && S_ISDIR(st.st_mode))) {
            struct stat dir {};
            if (::fstat(at.Get(), &dir) != 0)
                return failWithErrno();
            if (!MaySafelyStep(dir, st) || (link && !MayFollow(dir, st)))
                return fail(link ? kForeignLink : kForeignFolder);
        }
        if (link) {
            if (++links > kMaxLinks)
                return fail(QT_TRANSLATE_NOOP("OptionsFile", "Too many levels of symbolic links"));
            const std::optional<std::string> target = ReadLinkAt(at.Get(), part, st);
            if (!target)
                return fail(QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way cannot be read"));
            if (target->front() == '/') {
                at.Reset(::open("/", kPathFlags));
                shown.clear();
                if (!at.Valid())
                    return failWithErrno();
            }
            AppendParts(parts, *target, true);
            continue;
        }
        if (last) {
            name = part;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(ErrnoReason(ENOTDIR));
        // Not following: a folder that became a link since it was seen is
        // refused rather than entered.
        FileDescriptor next(::openat(at.Get(), part.c_str(), kPathFlags | O_NOFOLLOW));
        if (!next.Valid())
            return failWithErrno();
        at = std::move(next);
        shown += "/" + part;
    }
    // A descriptor that can be locked and synced, of the same folder.
    FileDescriptor folder(::openat(at.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return failWithErrno();
    return FileInFolder{std::move(folder), name, shown + "/" + name};
}

FileDescriptor OpenRegularFile(int folder, const std::string& name, struct stat& st, std::string* why)
{
    FileDescriptor fd(::openat(folder, name.c_str(), kReadFlags | O_NOFOLLOW));
    if (!fd.Valid()) {
        // The name became a link since it was looked up: not followed.
        Fail(why, errno == ELOOP ? std::string(kNotRegular) : ErrnoReason(errno));
        return fd;
    }
    fd = RegularOnly(std::move(fd), st, why);
    if (fd.Valid() && ::geteuid() == 0 && st.st_nlink > 1) {
        // Another name of the file, in a folder that others may write, may
        // be one that they made for a file they cannot read: root copies or
        // shows none of its bytes.
        struct stat dir {};
        if (::fstat(folder, &dir) != 0) {
            FailWithErrno(why);
            return FileDescriptor();
        }
        if (WritableByOthers(dir)) {
            Fail(why, kOtherNames);
            return FileDescriptor();
        }
    }
    return fd;
}

bool ReadOpenFile(int fd, const struct stat& st, std::string& bytes, std::string* why, const StoreHooks& hooks)
{
    // A file larger than this process can hold is refused before anything
    // is allocated: where memory is overcommitted, an allocation that
    // cannot be backed does not fail, the kernel ends the program later.
    const char* const tooLarge = QT_TRANSLATE_NOOP("OptionsFile", "Too large to read into memory");
    std::string data;
    const uint64_t size = uint64_t(st.st_size);
    if (size > uint64_t(data.max_size()) || (size > kAlwaysReadable && size > MemoryForReading(hooks.memoryFigure)))
        return Fail(why, tooLarge);
    try {
        data.resize(size_t(size));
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
    return true;
}

std::optional<FileIdentity> CurrentIdentity(const std::string& path)
{
    const std::optional<FileInFolder> file = OpenTrustedFolder(path);
    struct stat st {};
    if (!file || ::fstatat(file->folder.Get(), file->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityOf(st);
}

FileDescriptor OpenFileForReading(const std::string& path, struct stat& st, std::string* why)
{
    if (path.empty()) {
        Fail(why, QT_TRANSLATE_NOOP("OptionsFile", "No file name"));
        return FileDescriptor();
    }
    // Most paths have no link at all: nothing to resolve or to trust. Root
    // walks every path, for the folders it passes and the file's other names.
    if (::geteuid() != 0) {
        FileDescriptor direct(OpenWithoutLinks(path));
        if (direct.Valid())
            return RegularOnly(std::move(direct), st, why);
        if (errno == ENOENT || errno == EACCES || errno == ENOTDIR) {
            FailWithErrno(why); // a link would not change that
            return FileDescriptor();
        }
    }
    const std::optional<FileInFolder> file = OpenTrustedFolder(path, why);
    if (!file)
        return FileDescriptor();
    return OpenRegularFile(file->folder.Get(), file->name, st, why);
}

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string* why)
{
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st, why);
    return fd.Valid() && ReadOpenFile(fd.Get(), st, bytes, why);
}
