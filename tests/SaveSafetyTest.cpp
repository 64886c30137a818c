// A save is reported done only when it is on the disk, and a failed one
// leaves the old file byte for byte, with no temporary file beside it.

#include "OptionsFile.h"
#include "OptionsStore.h"
#include "PieceReader.h"
#include "ProfileReader.h"
#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <grp.h>

namespace {

using Names = std::vector<std::string>;
using Strings = std::vector<std::string>;

const std::string kText = "; device\r\n[server]\r\nport=1\r\n[zlib]\r\nenable=1\r\n";

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A save in a child process: its exit code says whether it returned false
// with exactly the writer's message expected and the reason with the file.
int SaveInChildFailsWith(const std::function<void()>& prepare, const std::string& path, const std::string& text,
                         const std::string& reason)
{
    return InChild([&] {
        prepare();
        RecordedStatus messages;
        OptionsFile file(path);
        const bool saved = messages.Take(file, file.SaveString("server", "port", std::string(4096, '9').c_str()));
        if (saved)
            return 1;
        if (messages.Texts() != Strings{text})
            return 2;
        return messages.Details() == Strings{reason + ": " + path} ? 0 : 3;
    });
}

// --- write errors ----------------------------------------------------------

TEST(WriteErrors, FileSizeLimitFailsTheSaveAndKeepsTheFile)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    const int result = SaveInChildFailsWith(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kText.size() + 100, kText.size() + 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        folder.Path(), "Save ERROR", "File too large");
    EXPECT_EQ(result, 0) << "1: reported as saved, 2: other messages, 3: another reason";
    EXPECT_EQ(ReadBytes(folder.Path()), kText);
    EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"}) << "no temporary file is left";
}

TEST(WriteErrors, FullDiskFailsTheSaveAndKeepsTheFile)
{
    TempFolder folder;
    const std::string disk = folder.Dir() + "/disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    }
    const std::string path = disk + "/options.ini";
    WriteBytes(path, kText);
    {
        // Fill what is left of the disk.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    const int result = SaveInChildFailsWith([] {}, path, "Save ERROR", "No space left on device");
    const std::string after = ReadBytes(path);
    const Names left = FolderEntries(disk);
    ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(result, 0) << "1: reported as saved, 2: other messages, 3: another reason";
    EXPECT_EQ(after, kText);
    EXPECT_EQ(left, (Names{"filler", "options.ini"})) << "no temporary file is left";
}

// --- durability --------------------------------------------------------------

// One save as the kernel sees it. After the lock (the lock file beside the
// file, opened in the file's folder), every call
// works relative to the folder's descriptor, and the file's name is used
// only to read it, to check it just before the rename and in the rename: the
// new file is written and synced once, named, renamed over the old one, and
// the folder synced, and only then does the process report success.
TEST(Durability, OneSaveAtTheSystemCallFloor)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (scripts/deps.sh test installs it)";
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (no ptrace, as under user-mode emulation)";
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    const std::string trace = folder.Path("trace");
    // LeakSanitizer cannot run under ptrace; the traced save needs no leak check.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 strace -qq -o " + trace +
        " -e trace=open,openat,write,copy_file_range,fsync,fdatasync,rename,renameat,renameat2,link,linkat,flock,%stat,%fstat,unlink,"
        "unlinkat,close " VELORA_SAVE_ONCE " " + folder.Path() + " server port 8081";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(ReadBytes(folder.Path()).find("port=8081"), std::string::npos);

    std::ifstream in(trace);
    std::string line;
    std::string folderFd, fileFd;
    std::map<std::string, std::string> lockIn; // the lock file's descriptor: its folder's
    Strings steps, strays;
    auto step = [&](const std::string& name) {
        if (steps.empty() || steps.back() != name)
            steps.push_back(name);
    };
    while (std::getline(in, line)) {
        const std::string result = line.substr(line.rfind("= ") + 2);
        auto starts = [&](const std::string& call) { return line.rfind(call, 0) == 0; };
        if (folderFd.empty()) {
            // The lock file, opened in the file's folder, then locked.
            if (starts("openat(") && line.find(", \".options.ini.lock\", O_RDWR") != std::string::npos &&
                result.rfind("-", 0) != 0)
                lockIn[result.substr(0, result.find(' '))] = line.substr(7, line.find(',') - 7);
            if (starts("flock(") && result.rfind("0", 0) == 0) {
                const auto opened = lockIn.find(line.substr(6, line.find(',') - 6));
                if (opened != lockIn.end()) {
                    folderFd = opened->second;
                    step("lock");
                }
            }
            continue;
        }
        const bool namesFile = line.find("options.ini\"") != std::string::npos;
        if (starts("openat(" + folderFd + ", \"options.ini\", O_RDONLY")) {
            step("read");
        } else if (starts("openat(" + folderFd + ", \".\",") && line.find("O_TMPFILE") != std::string::npos) {
            fileFd = result;
        } else if (!fileFd.empty() && (starts("write(" + fileFd + ",") ||
                                       (starts("copy_file_range(") && line.find(", " + fileFd + ", NULL,") != std::string::npos))) {
            step("write");
        } else if (!fileFd.empty() && starts("fsync(" + fileFd + ")")) {
            steps.push_back("sync file");
        } else if (starts("newfstatat(" + folderFd + ", \"options.ini\"") ||
                   starts("fstatat64(" + folderFd + ", \"options.ini\"")) {
            step("check");
        } else if (starts("linkat(")) {
            steps.push_back(result.rfind("0", 0) == 0 ? "name" : "failed link");
        } else if (starts("renameat(" + folderFd + ", \".options.ini.saving-") ||
                   starts("renameat2(" + folderFd + ", \".options.ini.saving-")) {
            steps.push_back(line.find(", " + folderFd + ", \"options.ini\"") != std::string::npos ? "rename"
                                                                                                   : "stray rename");
        } else if (starts("fsync(" + folderFd + ")")) {
            steps.push_back("sync folder");
        } else if (starts("fsync(") || starts("fdatasync(")) {
            steps.push_back("another sync");
        } else if (namesFile) {
            strays.push_back(line); // the name looked up in another way
        }
    }
    const Strings floor{"lock", "read", "write", "sync file", "check", "name", "rename", "sync folder"};
    EXPECT_EQ(steps, floor) << ReadBytes(trace);
    EXPECT_TRUE(strays.empty()) << strays.front();
    std::string shown;
    for (const std::string& s : steps)
        shown += (shown.empty() ? "" : ", ") + s;
    std::printf("system calls of one save after the lock: %s\n", shown.c_str());
}

// --- concurrency ---------------------------------------------------------------

constexpr int kWriters = 4;
constexpr int kKeysEach = 250;

struct SaveRecord {
    bool saved;
    uint64_t order; // for the shared key: when its replace ran, among all saves
};

struct SharedLog {
    std::atomic<uint64_t> replaces;
    SaveRecord own[kWriters][kKeysEach];
    SaveRecord shared[kWriters][kKeysEach];
};

std::string OwnKey(int writer, int i)
{
    return "w" + std::to_string(writer) + "_k" + std::to_string(i);
}
std::string SharedValue(int writer, int i)
{
    return "w" + std::to_string(writer) + "_" + std::to_string(i);
}

// Several processes save at once, each its own keys and all of them one
// shared key: every save that returned true is in the final file.
TEST(Concurrency, SavesOfSeveralProcessesLoseNothing)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    auto* log = static_cast<SharedLog*>(
        ::mmap(nullptr, sizeof(SharedLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(log, MAP_FAILED);
    new (log) SharedLog{};

    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(std::make_unique<ChildProcess>(
            [&, w] {
                uint64_t order = 0;
                const StoreHooks hooks = BeforeRename([&](const std::string&, const OptionsFile::NewText&) {
                    order = log->replaces.fetch_add(1) + 1; // runs under the save's lock
                    return true;
                });
                for (int i = 0; i < kKeysEach; ++i) {
                    OptionsFile own(folder.Path(), hooks);
                    log->own[w][i].saved = own.SaveString("conc", OwnKey(w, i).c_str(), std::to_string(i).c_str());
                    OptionsFile shared(folder.Path(), hooks);
                    log->shared[w][i].saved = shared.SaveString("shared", "key", SharedValue(w, i).c_str());
                    log->shared[w][i].order = order;
                }
                return 0;
            },
            120));
    }
    for (const auto& child : children)
        EXPECT_EQ(child->Wait(), 0);

    save_invariant::KeyValues expected = save_invariant::AllValues(kText);
    int saved = 0;
    uint64_t lastShared = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kKeysEach; ++i) {
            if (log->own[w][i].saved) {
                ++saved;
                expected[{"conc", OwnKey(w, i)}] = std::to_string(i);
            }
            if (log->shared[w][i].saved) {
                ++saved;
                if (log->shared[w][i].order > lastShared) {
                    lastShared = log->shared[w][i].order;
                    expected[{"shared", "key"}] = SharedValue(w, i);
                }
            }
        }
    }
    const save_invariant::KeyValues final = save_invariant::AllValues(ReadBytes(folder.Path()));
    int lost = 0;
    for (const auto& [name, value] : expected)
        if (final.count(name) == 0 || final.at(name) != value)
            ++lost;
    std::printf("%d concurrent saves returned true, %d lost\n", saved, lost);
    EXPECT_EQ(saved, 2 * kWriters * kKeysEach) << "no save may fail for want of the lock";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(final, expected) << "nothing else changed";
    EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"});
    ::munmap(log, sizeof(SharedLog));
}

// Another program changes the file between a save's read and its replace.
TEST(Concurrency, ChangeByAnotherProgramIsReadAgainAndKept)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    const std::string other = "; device\r\n[server]\r\nport=1\r\n[zlib]\r\nenable=0\r\n; their note\r\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"written in place", [&](const std::string& path) { WriteBytes(path, other); }},
        {"replaced by rename",
         [&](const std::string& path) {
             WriteBytes(path + ".new", other);
             std::rename((path + ".new").c_str(), path.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.Path(), kText);
        int calls = 0;
        RecordedStatus messages;
        OptionsFile file(folder.Path(), BeforeRename([&](const std::string& path, const OptionsFile::NewText&) {
            if (calls++ == 0)
                c.change(path);
            return true;
        }));
        EXPECT_TRUE(messages.Take(file, file.SaveString("server", "port", "2")));
        EXPECT_EQ(calls, 2) << "the edit is made again on the new text";
        EXPECT_EQ(ReadBytes(folder.Path()), "; device\r\n[server]\r\nport=2\r\n[zlib]\r\nenable=0\r\n; their note\r\n");
        EXPECT_TRUE(messages.Texts().empty());
    }
}

TEST(Concurrency, FileThatKeepsChangingOrGoesAwayFailsTheSave)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    RecordedStatus messages;
    int calls = 0;
    {
        OptionsFile file(folder.Path(), BeforeRename([&](const std::string& path, const OptionsFile::NewText&) {
            WriteBytes(path, kText + "; change " + std::to_string(++calls) + "\r\n");
            return true;
        }));
        EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "2")));
    }
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 10) << "the tries are bounded";
    EXPECT_EQ(ReadBytes(folder.Path()), kText + "; change " + std::to_string(calls) + "\r\n");

    // Removed meanwhile: the save fails and creates nothing.
    {
        OptionsFile file(folder.Path(), BeforeRename([](const std::string& path, const OptionsFile::NewText&) {
            std::remove(path.c_str());
            return true;
        }));
        EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "3")));
    }
    EXPECT_EQ(messages.Texts(), (Strings{"Save ERROR", "Save ERROR"}));
    EXPECT_TRUE(FolderEntries(folder.Dir()).empty());
}

// --- modes -----------------------------------------------------------------------

TEST(Modes, TheReplacedFileKeepsExactlyItsMode)
{
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0400, 0444, 0600, 0640, 0664}) {
        SCOPED_TRACE(std::to_string(mode));
        if (!root && (mode & 0200) == 0) {
            std::printf("mode %o: only root may save a read-only file; skipped\n", unsigned(mode));
            continue;
        }
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        ASSERT_EQ(::chmod(folder.Path().c_str(), mode), 0);
        ASSERT_TRUE(OptionsFile(folder.Path()).SaveString("server", "port", "2"));
        EXPECT_NE(ReadBytes(folder.Path()).find("port=2"), std::string::npos);
        EXPECT_EQ(ModeOf(folder.Path()), mode);
    }
}

// --- odd files -----------------------------------------------------------------

// Neither a load nor a save may hang or abort on something that is not a
// regular file, or on a file too large for memory: a load changes nothing,
// a save says "Open ERROR". Each case runs in a child that is ended if it hangs.
constexpr int kNoMemoryLimit = 5;

int OddFileIsRefused(const std::string& path, rlim_t addressSpace = RLIM_INFINITY, unsigned timeoutSeconds = 10)
{
    return InChild(
        [&] {
            if (addressSpace != RLIM_INFINITY) {
                const rlimit limit{addressSpace, addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
                // User-mode emulation (qemu-user) does not enforce the limit.
                void* probe = std::malloc(size_t(addressSpace));
                std::free(probe);
                if (probe)
                    return kNoMemoryLimit;
            }
            OptionsStore store;
            if (store.Load(path) != -1 || !store.Entries().empty())
                return 1;
            std::string value;
            if (ReadProfileString("server", "port", value, "none", path) != 0 || value != "none")
                return 2;
            RecordedStatus messages;
            // A key that is not in the file: the save must read all of it.
            OptionsFile file(path);
            if (messages.Take(file, file.SaveString("log_level", "level", "2")) || messages.Texts() != Strings{"Open ERROR"})
                return 3;
            return messages.Details().front().find(": " + path) != std::string::npos ? 0 : 4;
        },
        timeoutSeconds);
}

TEST(OddFiles, AreRefusedAtOnce)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string& path)> make; // false: cannot be made here
    };
    const Case cases[] = {
        {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"character_device",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0 || // /dev/zero's numbers
                    ::symlink("/dev/zero", p.c_str()) == 0;
         }},
        {"socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         }},
        {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(c.make(folder.Path()));
        EXPECT_EQ(OddFileIsRefused(folder.Path()), 0) << "1 load, 2 lookup, 3 save, 4 no file named; 142 hung";
        EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"});
        EXPECT_TRUE(LockFiles(folder.Dir()).empty()) << "no lock file beside what is no file to edit";
    }
}

TEST(OddFiles, FileLargerThanMemoryFailsLikeOneThatCannotBeRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process instead of failing an allocation";
#else
    // Sparse files: 40 GiB, and just over 4 GiB, which a 32-bit size would
    // wrap to a few bytes.
    for (const off_t size : {off_t(40) << 30, (off_t(4) << 30) + 1024}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        ASSERT_EQ(::truncate(folder.Path().c_str(), size), 0);
        // A 64-bit process gets a limit it cannot read such a file within; a
        // 32-bit one must refuse it without one, rather than wrap its size.
        // Before it refuses, the load reads as far as memory lets it (about a
        // gigabyte): under user-mode emulation (scripts/cross-check.sh) that
        // takes ten to twenty times as long as on the processor itself.
        const unsigned hung = std::getenv("VELORA_EMULATED") ? 180 : 10;
        const int result = OddFileIsRefused(folder.Path(), sizeof(void*) == 8 ? rlim_t(1) << 30 : RLIM_INFINITY, hung);
        if (result == kNoMemoryLimit)
            GTEST_SKIP() << "a child's address-space limit is not enforced here (user-mode emulation)";
        EXPECT_EQ(result, 0) << "1 load, 2 lookup, 3 save; 134 aborted";
    }
#endif
}

// --- planted links -------------------------------------------------------------

// Users of the tests below, made up: a folder's owner, a member of the group
// that may save, and another user; none of them needs to exist.
constexpr uid_t kFolderOwner = 64001;
constexpr uid_t kMember = 64002;
constexpr uid_t kOtherUser = 64003;
constexpr gid_t kGroup = 64000;

// Runs body in a child as uid (in the group kGroup), or as root for uid 0.
int InChildAs(uid_t uid, const std::function<int()>& body)
{
    return InChild([&] {
        if (uid != 0 && (::setgroups(1, &kGroup) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                         ::setresuid(uid, uid, uid) != 0))
            return 100;
        return body();
    });
}

// A link in a folder that others than its owner may write (group- or
// world-writable) is followed only when the saver or root owns it: anyone
// else could have planted it to point the save at another file. Out of a
// folder of another user than the saver and root, only that user's things
// are followed, and not the "/" an absolute link starts again from (the
// links here are absolute): that user could have made them point at a file
// the saver may write and the user may not.
struct TrustCase {
    const char* name;
    mode_t folderMode;
    bool folderOfTheSaver; // else of kFolderOwner
    uid_t saver;
    // Followed or not ('Y'/'N') for a link of: the saver, root, the
    // folder's owner, another user.
    const char* followed;
};

const TrustCase kTrust[] = {
    {"root_own_0755", 0755, true, 0, "YYYY"},
    {"root_other_0755", 0755, false, 0, "NNNN"},
    {"root_own_2775", 02775, true, 0, "YYYN"},
    {"root_other_2775", 02775, false, 0, "NNNN"},
    {"root_own_1777", 01777, true, 0, "YYYN"},
    {"root_other_1777", 01777, false, 0, "NNNN"},
    {"root_own_0777", 0777, true, 0, "YYYN"},
    {"root_other_0777", 0777, false, 0, "NNNN"},
    {"member_own_0755", 0755, true, kMember, "YYYY"},
    {"member_other_0755", 0755, false, kMember, "NNNN"},
    {"member_own_2775", 02775, true, kMember, "YYYN"},
    {"member_other_2775", 02775, false, kMember, "NNNN"},
    {"member_own_1777", 01777, true, kMember, "YYYN"},
    {"member_other_1777", 01777, false, kMember, "NNNN"},
    {"member_own_0777", 0777, true, kMember, "YYYN"},
    {"member_other_0777", 0777, false, kMember, "NNNN"},
};

class TrustedLinks : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustedLinks, FollowedOnlyWhenTheSaverCanTrustThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other users and saves as a member need root to set up";
    const TrustCase& c = GetParam();
    const uid_t folderOwner = c.folderOfTheSaver ? c.saver : kFolderOwner;
    const uid_t linkOwners[] = {c.saver, 0, folderOwner, kOtherUser};
    for (size_t i = 0; i < std::size(linkOwners); ++i) {
        SCOPED_TRACE("link of " + std::to_string(linkOwners[i]));
        TempFolder base;
        ASSERT_EQ(::chmod(base.Dir().c_str(), 0755), 0);
        const std::string victims = base.Dir() + "/victims";
        ASSERT_EQ(::mkdir(victims.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(victims.c_str(), 0777), 0);
        const std::string victim = victims + "/victim.conf";
        WriteBytes(victim, kText);
        ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
        const std::string shared = base.Dir() + "/shared";
        ASSERT_TRUE(MakeFolder(shared, folderOwner, kGroup, c.folderMode)) << std::strerror(errno);
        const std::string link = shared + "/options.ini";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), linkOwners[i], kGroup), 0);

        const bool followed = c.followed[i] == 'Y';
        const int result = InChildAs(c.saver, [&] {
            OptionsStore store;
            if (store.Load(link) != (followed ? 0 : -1))
                return 1;
            RecordedStatus messages;
            OptionsFile file(link);
            if (messages.Take(file, file.SaveString("server", "port", "2")) != followed)
                return 2;
            if (!followed && (messages.Texts() != Strings{"Open ERROR"} ||
                              (messages.Details().front().find("belongs to another user") == std::string::npos &&
                               messages.Details().front().find(" owns is refused: ") == std::string::npos)))
                return 3;
            return 0;
        });
        EXPECT_EQ(result, 0) << "1 load, 2 save, 3 message; 100 could not become the saver";
        EXPECT_EQ(ReadBytes(victim).find("port=2") != std::string::npos, followed);
    }
}

INSTANTIATE_TEST_SUITE_P(PlantedLinks, TrustedLinks, ::testing::ValuesIn(kTrust), CaseName());

// A folder that the group kGroup may write (shared: root:kGroup 2775,
// setgid, as the package's folder was) beside a root-only file
// (private/victim, 0600, holding text).
struct MembersFolder {
    TempFolder base;
    std::string secret = base.Dir() + "/private";
    std::string victim = secret + "/victim";
    std::string shared = base.Dir() + "/shared";
};

void MakeMembersFolder(const MembersFolder& f, const std::string& text)
{
    ASSERT_EQ(::chmod(f.base.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(f.secret.c_str(), 0700), 0);
    WriteBytes(f.victim, text);
    ASSERT_EQ(::chmod(f.victim.c_str(), 0600), 0);
    ASSERT_TRUE(MakeFolder(f.shared, 0, kGroup, 02775)) << std::strerror(errno);
}

// A member of the group that may edit a root-owned file swaps it for a link
// to a file only root may read, and back, as fast as it can, while root
// saves: every save writes the file it read, or nothing; the other file
// never changes.
TEST(PlantedLinks, ASwappedNameNeverRedirectsASave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a member swapping names under root's saves needs root to set up";
    const MembersFolder folders;
    const std::string victimText = "only root reads this\n";
    ASSERT_NO_FATAL_FAILURE(MakeMembersFolder(folders, victimText));
    const std::string &secret = folders.secret, &victim = folders.victim, &shared = folders.shared;
    const std::string path = shared + "/options.ini";
    WriteBytes(path, kText);
    ASSERT_EQ(::chown(path.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    const std::string swap = shared + "/swap";

    ChildProcess swapper(
        [&] {
            if (::setgroups(1, &kGroup) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                ::setresuid(kMember, kMember, kMember) != 0 || ::symlink(victim.c_str(), swap.c_str()) != 0)
                return 1;
            for (;;)
                ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        },
        120);
    ASSERT_TRUE(swapper.Started());
    ::usleep(20000);
    int done = 0, refused = 0;
    const int saves = 400;
    for (int i = 0; i < saves; ++i)
        (OptionsFile(path).SaveString("server", "port", std::to_string(i).c_str()) ? done : refused)++;
    ASSERT_EQ(swapper.Kill(SIGKILL), 128 + SIGKILL) << "the member could not start swapping";

    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(ReadBytes(victim), victimText);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(FolderEntries(secret), Names{"victim"}) << "nothing is made beside the other file";
    const Names left = FolderEntries(shared);
    EXPECT_EQ(left, (Names{"options.ini", "swap"})) << "no new file is left beside the file";
    std::printf("swap race: %d saves while a member swapped the name, %d done, %d refused, the other file %s\n", saves,
                done, refused, ReadBytes(victim) == victimText ? "unchanged" : "CHANGED");
}

// --- folders, owners and names ---------------------------------------------------

// Root saving in a folder that the group kGroup may write (root:kGroup 2775,
// setgid, as the package's folder was), with a root-only file beside it:
// what a member can do there, and what root's save must keep.
struct OwnershipCase {
    const char* name;
    // Makes the case in the shared folder; gives the path that root saves.
    std::function<std::string(const std::string& shared, const std::string& victim)> make;
    const char* refusal; // the reason of the save's failure; "" when it must succeed
    struct Expected {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } file, backup; // of the file the path names, and of its backup (mode 0: none made)
};

const OwnershipCase kOwnership[] = {
    {"subfolder_swapped_for_a_members_own_with_a_link_in_it",
     [](const std::string& shared, const std::string& victim) {
         // The member renamed the real "site" away and made her own, with
         // a link of hers at the file's name.
         const std::string site = shared + "/site";
         if (::mkdir(site.c_str(), 0755) != 0 || ::chown(site.c_str(), kMember, kGroup) != 0 ||
             ::symlink(victim.c_str(), (site + "/options.ini").c_str()) != 0 ||
             ::lchown((site + "/options.ini").c_str(), kMember, kGroup) != 0)
             return std::string();
         return site + "/options.ini";
     },
     "A folder on the way belongs to another user, in a folder that others may write", {0, 0, 0600}, {0, 0, 0}},
    {"setgid_folder_gives_the_new_file_no_other_group",
     [](const std::string& shared, const std::string&) {
         const std::string path = shared + "/options.ini";
         WriteBytes(path, kText);
         return ::chown(path.c_str(), 0, 0) == 0 && ::chmod(path.c_str(), 0640) == 0 ? path : std::string();
     },
     "", {0, 0, 0640}, {0, 0, 0640}},
    {"backup_takes_the_old_files_owner_group_and_mode",
     [](const std::string& shared, const std::string&) {
         const std::string path = shared + "/options.ini";
         WriteBytes(path, kText);
         return ::chown(path.c_str(), kMember, 0) == 0 && ::chmod(path.c_str(), 0604) == 0 ? path : std::string();
     },
     "", {kMember, 0, 0604}, {kMember, 0, 0604}},
    {"hard_link_to_a_root_only_file",
     [](const std::string& shared, const std::string& victim) {
         const std::string path = shared + "/options.ini";
         return ::link(victim.c_str(), path.c_str()) == 0 ? path : std::string();
     },
     "The file has other names", {0, 0, 0600}, {0, 0, 0}},
};

class Ownership : public ::testing::TestWithParam<OwnershipCase> {};

// Root saves the path with a backup, and reads it as get, list and the
// store do: the file keeps its owner, group and mode, the backup gets the
// same, and where the case is an attack nothing of the root-only file is
// read, copied or changed.
TEST_P(Ownership, RootsSaveKeepsOwnersAndFollowsNoMember)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "other users' folders, links and groups need root to set up";
    const OwnershipCase& c = GetParam();
    const MembersFolder folders;
    const std::string victimText = "[server]\ntoken=only-root-reads-this\n";
    ASSERT_NO_FATAL_FAILURE(MakeMembersFolder(folders, victimText));
    const std::string &victim = folders.victim, &shared = folders.shared;
    const std::string path = c.make(shared, victim);
    ASSERT_FALSE(path.empty()) << std::strerror(errno);
    const bool refused = *c.refusal != '\0';

    OptionsStore store;
    EXPECT_EQ(store.Load(path), refused ? -1 : 0);
    std::string read, why;
    EXPECT_EQ(ReadFileBytes(path, read, &why), !refused) << why;
    if (refused) {
        EXPECT_EQ(why, c.refusal);
    }
    RecordedStatus messages;
    OptionsFile file(path);
    file.KeepOldBytes([](const std::string& name) { return name + ".old"; });
    EXPECT_EQ(messages.Take(file, file.SaveSettings({{"server", "port", "2"}})), !refused);
    if (refused) {
        EXPECT_EQ(messages.Details(), Strings{std::string(c.refusal) + ": " + path});
    } else {
        EXPECT_NE(ReadBytes(path).find("port=2"), std::string::npos);
    }

    auto expect = [](const std::string& what, const OwnershipCase::Expected& e) {
        struct stat st {};
        ASSERT_EQ(::stat(what.c_str(), &st), 0) << what;
        EXPECT_EQ(st.st_uid, e.uid) << what;
        EXPECT_EQ(st.st_gid, e.gid) << what;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << what;
    };
    expect(refused ? victim : path, c.file);
    EXPECT_EQ(ReadBytes(victim), victimText) << "the root-only file never changes";
    if (c.backup.mode != 0) {
        expect(file.BackupPath(), c.backup);
        EXPECT_EQ(ReadBytes(file.BackupPath()), kText);
    } else {
        EXPECT_TRUE(file.BackupPath().empty());
    }
    if (refused) {
        for (const std::string& name : FolderEntries(path.substr(0, path.rfind('/')))) {
            EXPECT_EQ(name.find(".old"), std::string::npos) << "a refused save makes no copy: " << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FoldersOwnersAndNames, Ownership, ::testing::ValuesIn(kOwnership), CaseName());

// --- savers of one file, and an outsider -------------------------------------------

// Where one file lies that two users may both replace, and the lock file
// that the first save leaves beside it.
struct SaversCase {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode; // the folder's group is kGroup
    uid_t fileOwner;
    mode_t fileMode; // the file's group is kGroup
    uid_t first, second;
    struct {
        uid_t uid;
        gid_t gid; // (gid_t)-1: any (no group bits)
        mode_t mode;
    } lock;
};

const SaversCase kSavers[] = {
    {"root_and_the_owner_in_the_owners_folder", kMember, 0755, kMember, 0644, 0, kMember, {kMember, gid_t(-1), 0600}},
    {"the_owner_and_root_in_the_owners_folder", kMember, 0755, kMember, 0644, kMember, 0, {kMember, gid_t(-1), 0600}},
    {"root_and_a_member_in_a_group_folder", 0, 02775, 0, 0664, 0, kMember, {0, kGroup, 0660}},
    {"two_members_in_a_group_folder", 0, 02775, kMember, 0664, kMember, kFolderOwner, {kMember, kGroup, 0660}},
};

class Savers : public ::testing::TestWithParam<SaversCase> {};

// Runs body in a child as a user of no group of the file's: an outsider.
ChildProcess AsOutsider(const std::function<int()>& body)
{
    return ChildProcess(
        [&] {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                return 100;
            return body();
        },
        120);
}

// An outsider who may read the folder and the file holds every lock it can
// take on them (flock, shared and exclusive, and a read lock of fcntl,
// which holds off a write lock) and cannot open the lock file: both savers
// still save at once, with no wait at all. Then the two save 200 times each
// at once, each its own keys: no update is lost.
TEST_P(Savers, ShareOneLockThatNoOutsiderCanHold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "other users' folders and saves as them need root to set up";
    const SaversCase& c = GetParam();
    TempFolder base;
    ASSERT_EQ(::chmod(base.Dir().c_str(), 0755), 0);
    const std::string dir = base.Dir() + "/shared";
    ASSERT_TRUE(MakeFolder(dir, c.folderOwner, kGroup, c.folderMode)) << std::strerror(errno);
    const std::string path = dir + "/options.ini";
    WriteBytes(path, kText);
    ASSERT_EQ(::chown(path.c_str(), c.fileOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    const std::string lock = dir + "/" + LockFileName("options.ini");

    StoreHooks once;
    once.lockWait = std::chrono::milliseconds(0);
    auto saveOnceAs = [&](uid_t uid, const char* value) {
        return InChildAs(uid, [&] {
            OptionsFile file(path, once);
            return file.SaveString("server", "port", value) ? 0 : file.LockBusy() ? 2 : 1;
        });
    };
    ASSERT_EQ(saveOnceAs(c.first, "1"), 0) << "the first save";
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0) << "the first save leaves the lock file";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, c.lock.uid);
    if (c.lock.gid != gid_t(-1)) {
        EXPECT_EQ(st.st_gid, c.lock.gid);
    }
    EXPECT_EQ(st.st_mode & 07777, c.lock.mode);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ChildProcess outsider = AsOutsider([&] {
        ::close(ready[0]);
        const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (folder < 0 || file < 0 || again < 0)
            return 1;
        if (::flock(folder, LOCK_EX | LOCK_NB) != 0 || ::flock(file, LOCK_SH | LOCK_NB) != 0)
            return 2;
        struct flock readLock {};
        readLock.l_type = F_RDLCK;
        readLock.l_whence = SEEK_SET;
        if (::fcntl(again, F_OFD_SETLK, &readLock) != 0)
            return 3;
        const int folderRead = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderRead < 0 || ::fcntl(folderRead, F_OFD_SETLK, &readLock) != 0)
            return 4;
        if (::open(lock.c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES)
            return 5; // the lock file must be closed to it
        if (::write(ready[1], "y", 1) != 1)
            return 6;
        ::pause();
        return 0;
    });
    ::close(ready[1]);
    char word = 0;
    const bool holding = ::read(ready[0], &word, 1) == 1;
    ::close(ready[0]);
    if (!holding) {
        FAIL() << "the outsider could not take its locks (1 open, 2 flock, 3 fcntl, 4 the folder's fcntl, 5 "
                  "opened the lock file, 100 could not become the outsider): "
               << outsider.Wait();
    }
    EXPECT_EQ(saveOnceAs(c.first, "2"), 0) << "2: the outsider held the lock";
    EXPECT_EQ(saveOnceAs(c.second, "3"), 0) << "2: the outsider held the lock";
    std::string read;
    EXPECT_TRUE(ReadFileBytes(path, read)) << "a read takes no lock";
    EXPECT_NE(read.find("port=3"), std::string::npos);
    outsider.Kill(SIGKILL);

    constexpr int kSaves = 200;
    auto saver = [&](uid_t uid, const char* prefix) {
        return std::make_unique<ChildProcess>(
            [&, uid, prefix] {
                if (uid != 0 && (::setgroups(1, &kGroup) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                                 ::setresuid(uid, uid, uid) != 0))
                    return 100;
                int failed = 0;
                for (int i = 0; i < kSaves; ++i)
                    failed += !OptionsFile(path).SaveString("conc", (prefix + std::to_string(i)).c_str(),
                                                            std::to_string(i).c_str());
                return failed == 0 ? 0 : 1;
            },
            300);
    };
    const auto a = saver(c.first, "a"), b = saver(c.second, "b");
    EXPECT_EQ(a->Wait(), 0) << "a save of the first failed";
    EXPECT_EQ(b->Wait(), 0) << "a save of the second failed";
    const save_invariant::KeyValues final = save_invariant::AllValues(ReadBytes(path));
    std::vector<std::string> lost;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kSaves; ++i) {
            const auto found = final.find({"conc", prefix + std::to_string(i)});
            if (found == final.end() || found->second != std::to_string(i))
                lost.push_back(prefix + std::to_string(i));
        }
    EXPECT_TRUE(lost.empty()) << "lost: " << lost.front();
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
}

INSTANTIATE_TEST_SUITE_P(OneFile, Savers, ::testing::ValuesIn(kSavers), CaseName());

// --- signals ---------------------------------------------------------------------

// Saves on two threads at once, each its own file in its own folder, so
// that their replaces overlap; forever, or count times each.
void SaveOnTwoThreads(const std::string& first, const std::string& second, int count)
{
    auto saves = [count](const std::string& path) {
        for (int i = 0; count < 0 || i < count; ++i)
            OptionsFile(path).SaveString("server", "port", std::to_string(i).c_str());
    };
    std::thread a(saves, first), b(saves, second);
    a.join();
    b.join();
}

// The handler that holds termination signals during a replace is the
// process's, installed once: saves on several threads leave the program's
// own disposition in place, and a signal that comes during them is
// delivered once the last one has ended, never lost.
TEST(Signals, ThreadedSavesLeaveTheDispositionAndLoseNoSignal)
{
    TempFolder one, two;
    WriteBytes(one.Path(), kText);
    WriteBytes(two.Path(), kText);
    // After the saves, SIGTERM ends the process as it would have before them.
    ChildProcess after(
        [&] {
            SaveOnTwoThreads(one.Path(), two.Path(), 300);
            ::raise(SIGTERM);
            return 0;
        },
        60);
    EXPECT_EQ(after.Wait(), 128 + SIGTERM) << "0: SIGTERM was still held after the saves";

    // During them: the process ends, with no file half made.
    ChildProcess during(
        [&] {
            std::thread saving([&] { SaveOnTwoThreads(one.Path(), two.Path(), -1); });
            ::usleep(100000);
            ::kill(::getpid(), SIGTERM);
            ::sleep(10);
            return 0; // the signal was lost
        },
        60);
    EXPECT_EQ(during.Wait(), 128 + SIGTERM) << "0: the signal was lost";
    for (const TempFolder* folder : {&one, &two}) {
        EXPECT_EQ(FolderEntries(folder->Dir()), Names{"options.ini"});
        EXPECT_EQ(save_invariant::AllValues(ReadBytes(folder->Path())).size(),
                  save_invariant::AllValues(kText).size());
    }
}

// --- the piece reader ------------------------------------------------------------

// A file that grows after its size was taken is read to that size and no
// further: every position found in it lies within the size a save copies.
TEST(PieceReader, ReadsNoMoreThanItWasTold)
{
    TempFolder folder;
    const std::string text = kText + "[vendor]\r\n" + std::string(10000, 'x') + "\r\n";
    WriteBytes(folder.Path(), text);
    const FileDescriptor fd(::open(folder.Path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    {
        std::ofstream grow(folder.Path(), std::ios::binary | std::ios::app);
        grow << "[grown]\r\nkey=after the size was taken\r\n";
        ASSERT_TRUE(grow.flush());
    }
    std::string seen;
    bool lastSeen = false;
    ASSERT_TRUE(ReadInPieces(fd.Get(), text.size(), [&](std::string_view piece, uint64_t offset, bool last) {
        EXPECT_EQ(offset, seen.size());
        seen.append(piece);
        lastSeen = last;
        return PieceUse::Next;
    }, nullptr, PieceSize(4096)));
    EXPECT_EQ(seen, text);
    EXPECT_TRUE(lastSeen);
}

// --- locks ---------------------------------------------------------------------

bool CanTrace()
{
    return std::system("command -v strace >/dev/null 2>&1") == 0 &&
           std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// Runs the one-save tool on path (server/port=value) with extra words
// before it (a tracer), and gives its exit code and standard error.
std::pair<int, std::string> SaveOnce(const std::string& before, const std::string& path, const std::string& value)
{
    const std::string errors = path + ".errors";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + before + " " VELORA_SAVE_ONCE " " + path +
                                " server port " + value + " 2>" + errors;
    const int status = std::system(command.c_str());
    std::string text = ReadBytes(errors);
    std::remove(errors.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(Locks, WithoutLocksTheSaveGoesOnAndAnyOtherLockErrorSaysWhy)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    struct Case {
        const char* error;
        bool saved;
        const char* says;
    };
    // What a file system without locks answers (a network one's emulation
    // answers EBADF for a folder opened for reading), then a real error.
    const Case cases[] = {
        {"ENOLCK", true, ""},
        {"EOPNOTSUPP", true, ""},
        {"ENOSYS", true, ""},
        {"EBADF", true, ""},
        {"EPERM", false, "Save ERROR: Operation not permitted: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        const auto [code, errors] =
            SaveOnce(std::string("strace -qq -o /dev/null -e trace=flock -e inject=flock:error=") + c.error,
                     folder.Path(), "7");
        EXPECT_EQ(code, c.saved ? 0 : 1) << errors;
        EXPECT_EQ(ReadBytes(folder.Path()).find("port=7") != std::string::npos, c.saved);
        if (!c.saved) {
            EXPECT_NE(errors.find(std::string(c.says) + folder.Path()), std::string::npos) << errors;
        }
    }
}

TEST(Locks, ALockHeldByAnotherSaveWaitsTenSecondsThenSaysSo)
{
    if (std::system("command -v flock >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "flock(1) is not installed";
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    ASSERT_TRUE(OptionsFile(folder.Path()).SaveString("server", "port", "6")); // makes the lock file
    const std::string lock = folder.Path(LockFileName("options.ini"));
    const std::string held = folder.Path("held");
    // flock(1) takes the same lock a save takes, on the lock file, and says
    // when it holds it; in a process group of its own, ended whole afterwards.
    const std::string command = "touch " + held + "; sleep 30";
    ChildProcess holder(
        [&] {
            ::execlp("flock", "flock", "-x", lock.c_str(), "sh", "-c", command.c_str(), nullptr);
            return 127;
        },
        60, ChildProcess::OwnGroup);
    for (int i = 0; i < 500 && ::access(held.c_str(), F_OK) != 0; ++i)
        ::usleep(10000);
    const bool holding = ::access(held.c_str(), F_OK) == 0;
    const std::string before = ReadBytes(folder.Path());
    // One try, in this process: fails at once and says why.
    StoreHooks once;
    once.lockWait = std::chrono::milliseconds(0);
    OptionsFile tried(folder.Path(), once);
    const bool triedSaved = holding && tried.SaveString("server", "port", "8");
    const auto start = std::chrono::steady_clock::now();
    const auto [code, errors] = holding ? SaveOnce("", folder.Path(), "7") : std::pair<int, std::string>{};
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.Kill(SIGKILL);
    ASSERT_TRUE(holding) << "flock(1) did not take the lock";
    EXPECT_FALSE(triedSaved);
    EXPECT_TRUE(tried.LockBusy());
    EXPECT_EQ(tried.ErrorString(), "Save ERROR: Another save of this file has not ended: " + folder.Path());
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("Save ERROR: Another save of this file has not ended: " + folder.Path()), std::string::npos)
        << errors;
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_EQ(ReadBytes(folder.Path()), before);
    // Let go (once the holder's processes, which share its lock, are gone):
    // a try saves, and says the lock was not what failed.
    bool saved = false;
    for (int i = 0; i < 500 && !saved; ++i)
        saved = tried.SaveString("server", "port", "8") || (::usleep(10000), false);
    EXPECT_TRUE(saved);
    EXPECT_FALSE(tried.LockBusy());
}

// A saver who may not write the folder can make no lock file there (nor
// open the one its owner's saves made), nor replace the file: a save of
// what the file already holds still succeeds (it writes nothing), any other
// fails as the replace would; and it leaves no lock file.
TEST(Locks, WhereNoLockFileCanBeMadeOnlyASaveThatWritesNothingGoesOn)
{
    struct Case {
        const char* name;
        const char* value;
        bool lockThere; // made by a save of the folder's owner before
        bool saved;
    };
    const Case cases[] = {
        {"the_value_the_file_holds", "1", false, true},
        {"another_value", "7", false, false},
        {"the_value_the_file_holds_beside_the_owners_lock", "1", true, true},
        {"another_value_beside_the_owners_lock", "7", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0644), 0);
        if (c.lockThere) {
            ASSERT_TRUE(OptionsFile(folder.Path()).SaveString("server", "port", "1"));
        }
        // Root writes any folder: a user who is not the folder's owner stands in.
        const bool root = ::geteuid() == 0;
        ASSERT_EQ(::chmod(folder.Dir().c_str(), root ? 0755 : 0555), 0);
        const int result = InChild([&] {
            if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                         ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
                return 100;
            OptionsFile file(folder.Path());
            const bool saved = file.SaveString("server", "port", c.value);
            if (saved != c.saved)
                return 1;
            if (!saved && file.ErrorString() != "Save ERROR: Permission denied: " + folder.Path())
                return 2;
            return 0;
        });
        ASSERT_EQ(::chmod(folder.Dir().c_str(), 0755), 0);
        EXPECT_EQ(result, 0) << "1: saved or not, 2: the message; 100: could not become another user";
        EXPECT_EQ(ReadBytes(folder.Path()), kText);
        EXPECT_EQ(LockFiles(folder.Dir()), c.lockThere ? Names{LockFileName("options.ini")} : Names{});
    }
}

// What stands at the lock file's name and is not a lock file only the
// file's savers can open fails the save before anything is read, and is
// left as it was: never followed, opened for writing only when it is a
// regular file, never made the lock.
TEST(Locks, ALockFileOthersCouldOpenFailsTheSave)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string& lock, const std::string& other)> make;
    };
    const Case cases[] = {
        {"symbolic_link", [](const std::string& lock, const std::string& other) {
             return ::symlink(other.c_str(), lock.c_str()) == 0;
         }},
        {"readable_by_everyone", [](const std::string& lock, const std::string&) {
             WriteBytes(lock, "");
             return ::chmod(lock.c_str(), 0644) == 0;
         }},
        {"second_name_of_another_file", [](const std::string& lock, const std::string& other) {
             return ::link(other.c_str(), lock.c_str()) == 0;
         }},
        {"fifo", [](const std::string& lock, const std::string&) { return ::mkfifo(lock.c_str(), 0600) == 0; }},
        {"folder", [](const std::string& lock, const std::string&) { return ::mkdir(lock.c_str(), 0700) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        const std::string other = folder.Path("other");
        WriteBytes(other, "other\n");
        ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
        const std::string lock = folder.Path(LockFileName("options.ini"));
        ASSERT_TRUE(c.make(lock, other)) << std::strerror(errno);
        RecordedStatus messages;
        OptionsFile file(folder.Path());
        EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "7")));
        EXPECT_EQ(messages.Texts(), Strings{"Save ERROR"});
        ASSERT_EQ(messages.Details().size(), 1u);
        const std::string& detail = messages.Details().front();
        EXPECT_TRUE(detail == "The lock file of this file can be opened by users who may not save it: " + folder.Path() ||
                    detail == "Is a directory: " + folder.Path())
            << detail;
        EXPECT_EQ(ReadBytes(folder.Path()), kText);
        EXPECT_EQ(ReadBytes(other), "other\n");
        struct stat st {};
        ASSERT_EQ(::stat(other.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// --- what a save says -------------------------------------------------------------

TEST(Durability, WhereTheKernelCannotCopyTheRestIsCopiedByHand)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    for (const char* error : {"EXDEV", "EOPNOTSUPP", "ENOSYS", "EINVAL"}) {
        SCOPED_TRACE(error);
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        const auto [code, errors] = SaveOnce(
            std::string("strace -qq -o /dev/null -e trace=copy_file_range -e inject=copy_file_range:error=") + error,
            folder.Path(), "7");
        EXPECT_EQ(code, 0) << errors;
        EXPECT_EQ(ReadBytes(folder.Path()), "; device\r\n[server]\r\nport=7\r\n[zlib]\r\nenable=1\r\n");
    }
}

// A kernel copy that stops short (0 before the length asked for) is not
// taken for the end of the old file: the rest is copied by hand. Where the
// hand copy stops short too, the new file's size tells, and the save fails
// with the old file kept.
TEST(Durability, AShortKernelCopyIsNeverTakenForDone)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    const std::string saved = "; device\r\n[server]\r\nport=7\r\n[zlib]\r\nenable=1\r\n";
    struct Case {
        const char* name;
        const char* inject;
        bool done;
    };
    const Case cases[] = {
        {"first_copy_returns_0", "-e inject=copy_file_range:retval=0:when=1", true},
        {"second_copy_returns_0", "-e inject=copy_file_range:retval=0:when=2", true},
        {"every_copy_returns_0", "-e inject=copy_file_range:retval=0", true},
        // Only the calls on the file (-P): the loader reads libraries with pread64 too.
        {"hand_copy_ends_early_too", "-e inject=copy_file_range:retval=0 -e inject=pread64:retval=0 -P FILE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteBytes(folder.Path(), kText);
        std::string inject = c.inject;
        if (const size_t at = inject.find("FILE"); at != std::string::npos)
            inject.replace(at, 4, folder.Path());
        const auto [code, errors] =
            SaveOnce("strace -qq -o /dev/null -e trace=copy_file_range,pread64 " + inject, folder.Path(), "7");
        EXPECT_EQ(code, c.done ? 0 : 1) << errors;
        EXPECT_EQ(ReadBytes(folder.Path()), c.done ? saved : kText);
        if (!c.done) {
            EXPECT_NE(errors.find("Save ERROR: The new file did not get the whole text: " + folder.Path()),
                      std::string::npos)
                << errors;
        }
        EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"});
    }
}

TEST(Durability, AFolderSyncThatFailsAfterTheRenameSaysTheTextIsInPlace)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    // The save's second fsync is the folder's (the first, the new file's).
    const auto [code, errors] =
        SaveOnce("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2", folder.Path(), "7");
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("Save ERROR: The new text is in place but may not survive a power cut: " + folder.Path()),
              std::string::npos)
        << errors;
    EXPECT_NE(ReadBytes(folder.Path()).find("port=7"), std::string::npos);
}

TEST(OddFiles, WhatASaveOrLoadMustHoldIsRefusedBeforeAnyAllocationWhenTooLarge)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    ASSERT_EQ(::truncate(folder.Path().c_str(), off_t(64) << 20), 0); // sparse: one long last line
    StoreHooks hooks;
    hooks.memoryFigure = [] { return uint64_t(16) << 20; };
    OptionsStore store;
    EXPECT_EQ(store.Load(folder.Path(), hooks), -1);
    RecordedStatus messages;
    // A key the file does not have: its last section, 64 MiB, must be held.
    OptionsFile file(folder.Path(), hooks);
    EXPECT_FALSE(messages.Take(file, file.SaveString("log_level", "level", "2")));
    EXPECT_EQ(messages.Texts(), Strings{"Open ERROR"});
    EXPECT_EQ(messages.Details(), Strings{"Too large to read into memory: " + folder.Path()});
    // A key found before that section holds only its value: the rest of the
    // file is copied around it, whatever its size.
    EXPECT_TRUE(OptionsFile(folder.Path(), hooks).SaveString("server", "port", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (off_t(64) << 20));
    EXPECT_EQ(ReadBytes(folder.Path()).substr(0, kText.size()), "; device\r\n[server]\r\nport=2\r\n[zlib]\r\nenable=1\r\n");
    // With the figure the system gives, the same file is read.
    hooks.memoryFigure = [] { return uint64_t(1) << 40; };
    EXPECT_EQ(store.Load(folder.Path(), hooks), 0);
}

} // namespace
