#include "FileBytes.h"

#include "TranslateNoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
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

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// Whether others than this user (me) may change the names in a folder: it
// is group- or world-writable, or another user than root owns it.
bool WritableByOthers(const struct stat& dir, uid_t me)
{
    return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dir.st_uid != me && dir.st_uid != 0);
}

// The user's name for a message ("root", "alice"), or "uid N" without one.
std::string OwnerName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

const char* const kForeignLink =
    QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way belongs to another user, in a folder that others may write");
const char* const kForeignFolder =
    QT_TRANSLATE_NOOP("OptionsFile", "A folder on the way belongs to another user, in a folder that others may write");

// One step of the walk, from the folder it stands in to the next thing: a
// name in that folder (a folder, a link, the file itself), its "..", or
// the "/" where the absolute target of a link in it starts again. Nothing when the step may be taken, else why not. Two rules:
//
// - A name in a folder that others than its owner may write (group- or
//   world-writable, sticky ones too) is trusted, when it is a link or a
//   folder, only if it is this user's or root's: anyone who may write
//   there could have put it in place of what was there, a whole folder
//   with links in it as well as a link.
// - Out of what belongs to a user other than root and other than this
//   user, every step must stay with that same user. A user's own folder is
//   that user's to fill: a link there may point at anything the user
//   names, a file there may be a hard link the user made, and a folder of
//   someone else there is one the user put in, so root (or anyone else)
//   that followed it would act with its own rights on what the user chose
//   (a link ~/device-copy.ini -> /etc/shadow made /etc/shadow the user's
//   once). systemd's chase() refuses the same with CHASE_SAFE; so the
//   owner of the folder trusts nothing of another's in it, and ".." and an
//   absolute link's "/" are steps like any other. A user's own things are
//   the user's to trust, and what root owns, where no one else writes,
//   leads anywhere (the package's own links).
// me is the walker: this process's effective user.
std::optional<std::string> RefusedStep(const struct stat& from, const struct stat& to, bool nameInFolder,
                                       const std::string& step, uid_t me)
{
    const bool linkOrFolder = S_ISLNK(to.st_mode) || S_ISDIR(to.st_mode);
    if (nameInFolder && linkOrFolder && (from.st_mode & (S_IWGRP | S_IWOTH)) != 0 && to.st_uid != me &&
        to.st_uid != 0)
        return std::string(S_ISLNK(to.st_mode) ? kForeignLink : kForeignFolder);
    if (from.st_uid != 0 && from.st_uid != me && to.st_uid != from.st_uid)
        return ForeignStepReason(OwnerName(from.st_uid), OwnerName(to.st_uid), step);
    return std::nullopt;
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
const char* const kOtherNames = QT_TRANSLATE_NOOP("OptionsFile", "The file has other names");

// Whether st is a regular file's status; why says what it is otherwise.
bool IsRegular(const struct stat& st, std::string* why)
{
    if (S_ISREG(st.st_mode))
        return true;
    // A folder is the mistake an operator makes most: it is named.
    return Fail(why, S_ISDIR(st.st_mode) ? ErrnoReason(EISDIR) : std::string(kNotRegular));
}

// The open file when it is a regular one (st its status); else none.
FileDescriptor RegularOnly(FileDescriptor fd, struct stat& st, std::string* why)
{
    if (::fstat(fd.Get(), &st) != 0) {
        FailWithErrno(why);
        return FileDescriptor();
    }
    if (!IsRegular(st, why))
        return FileDescriptor();
    return fd;
}

// Set once openat2 has said ENOSYS: the kernel has none, so it is not
// asked again.
std::atomic<bool> g_noOpenat2{false};

// Opens path from the folder at with flags when no part of it is a symlink
// (openat2 with RESOLVE_NO_SYMLINKS): one system call that opens only what
// has no link on the way. -1 with errno otherwise: ELOOP for a link, ENOSYS
// where the kernel has no openat2.
int OpenWithoutLinks(int at, const char* path, int flags)
{
#ifdef SYS_openat2
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = uint64_t(flags);
        how.resolve = RESOLVE_NO_SYMLINKS;
        const int fd = int(::syscall(SYS_openat2, at, path, &how, sizeof how));
        if (fd >= 0 || errno != ENOSYS)
            return fd;
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
#else
    (void)at;
    (void)path;
    (void)flags;
#endif
    errno = ENOSYS;
    return -1;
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

const char* const kForeignStep =
    QT_TRANSLATE_NOOP("OptionsFile", "A step from what %1 owns to what %2 owns is refused: %3");

std::string ForeignStepReason(const std::string& from, const std::string& to, const std::string& step)
{
    // Each marker filled in once, so that a name holding "%2" stays as it is.
    const std::string values[] = {from, to, step};
    const std::string_view templ = kForeignStep;
    std::string reason;
    for (size_t at = 0; at < templ.size(); ++at) {
        if (templ[at] == '%' && at + 1 < templ.size() && templ[at + 1] >= '1' && templ[at + 1] <= '3') {
            reason += values[templ[at + 1] - '1'];
            ++at;
        } else {
            reason += templ[at];
        }
    }
    return reason;
}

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

namespace {

// Where a walk ended: the folder the last name is in, open for lookups only
// (O_PATH, which needs no right to read it), with its status as the walk
// took it.
struct WalkEnd {
    FileDescriptor folder;
    struct stat status {};
    std::string name;
    std::string shown;
};

// The checks of OpenRegularIn on the file open on fd in the folder of
// status dir, in the walk's order: the step to it (shown as step), then
// that it is a regular file, then root's rule on its other names.
FileDescriptor CheckOpenedFile(FileDescriptor fd, const struct stat& dir, const std::string& step, uid_t me,
                               struct stat& st, std::string* why)
{
    if (::fstat(fd.Get(), &st) != 0) {
        FailWithErrno(why);
        return FileDescriptor();
    }
    if (const std::optional<std::string> refused = RefusedStep(dir, st, true, step, me)) {
        Fail(why, *refused);
        return FileDescriptor();
    }
    if (!IsRegular(st, why))
        return FileDescriptor();
    if (me == 0 && st.st_nlink > 1 && WritableByOthers(dir, me)) {
        // Another name of the file, in a folder that others may write, may
        // be one that they made for a file they cannot read: root copies or
        // shows none of its bytes.
        Fail(why, kOtherNames);
        return FileDescriptor();
    }
    return fd;
}

// OpenTrustedFolder's walk, as walker me, up to the folder of the last name.
// With file given, the last name is opened for reading too where that can
// be done before any check (see below), into *file with its status in
// *fileStatus; *file stays closed where it was not, and the caller opens it.
std::optional<WalkEnd> Walk(const std::string& path, uid_t me, std::string* why, FileDescriptor* file = nullptr,
                            struct stat* fileStatus = nullptr)
{
    auto fail = [why](std::string reason) -> std::optional<WalkEnd> {
        Fail(why, std::move(reason));
        return std::nullopt;
    };
    auto failWithErrno = [&] { return fail(ErrnoReason(errno)); };
    if (path.empty())
        return fail(QT_TRANSLATE_NOOP("OptionsFile", "No file name"));

    // The names still to walk: the path's, then a link's target before the
    // rest of them. part is the one being taken, a string of its own so
    // that the system is given it with its end.
    std::string_view rest = path;
    std::string expanded;
    std::string part;
    auto takePart = [&rest, &part] {
        rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        const size_t end = std::min(rest.find('/'), rest.size());
        part.assign(rest.substr(0, end));
        rest.remove_prefix(end);
        return rest.find_first_not_of('/') == std::string_view::npos; // the last name
    };
    const bool absolute = path.front() == '/';
    std::string shown = absolute ? std::string() : CurrentFolder(); // "" is the root
    shown.reserve(shown.size() + path.size() + 1);
    // The folder the walk starts from, "/" or the current one, is not opened
    // for a step into a folder: its status is taken where it stands, and the
    // step looks its name up from there (AT_FDCWD, "/" before it). No other
    // user can put another folder there: only this process changes its own
    // root (chroot, which needs privilege) or its current folder. The steps
    // that need it open (a link, "..", any step the fast one does not take)
    // open it first (startOpen).
    FileDescriptor at;
    struct stat here {}; // the folder the walk stands in
    if (::fstatat(AT_FDCWD, absolute ? "/" : "", &here, absolute ? 0 : AT_EMPTY_PATH) != 0)
        return failWithErrno();
    std::string fromStart; // a name looked up from the start folder: "/" and the name, or the name
    auto lookupName = [&]() -> const char* {
        if (at.Valid() || !absolute)
            return part.c_str();
        fromStart.assign("/").append(part);
        return fromStart.c_str();
    };
    auto lookupFolder = [&] { return at.Valid() ? at.Get() : AT_FDCWD; };
    auto startOpen = [&]() -> bool {
        if (at.Valid())
            return true;
        at = FileDescriptor(::open(absolute ? "/" : ".", kPathFlags));
        // The folder opened is the one whose status the checks use.
        return at.Valid() && ::fstat(at.Get(), &here) == 0;
    };
    int links = 0;
    std::string name;
    auto shownStep = [&shown](const std::string& step) { return shown + "/" + step; };
    while (name.empty()) {
        if (rest.find_first_not_of('/') == std::string_view::npos)
            return fail(ErrnoReason(EISDIR));
        const bool last = takePart();
        if (part == ".")
            continue;
        if (part == "..") {
            if (!startOpen())
                return failWithErrno();
            FileDescriptor parent(::openat(at.Get(), "..", kPathFlags));
            struct stat above {};
            if (!parent.Valid() || ::fstat(parent.Get(), &above) != 0)
                return failWithErrno();
            if (const std::optional<std::string> refused = RefusedStep(here, above, false, shownStep(".."), me))
                return fail(*refused);
            at = std::move(parent);
            here = above;
            shown.erase(std::min(shown.rfind('/'), shown.size()));
            continue;
        }
        if (!last) {
            // Most steps are into a folder that is no link: opened so, and
            // checked as the folder entered. Anything else (a link, ELOOP;
            // no folder; an error; no openat2) takes the steps below, which
            // say which it is.
            FileDescriptor next(OpenWithoutLinks(lookupFolder(), lookupName(), kPathFlags));
            if (next.Valid()) {
                struct stat entered {};
                if (::fstat(next.Get(), &entered) != 0)
                    return failWithErrno();
                if (const std::optional<std::string> refused = RefusedStep(here, entered, true, shownStep(part), me))
                    return fail(*refused);
                at = std::move(next);
                here = entered;
                shown.append(1, '/').append(part);
                continue;
            }
        } else if (file && (here.st_uid == 0 || here.st_uid == me)) {
            // The file itself, opened first and checked by what was opened:
            // in a folder of root's or this user's no step to a file is
            // refused for its owner (RefusedStep), so nothing is opened here
            // that the name's own check would have kept closed. Without
            // following a link (ELOOP: the steps below follow it) and without
            // blocking; any failure takes the steps below, which say why.
            FileDescriptor opened(::openat(lookupFolder(), lookupName(), kReadFlags | O_NOFOLLOW));
            if (opened.Valid()) {
                *file = CheckOpenedFile(std::move(opened), here, shownStep(part), me, *fileStatus, why);
                if (!file->Valid())
                    return std::nullopt;
                name = part;
                break;
            }
        }
        if (!startOpen())
            return failWithErrno();
        struct stat st {};
        if (::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (last && errno == ENOENT) {
                name = part; // opening it will say that it is not there
                break;
            }
            return failWithErrno();
        }
        if (const std::optional<std::string> refused = RefusedStep(here, st, true, shownStep(part), me))
            return fail(*refused);
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return fail(QT_TRANSLATE_NOOP("OptionsFile", "Too many levels of symbolic links"));
            const std::optional<std::string> target = ReadLinkAt(at.Get(), part, st);
            if (!target)
                return fail(QT_TRANSLATE_NOOP("OptionsFile", "A symbolic link on the way cannot be read"));
            if (target->front() == '/') {
                // The walk starts again at "/": a step out of the link's folder.
                FileDescriptor top(::open("/", kPathFlags));
                struct stat root {};
                if (!top.Valid() || ::fstat(top.Get(), &root) != 0)
                    return failWithErrno();
                if (const std::optional<std::string> refused =
                        RefusedStep(here, root, false, shownStep(part) + " -> /", me))
                    return fail(*refused);
                at = std::move(top);
                here = root;
                shown.clear();
            }
            std::string next = *target;
            next += '/';
            next += rest;
            expanded = std::move(next);
            rest = expanded;
            continue;
        }
        if (last) {
            name = part;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(ErrnoReason(ENOTDIR));
        // Not following: a folder that became a link since it was seen is
        // refused rather than entered; and the folder entered must be the
        // one that was checked.
        FileDescriptor next(::openat(at.Get(), part.c_str(), kPathFlags | O_NOFOLLOW));
        struct stat entered {};
        if (!next.Valid() || ::fstat(next.Get(), &entered) != 0)
            return failWithErrno();
        if (entered.st_dev != st.st_dev || entered.st_ino != st.st_ino) {
            if (const std::optional<std::string> refused = RefusedStep(here, entered, true, shownStep(part), me))
                return fail(*refused);
        }
        at = std::move(next);
        here = entered;
        shown.append(1, '/').append(part);
    }
    // The caller works in the folder the walk ended in: opened now when the
    // walk never left the start folder ("/x", "x"), unless the file is open.
    if (!(file && file->Valid()) && !startOpen())
        return failWithErrno();
    WalkEnd end;
    end.folder = std::move(at);
    end.status = here;
    end.shown = shown + "/" + name;
    end.name = std::move(name);
    return end;
}

// OpenRegularFile, given the folder's status (dir) and the walker (me).
FileDescriptor OpenRegularIn(int folder, const struct stat& dir, const std::string& name, uid_t me, struct stat& st,
                             std::string* why)
{
    FileDescriptor fd(::openat(folder, name.c_str(), kReadFlags | O_NOFOLLOW));
    if (!fd.Valid()) {
        // The name became a link since it was looked up: not followed.
        Fail(why, errno == ELOOP ? std::string(kNotRegular) : ErrnoReason(errno));
        return fd;
    }
    fd = RegularOnly(std::move(fd), st, why);
    if (!fd.Valid())
        return fd;
    // The walk checked the name; this is the file it names now.
    if (const std::optional<std::string> refused = RefusedStep(dir, st, true, name, me)) {
        Fail(why, *refused);
        return FileDescriptor();
    }
    if (me == 0 && st.st_nlink > 1 && WritableByOthers(dir, me)) {
        // Another name of the file, in a folder that others may write, may
        // be one that they made for a file they cannot read: root copies or
        // shows none of its bytes.
        Fail(why, kOtherNames);
        return FileDescriptor();
    }
    return fd;
}

} // namespace

std::optional<FileInFolder> OpenTrustedFolder(const std::string& path, std::string* why)
{
    std::optional<WalkEnd> end = Walk(path, ::geteuid(), why);
    if (!end)
        return std::nullopt;
    // A descriptor that can be locked and synced, of the same folder.
    FileDescriptor folder(::openat(end->folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        FailWithErrno(why);
        return std::nullopt;
    }
    return FileInFolder{std::move(folder), std::move(end->name), std::move(end->shown)};
}

FileDescriptor OpenRegularFile(int folder, const std::string& name, struct stat& st, std::string* why)
{
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) {
        FailWithErrno(why);
        return FileDescriptor();
    }
    return OpenRegularIn(folder, dir, name, ::geteuid(), st, why);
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
    const std::optional<WalkEnd> end = Walk(path, ::geteuid(), nullptr);
    struct stat st {};
    if (!end || ::fstatat(end->folder.Get(), end->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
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
    const uid_t me = ::geteuid();
    if (me != 0) {
        FileDescriptor direct(OpenWithoutLinks(AT_FDCWD, path.c_str(), kReadFlags));
        if (direct.Valid())
            return RegularOnly(std::move(direct), st, why);
        if (errno == ENOENT || errno == EACCES || errno == ENOTDIR) {
            FailWithErrno(why); // a link would not change that
            return FileDescriptor();
        }
    }
    // Reading needs the folder only to open the file in it: the walk's own
    // descriptor serves, with the status the walk checked it by.
    FileDescriptor file;
    const std::optional<WalkEnd> end = Walk(path, me, why, &file, &st);
    if (!end || file.Valid())
        return file;
    return OpenRegularIn(end->folder.Get(), end->status, end->name, me, st, why);
}

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string* why)
{
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st, why);
    return fd.Valid() && ReadOpenFile(fd.Get(), st, bytes, why);
}
