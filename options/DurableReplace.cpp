#include "DurableReplace.h"

#include "TranslateNoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The termination signals that can be caught are held back while a
// replace runs and delivered after it, so that a signal ends the program
// either before the new file has a name or after it took the old one's
// place. The handler is a process-wide setting: it is installed once, the
// first time a replace runs, and stays; a count of the replaces in progress
// (on any thread) says whether a signal waits. A signal that comes while
// none runs, or that waited for the last one to end, goes to the
// disposition the program had before (git's tempfile.c does the same with
// one handler for all its files).
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
std::atomic<int> g_replacing{0};
volatile sig_atomic_t g_signalPending[std::size(kHeldSignals)];
struct sigaction g_previous[std::size(kHeldSignals)];
bool g_holding[std::size(kHeldSignals)];
struct sigaction g_hold;

extern "C" void HoldSignal(int signal)
{
    const int saved = errno;
    for (size_t i = 0; i < std::size(kHeldSignals); ++i) {
        if (kHeldSignals[i] != signal)
            continue;
        if (g_replacing.load() > 0) {
            g_signalPending[i] = 1;
            break;
        }
        // As if this handler were not there: the program's own disposition,
        // with the signal let through (a handler runs with it blocked), then
        // this handler again for the next one.
        ::sigaction(signal, &g_previous[i], nullptr);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
        ::raise(signal);
        ::sigaction(signal, &g_hold, nullptr);
        break;
    }
    errno = saved;
}

void InstallHoldOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_hold.sa_handler = HoldSignal;
        sigemptyset(&g_hold.sa_mask);
        for (const int signal : kHeldSignals)
            sigaddset(&g_hold.sa_mask, signal);
        for (size_t i = 0; i < std::size(kHeldSignals); ++i) {
            // An ignored signal stays ignored.
            g_holding[i] = ::sigaction(kHeldSignals[i], nullptr, &g_previous[i]) == 0 &&
                           g_previous[i].sa_handler != SIG_IGN && ::sigaction(kHeldSignals[i], &g_hold, nullptr) == 0;
        }
    });
}

// One replace in progress, for as long as it lives.
class HeldSignals {
public:
    HeldSignals()
    {
        InstallHoldOnce();
        ++g_replacing;
    }

    ~HeldSignals()
    {
        if (--g_replacing > 0)
            return; // the last replace to end delivers what waited
        for (size_t i = 0; i < std::size(kHeldSignals); ++i) {
            if (g_holding[i] && g_signalPending[i]) {
                g_signalPending[i] = 0;
                ::raise(kHeldSignals[i]); // the handler passes it on, or holds it for a replace begun meanwhile
            }
        }
    }

    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

constexpr std::string_view kLeftoverMark = ".saving-";
constexpr size_t kLeftoverLetters = 6;

std::string NewFileName(const std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random{std::random_device{}()};
    std::string result = "." + name + std::string(kLeftoverMark);
    for (size_t i = 0; i < kLeftoverLetters; ++i)
        result += kLetters[random() % (sizeof kLetters - 1)];
    return result;
}

} // namespace

// A rename needs only the folder, but a file that is read-only for its
// saver stays so.
namespace {

// Whether this process is in the group gid (its own or a supplementary one).
bool InGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    return count > 0 && ::getgroups(count, groups.data()) == count &&
           std::find(groups.begin(), groups.end(), gid) != groups.end();
}

} // namespace

bool MayReplace(const struct stat& st)
{
    const uid_t me = ::geteuid();
    if (me == 0)
        return true;
    if (st.st_uid == me)
        return (st.st_mode & S_IWUSR) != 0;
    return (st.st_mode & (InGroup(st.st_gid) ? S_IWGRP : S_IWOTH)) != 0;
}

int NewFilesRefusal(int folder, std::initializer_list<uint64_t> sizes)
{
    struct statvfs fs {};
    if (::fstatvfs(folder, &fs) != 0)
        return 0; // nothing known of the mount: the save will tell
    if (fs.f_flag & ST_RDONLY)
        return EROFS;
    // The kernel's own answer for this user's ids, ACLs included (glibc
    // asks faccessat2 for AT_EACCESS).
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    // Root may use the blocks kept back for it, everyone else only the rest.
    const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    const uint64_t free = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    uint64_t blocks = 0;
    for (const uint64_t size : sizes)
        blocks += unit != 0 ? (size + unit - 1) / unit : 0;
    return blocks > free ? ENOSPC : 0;
}

bool MayGiveAttributes(const FileAttributes& wanted, const struct stat& old, int folder, bool replaced)
{
    const uid_t me = ::geteuid();
    if (me == 0)
        return true;
    if (!replaced) {
        // The file itself gets them (ApplyAttributes): only its owner may
        // change its group (to one of the owner's) or its mode, and no one
        // but root its owner.
        if (!wanted.DifferFrom(old))
            return true;
        if (wanted.owner && *wanted.owner != old.st_uid)
            return false;
        if (wanted.group && *wanted.group != old.st_gid && (old.st_uid != me || !InGroup(*wanted.group)))
            return false;
        return !(wanted.mode && *wanted.mode != (old.st_mode & 07777)) || old.st_uid == me;
    }
    // The new file is this user's, its mode this user's to give. An owner or
    // group asked for must be given whole (ReplaceInFolder), even the old
    // file's own: the owner this user, the group one of this user's or the
    // one the new file is made with (the folder's where it is setgid).
    if (!wanted.owner && !wanted.group)
        return true;
    const struct stat given = wanted.AppliedTo(old);
    if (given.st_uid != me)
        return false;
    struct stat dir {};
    const gid_t made = ::fstat(folder, &dir) == 0 && (dir.st_mode & S_ISGID) ? dir.st_gid : ::getegid();
    return given.st_gid == made || InGroup(given.st_gid);
}

// A kernel copy that ends early (0 before the length: some network and
// FUSE file systems do) is not taken for the source's end: the rest goes
// through the buffer, where a read of 0 is one. A source that ends early
// stops the copy; the new file's size, checked before the rename, then
// tells, and so does a replace's check of the old file's identity.
bool CopyFileRange(int from, uint64_t offset, uint64_t length, int to)
{
    loff_t in = loff_t(offset);
    bool inKernel = true;
    std::unique_ptr<char[]> buffer;
    constexpr size_t kBuffer = 64 * 1024;
    while (length > 0) {
        if (inKernel) {
            const ssize_t copied =
                ::copy_file_range(from, &in, to, nullptr, size_t(std::min<uint64_t>(length, 1u << 30)), 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied == 0 || (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS))) {
                inKernel = false; // this kernel or file system cannot (or stopped): copy by hand
                continue;
            }
            if (copied < 0)
                return false;
            length -= uint64_t(copied);
            continue;
        }
        if (!buffer)
            buffer.reset(new char[kBuffer]);
        const ssize_t got = ::pread(from, buffer.get(), size_t(std::min<uint64_t>(length, kBuffer)), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(to, std::string_view(buffer.get(), size_t(got))))
            return false;
        in += got;
        length -= uint64_t(got);
    }
    return true;
}

namespace {

// How long the new file must be.
uint64_t LengthOf(const std::vector<ReplaceSegment>& segments)
{
    uint64_t total = 0;
    for (const ReplaceSegment& segment : segments)
        total += segment.length > 0 ? segment.length : segment.bytes.size();
    return total;
}

// The offset of the first byte in which the files open on a and b differ
// (the size of the shorter when one begins with the other): read through
// two small buffers, nothing held. Nothing when a read fails (errno).
std::optional<uint64_t> FirstDifference(int a, int b)
{
    constexpr size_t kBuffer = 64 * 1024;
    const std::unique_ptr<char[]> left(new char[kBuffer]), right(new char[kBuffer]);
    for (uint64_t at = 0;;) {
        ssize_t gotLeft, gotRight;
        while ((gotLeft = ::pread(a, left.get(), kBuffer, off_t(at))) < 0 && errno == EINTR) {
        }
        while ((gotRight = ::pread(b, right.get(), size_t(std::max<ssize_t>(gotLeft, 1)), off_t(at))) < 0 &&
               errno == EINTR) {
        }
        if (gotLeft < 0 || gotRight < 0)
            return std::nullopt;
        const size_t common = size_t(std::min(gotLeft, gotRight));
        const auto [l, r] = std::mismatch(left.get(), left.get() + common, right.get());
        if (l != left.get() + common || common == 0 || gotLeft != gotRight)
            return at + uint64_t(l - left.get());
        at += common;
    }
}

// Writes length bytes of from, from offset on, over to at the same offset.
bool CopyOver(int from, uint64_t offset, uint64_t length, int to)
{
    constexpr size_t kBuffer = 64 * 1024;
    loff_t in = loff_t(offset), out = loff_t(offset);
    while (length > 0) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(std::min<uint64_t>(length, 1u << 30)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // A kernel copy that stops short (0 before the length) is finished
        // by hand, as CopyFileRange does: the new file is ours and as long
        // as its text, so its read of 0 is the end.
        if (copied == 0 || (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)))
            break; // by hand below
        if (copied < 0)
            return false;
        length -= uint64_t(copied);
    }
    const std::unique_ptr<char[]> buffer(length > 0 ? new char[kBuffer] : nullptr);
    while (length > 0) {
        const ssize_t got = ::pread(from, buffer.get(), size_t(std::min<uint64_t>(length, kBuffer)), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!WriteAllAt(to, std::string_view(buffer.get(), size_t(got)), off_t(out)))
            return false;
        out += got;
        in += got;
        length -= uint64_t(got);
    }
    return true;
}

// Where the kernel can make a file without a name in a folder and /proc
// can give it one later, the new file has no name until it is complete.
bool CanNameUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

} // namespace

bool FileAttributes::DifferFrom(const struct stat& st) const
{
    return (mode && *mode != (st.st_mode & 07777)) || (owner && *owner != st.st_uid) || (group && *group != st.st_gid);
}

struct stat FileAttributes::AppliedTo(struct stat st) const
{
    if (owner)
        st.st_uid = *owner;
    if (group)
        st.st_gid = *group;
    if (mode)
        st.st_mode = (st.st_mode & ~mode_t(07777)) | *mode;
    return st;
}

bool ApplyAttributes(int fd, const FileAttributes& wanted)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if ((wanted.owner && *wanted.owner != st.st_uid) || (wanted.group && *wanted.group != st.st_gid)) {
        if (::fchown(fd, wanted.owner.value_or(uid_t(-1)), wanted.group.value_or(gid_t(-1))) != 0)
            return false;
        if (::fstat(fd, &st) != 0) // the mode a change of owner left
            return false;
    }
    const mode_t mode = wanted.mode.value_or(st.st_mode & 07777);
    return (st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

bool GiveOwnerOf(int fd, const struct stat& old)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_uid == old.st_uid && st.st_gid == old.st_gid)
        return true;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    if (::geteuid() == 0)
        return false;
    // Another user cannot give a file away; a member of the file's group
    // keeps at least the group.
    if (st.st_gid != old.st_gid)
        (void)!::fchown(fd, uid_t(-1), old.st_gid);
    return true;
}

std::string LockFileName(const std::string& name)
{
    return "." + name + ".lock";
}

bool LockFileTrusted(const struct stat& lock, const struct stat& folder, const struct stat* file, bool rootOnly)
{
    if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1 || (lock.st_mode & (S_IRWXO | S_ISUID | S_ISGID)) != 0)
        return false;
    if (rootOnly)
        return lock.st_uid == 0 && (lock.st_mode & S_IRWXG) == 0;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0 && !sticky;
    if ((lock.st_mode & S_IRWXG) != 0 && (!groupWrites || lock.st_gid != folder.st_gid))
        return false;
    const uid_t owner = lock.st_uid;
    return owner == folder.st_uid || owner == 0 || owner == ::geteuid() || groupWrites ||
           (sticky && file && owner == file->st_uid);
}

namespace {

const char* const kUntrustedLock =
    QT_TRANSLATE_NOOP("OptionsFile", "The lock file of this file can be opened by users who may not save it");
const char* const kUntrustedLockFolder =
    QT_TRANSLATE_NOOP("OptionsFile", "The folder of root's locks may be written by others than root");

// Opens the root-only folder of root's locks, making it when it is
// missing (a system that does not run tmpfiles.d at boot): -1 with errno
// otherwise.
int OpenRootLockFolder(bool make)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int dir = ::open(kRootLockFolder, kFlags);
    if (dir >= 0 || errno != ENOENT || ::geteuid() != 0 || !make)
        return dir;
    const std::string path = kRootLockFolder;
    const std::string parent = path.substr(0, path.rfind('/')), leaf = path.substr(path.rfind('/') + 1);
    const int above = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (above < 0)
        return -1;
    int made = -1;
    if (::mkdirat(above, leaf.c_str(), 0700) == 0 || errno == EEXIST)
        made = ::openat(above, leaf.c_str(), kFlags);
    const int error = errno;
    ::close(above);
    errno = error;
    return made;
}

} // namespace

bool FolderLock::Unmake(int in, const std::string& lockName, int error)
{
    // The lock file this save made and could not give its owner or mode:
    // removed while it is still that file, so that the next save makes it anew.
    struct stat made {}, there {};
    if (::fstat(m_lock.Get(), &made) == 0 && ::fstatat(in, lockName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino)
        (void)::unlinkat(in, lockName.c_str(), 0);
    m_lock.Reset(-1);
    m_state = Failed;
    m_error = error;
    return false;
}

std::string FolderLock::Reason() const
{
    return m_reason ? std::string(m_reason) : ErrnoReason(m_error);
}

bool FolderLock::Open(int folder, const std::string& name, bool rootOnly, bool make)
{
    auto failed = [this](int error, const char* reason = nullptr) {
        m_state = Failed;
        m_error = error;
        m_reason = reason;
        return false;
    };
    struct stat dir {}, file {};
    const FileDescriptor rootFolder(rootOnly ? OpenRootLockFolder(make) : -1);
    if (rootOnly && !rootFolder.Valid()) {
        if (!make && errno == ENOENT && ::geteuid() == 0)
            return true; // a save makes the folder, and the lock in it
        return failed(errno);
    }
    const int in = rootOnly ? rootFolder.Get() : folder;
    if (::fstat(in, &dir) != 0)
        return failed(errno);
    if (rootOnly && (dir.st_uid != 0 || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        return failed(0, kUntrustedLockFolder);
    const bool haveFile = !rootOnly && ::fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
    const std::string lockName = rootOnly ? name + ".lock" : LockFileName(name);
    const bool sticky = (dir.st_mode & S_ISVTX) != 0;
    const bool groupWrites = !rootOnly && (dir.st_mode & S_IWGRP) != 0 && !sticky;
    const mode_t mode = groupWrites ? 0660 : 0600;
    constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    if (!make) {
        m_lock.Reset(::openat(in, lockName.c_str(), kOpen));
        if (!m_lock.Valid() && errno == ENOENT) {
            // The save would make it: where this user may make files.
            if (::faccessat(in, ".", W_OK | X_OK, AT_EACCESS) == 0)
                return true;
            m_state = NotMade;
            m_error = errno;
            return false;
        }
    }
    for (int tries = 0; make && !m_lock.Valid(); ++tries) {
        if (tries == 100)
            return failed(EAGAIN);
        m_lock.Reset(::openat(in, lockName.c_str(), kOpen | O_CREAT | O_EXCL, mode));
        if (m_lock.Valid()) {
            made = true;
            break;
        }
        auto notMade = [this] {
            m_state = NotMade;
            m_error = errno;
            return false;
        };
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return notMade();
        if (errno != EEXIST)
            return failed(errno);
        // Another save made it: open that one, never through a link.
        m_lock.Reset(::openat(in, lockName.c_str(), kOpen));
        if (!m_lock.Valid() && errno == ELOOP)
            return failed(0, kUntrustedLock);
        if (!m_lock.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS))
            return notMade();
        if (!m_lock.Valid() && errno != ENOENT)
            return failed(errno);
    }
    if (made) {
        // Root gives it to the one who owns the folder (in a sticky one,
        // the file), so that their own saves can open it; the group where
        // its members may save, whatever the umask left of the mode.
        const uid_t owner = ::geteuid() != 0 || rootOnly ? uid_t(-1) : sticky && haveFile ? file.st_uid : dir.st_uid;
        const gid_t group = groupWrites ? dir.st_gid : gid_t(-1);
        mode_t given = mode;
        if ((owner != uid_t(-1) || group != gid_t(-1)) && ::fchown(m_lock.Get(), owner, group) != 0) {
            if (::geteuid() == 0)
                return Unmake(in, lockName, errno);
            given = 0600; // not the folder's group: only this user opens it
        }
        if (::fchmod(m_lock.Get(), given) != 0)
            return Unmake(in, lockName, errno);
    }
    if (!m_lock.Valid()) {
        if (errno == ELOOP)
            return failed(0, kUntrustedLock);
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            m_state = NotMade;
            m_error = errno;
            return false;
        }
        return failed(errno);
    }
    struct stat lock {};
    if (::fstat(m_lock.Get(), &lock) != 0)
        return failed(errno);
    if (!LockFileTrusted(lock, dir, haveFile ? &file : nullptr, rootOnly))
        return failed(0, kUntrustedLock);
    return true;
}

FolderLock::FolderLock(int folder, const std::string& name, bool rootOnly, std::chrono::milliseconds wait)
{
    if (Open(folder, name, rootOnly))
        Take(wait);
}

FolderLock FolderLock::Probe(int folder, const std::string& name, bool rootOnly)
{
    FolderLock probe;
    if (!probe.Open(folder, name, rootOnly, false))
        return probe;
    if (!probe.m_lock.Valid()) {
        // None yet: the save makes it, and its flock meets this file
        // system's locks, which the folder, opened anew, answers for.
        probe.m_lock.Reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!probe.m_lock.Valid()) {
            probe.m_state = Failed;
            probe.m_error = errno;
            return probe;
        }
    }
    probe.Take(std::chrono::milliseconds(0));
    probe.m_lock.Reset(-1); // let go at once
    return probe;
}

void FolderLock::Take(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(100);
    while (::flock(m_lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        // No locks here (a network file system may emulate flock with
        // byte-range locks, or have none): the check of the file's identity
        // before the rename still stands.
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EBADF) {
            m_state = Unsupported;
            return;
        }
        if (error != EWOULDBLOCK) {
            m_state = Failed;
            m_error = error;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_state = Busy;
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    m_state = Locked;
}

bool IsLeftoverName(std::string_view entry, std::string_view name)
{
    const size_t prefix = 1 + name.size() + kLeftoverMark.size();
    if (entry.size() != prefix + kLeftoverLetters || entry.front() != '.' || entry.substr(1, name.size()) != name ||
        entry.substr(1 + name.size(), kLeftoverMark.size()) != kLeftoverMark)
        return false;
    return std::all_of(entry.begin() + long(prefix), entry.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

void RemoveLeftovers(int folder, const std::string& name)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (IsLeftoverName(entry->d_name, name))
            found.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& leftover : found) {
        struct stat st {};
        // A cleanup that fails (a sticky folder, another user's file) leaves
        // the name for its owner's next save; it is not this save's failure.
        if (::fstatat(folder, leftover.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            (void)::unlinkat(folder, leftover.c_str(), 0);
    }
}

ReplaceResult ReplaceInFolder(const ReplaceRequest& request, std::string& why)
{
    const int folder = request.folder;
    const struct stat& old = request.old;
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        return ReplaceResult::Failed;
    };
    auto failWithErrno = [&] { return fail(ErrnoReason(errno)); };
    if (!MayReplace(old))
        return fail(ErrnoReason(EACCES));

    const HeldSignals held;
    FileDescriptor file;
    std::string tempName; // set while the new file has a name of its own
    struct RemoveTemp {
        int folder;
        std::string& name;
        ~RemoveTemp()
        {
            if (!name.empty())
                ::unlinkat(folder, name.c_str(), 0);
        }
    } removeTemp{folder, tempName};

    const bool mayBeUnnamed = CanNameUnnamedFiles();
    if (mayBeUnnamed)
        file.Reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    const bool unnamed = file.Valid();
    if (!unnamed) {
        // A file system without unnamed files: a name of the leftover
        // pattern, made new (never an existing file, never through a link).
        if (mayBeUnnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failWithErrno();
        for (int tries = 0; !file.Valid() && tries < 100; ++tries) {
            std::string name = NewFileName(request.name);
            file.Reset(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
            if (file.Valid())
                tempName = std::move(name);
            else if (errno != EEXIST)
                return failWithErrno();
        }
        if (!file.Valid())
            return failWithErrno();
    }
    const int fd = file.Get();
    // The new file takes the old one's owner and group (an administrator's
    // save does not take the file from its user, nor give its group to the
    // folder's), or the ones asked for, and exactly its mode: a read-only
    // file stays read-only. The mode comes after the owner, which would
    // clear set-id bits.
    const struct stat wanted = request.attributes.AppliedTo(old);
    if (!GiveOwnerOf(fd, wanted))
        return failWithErrno();
    if (request.attributes.owner || request.attributes.group) {
        // An owner or group asked for is given, or the save fails.
        struct stat given {};
        if (::fstat(fd, &given) != 0)
            return failWithErrno();
        if (given.st_uid != wanted.st_uid || given.st_gid != wanted.st_gid)
            return fail(ErrnoReason(EPERM));
    }
    if (::fchmod(fd, request.attributes.mode.value_or(old.st_mode & 07777)) != 0)
        return failWithErrno();
    for (const ReplaceSegment& segment : request.segments) {
        const bool written = segment.length > 0 ? CopyFileRange(request.oldFile, segment.from, segment.length, fd)
                                                : WriteAll(fd, segment.bytes);
        if (!written)
            return failWithErrno();
    }
    // fsync, not fdatasync: the owner and mode are metadata that a data
    // sync need not write.
    if (::fsync(fd) != 0)
        return failWithErrno();
    if (request.beforeRename && !request.beforeRename(fd))
        return fail(QT_TRANSLATE_NOOP("OptionsFile", "The save was stopped before the replace"));

    // Saves of this program are locked out; another program may still have
    // changed the name since the file was read. Not following: a link put
    // in its place is not the file that was read.
    struct stat now {};
    if (::fstatat(folder, request.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return failWithErrno(); // the file is edited, never created
    if (!S_ISREG(now.st_mode) || !(IdentityOf(now) == IdentityOf(old)))
        return ReplaceResult::ChangedMeanwhile;
    // The old file is as it was read, so a new file shorter or longer than
    // its text is a copy that went wrong, never a text to keep.
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return failWithErrno();
    if (uint64_t(written.st_size) != LengthOf(request.segments))
        return fail(QT_TRANSLATE_NOOP("OptionsFile", "The new file did not get the whole text"));

    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int tries = 0; tempName.empty(); ++tries) {
            std::string name = NewFileName(request.name);
            if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                tempName = std::move(name);
            else if (errno != EEXIST || tries == 100)
                return failWithErrno();
        }
    }
    // Kept open for a write in place, should the rename be refused.
    const FileDescriptor source(request.inPlaceWhenBusy ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (request.inPlaceWhenBusy && !source.Valid())
        return failWithErrno();
    if (!file.Close())
        return failWithErrno();
    if (::renameat(folder, tempName.c_str(), folder, request.name.c_str()) != 0) {
        // The name is a mount point (a file bound into a container): a
        // rename cannot replace it. The new file goes when this returns.
        if (request.inPlaceWhenBusy && (errno == EBUSY || errno == EXDEV))
            return WriteInPlace(folder, request.name, old, source.Get(), request.attributes, why);
        return failWithErrno();
    }
    tempName.clear();

    // The rename is on the disk only once its folder is.
    if (::fsync(folder) != 0) {
        why = QT_TRANSLATE_NOOP("OptionsFile", "The new text is in place but may not survive a power cut");
        return ReplaceResult::InPlaceNotSynced;
    }
    return ReplaceResult::Done;
}

bool IsMountedOver(int folder, const std::string& name)
{
    struct statx file {}, parent {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &file) != 0 ||
        ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &parent) != 0)
        return false;
    if (!(file.stx_mask & STATX_MNT_ID) || !(parent.stx_mask & STATX_MNT_ID))
        return false;
    return file.stx_mnt_id != parent.stx_mnt_id;
}

ReplaceResult WriteInPlace(int folder, const std::string& name, const struct stat& old, int newFile,
                           const FileAttributes& attributes, std::string& why)
{
    auto failWithErrno = [&] {
        why = ErrnoReason(errno);
        return ReplaceResult::Failed;
    };
    if (!MayReplace(old)) {
        why = ErrnoReason(EACCES);
        return ReplaceResult::Failed;
    }
    const FileDescriptor target(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!target.Valid())
        return errno == ELOOP ? ReplaceResult::ChangedMeanwhile : failWithErrno();
    struct stat now {}, next {};
    if (::fstat(target.Get(), &now) != 0 || ::fstat(newFile, &next) != 0)
        return failWithErrno();
    // The identity first: another program's change since the read is kept.
    if (!S_ISREG(now.st_mode) || !(IdentityOf(now) == IdentityOf(old)))
        return ReplaceResult::ChangedMeanwhile;
    // The attributes asked for, by the same descriptor (the file keeps its
    // own otherwise: it is still the old file), before any byte, so that one
    // refused leaves the text as it was.
    if (attributes.DifferFrom(now) && !ApplyAttributes(target.Get(), attributes))
        return failWithErrno();
    const std::optional<uint64_t> first = FirstDifference(target.Get(), newFile);
    if (!first)
        return failWithErrno();
    const uint64_t size = uint64_t(next.st_size);
    // From here on a failure may have changed bytes of the file: it is
    // reported as a change that failed, never as a file left as it was.
    auto failedInPlace = [&] {
        why = ErrnoReason(errno);
        return ReplaceResult::InPlaceNotSynced;
    };
    // Over the old bytes first, the new length after: a crash before the
    // ftruncate leaves the old file's length, never an empty file.
    if (*first < size && !CopyOver(newFile, *first, size - *first, target.Get()))
        return failedInPlace();
    if (uint64_t(now.st_size) != size && ::ftruncate(target.Get(), off_t(size)) != 0)
        return failedInPlace();
    if (::fsync(target.Get()) != 0)
        return failedInPlace();
    return ReplaceResult::Done;
}
