// The options store against the floors of what it does, paired per round
// (Paired.h), on generated files (BenchFiles.h) in the temporary folder:
//   Load        in a fresh process as the editor has it (one Load done
//               before), a new store every Load, vs the warm read: open,
//               fstat and read of the whole file into a page-aligned buffer
//               that one read filled before, in a fresh process too; beside
//               it the cold read, into pages mapped afresh for every read,
//               and the same Loads with each other header search this CPU
//               has (HeaderScan.h), against the warm read and the fastest
//               and, run as root, root's Loads vs the same Loads in a
//               process of the user nobody, in the same rounds: what root's
//               walk of the path's folders costs
//   first Load  of a fresh process vs the cold read of a fresh process, and
//               vs inih's ini_parse of the same file in a fresh process, each
//               timed inside the process, with the time from the spawn to
//               main beside them (where a program linked -z now binds)
//   SaveString  vs write of the same bytes into a new file, fsync,
//               rename over the old one, fsync of the folder
//   that floor  with fsync of the new file vs with fdatasync: what syncing
//               the new file's owner and mode too costs a replace
//   peak memory of a fresh process doing one Load or one SaveString and
//               nothing else (memory_probe) vs one that only starts
// and prints Markdown tables: per-round ratios' median and quartiles, the
// medians of each side, the page-cache state and the goal.
//   paired_bench [--quick] [--rounds-scale F] [--against OTHER] [--only PART]
//   paired_bench --child load|read|inih|inih-parse FILE [SPAWN_NS]  one first
//                act, prints its ns (and, given the clock's reading at the
//                spawn, the ns from then to main)
//   paired_bench --child loads|warm-reads|cold-reads FILE N [SEARCH]  N acts
//                after one untimed, prints their mean ns; SEARCH: the header
//                search of the Loads, by ScanPathName (the fastest if none)
//   paired_bench --as UID:GID --child ...  the same child as that user (for
//                good, no other group), before it does anything else
// --quick: a few rounds of each pair, the sizes up to 1 MiB, no fsync
// against fdatasync: to show that every part runs, not figures to quote.
// OTHER is another build's paired_bench (an older store, say): its first
// Load of a fresh process is then paired with this build's too. PART (loads,
// first-load, saves or sync) runs that part alone.

#include "BenchFiles.h"
#include "DurableReplace.h"
#include "InihPeer.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "Paired.h"
#include "Spawn.h"

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <ini.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace paired;

namespace {

constexpr long long KiB = 1024, MiB = 1024 * 1024;
constexpr long long GiB = 1024 * MiB;
constexpr long long kLoadSizes[] = {KiB, 64 * KiB, MiB, 64 * MiB, GiB};
constexpr long long kFirstLoadSizes[] = {KiB, MiB, 64 * MiB};
constexpr long long kSaveSizes[] = {KiB, MiB, 64 * MiB, 256 * MiB};
constexpr long long kQuickLoadSizes[] = {KiB, 64 * KiB, MiB};
constexpr long long kQuickFirstLoadSizes[] = {KiB};
constexpr long long kQuickSaveSizes[] = {KiB, MiB};
double g_roundsScale = 1;
bool g_quick = false;
std::string g_against; // another build's paired_bench, or empty
std::string g_only;    // the one part to run, or empty for all

bool Runs(const char* part)
{
    return g_only.empty() || g_only == part;
}

int Rounds(int rounds)
{
    if (g_quick)
        return 5;
    return std::max(3, int(std::lround(rounds * g_roundsScale)));
}

template <size_t N, size_t Q>
std::vector<long long> SizesOf(const long long (&full)[N], const long long (&quick)[Q])
{
    return g_quick ? std::vector<long long>(quick, quick + Q) : std::vector<long long>(full, full + N);
}

void WriteAll(int fd, const char* data, size_t size, const char* what)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        Check(put > 0, what);
        data += put;
        size -= size_t(put);
    }
}

void ReadAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        Check(got > 0, "read of the file");
        data += got;
        size -= size_t(got);
    }
}

// Writes text as the file at path, synced, so that no write-back of it
// falls into a measured round.
void CreateFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "open " + path);
    WriteAll(fd, text.data(), text.size(), "write of a bench file");
    Check(::fsync(fd) == 0, "fsync of a bench file");
    Check(::close(fd) == 0, "close of a bench file");
}

void RemoveFile(const std::string& path)
{
    Check(::unlink(path.c_str()) == 0 || errno == ENOENT, "unlink " + path);
}

// Pages mapped for one read and given back after the measurement.
struct Mapping {
    void* data = MAP_FAILED;
    size_t size = 0;
    Mapping() = default;
    explicit Mapping(size_t bytes) : size(std::max<size_t>(bytes, 1))
    {
        data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Check(data != MAP_FAILED, "mmap");
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (data != MAP_FAILED)
            Check(::munmap(data, size) == 0, "munmap");
    }
};

// The cold floor: open, fstat, pages mapped afresh, one read of the whole
// file into them, close. The mapping stays for the caller to give back.
std::unique_ptr<Mapping> ReadCold(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "open " + path);
    struct stat st {};
    Check(::fstat(fd, &st) == 0, "fstat");
    auto pages = std::make_unique<Mapping>(size_t(st.st_size));
    ReadAll(fd, static_cast<char*>(pages->data), size_t(st.st_size));
    Check(::close(fd) == 0, "close");
    return pages;
}

// The warm floor: the same into pages that the last read filled.
void ReadWarm(const std::string& path, Mapping& pages)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "open " + path);
    struct stat st {};
    Check(::fstat(fd, &st) == 0, "fstat");
    Check(size_t(st.st_size) <= pages.size, "a warm buffer as large as the file");
    ReadAll(fd, static_cast<char*>(pages.data), size_t(st.st_size));
    Check(::close(fd) == 0, "close");
}

void LoadWith(OptionsStore& store, const std::string& path, const StoreHooks& hooks = {})
{
    if (store.Load(path, hooks) != 0) {
        std::fprintf(stderr, "bench: OptionsStore::Load of %s failed\n", path.c_str());
        std::exit(1);
    }
    if (store.Entries().at("log_level/level").empty()) {
        std::fprintf(stderr, "bench: OptionsStore::Load of %s found no log_level/level\n", path.c_str());
        std::exit(1);
    }
}

// How many acts one measurement times: enough for a measurement of about a
// millisecond or more, where one act is much shorter than the clock's and
// the machine's jitter.
int Batch(long long size)
{
    return size <= KiB ? 256 : size <= 64 * KiB ? 32 : size <= MiB ? 8 : 1;
}

// A page-aligned buffer of at least bytes, every page of it written once.
std::unique_ptr<Mapping> WarmPages(size_t bytes)
{
    auto pages = std::make_unique<Mapping>(bytes);
    std::memset(pages->data, 0, pages->size);
    return pages;
}

// The store's loads in a fresh process: one untimed, as the editor's start
// has done, then batch timed, each on a new store that is made before and
// destroyed after its clock; their mean.
double TimeLoads(const std::string& path, int batch, const StoreHooks& hooks)
{
    OptionsStore first;
    LoadWith(first, path, hooks);
    double ns = 0;
    for (int i = 0; i < batch; ++i) {
        auto store = std::make_unique<OptionsStore>();
        const double start = NowNs();
        LoadWith(*store, path, hooks);
        ns += NowNs() - start;
    }
    return ns / batch;
}

double TimeWarmReads(const std::string& path, int batch)
{
    struct stat st {};
    Check(::stat(path.c_str(), &st) == 0, "stat " + path);
    const std::unique_ptr<Mapping> pages = WarmPages(size_t(st.st_size));
    ReadWarm(path, *pages);
    const double start = NowNs();
    for (int i = 0; i < batch; ++i)
        ReadWarm(path, *pages);
    return (NowNs() - start) / batch;
}

// Each read into pages mapped for it, given back after its clock stops.
double TimeColdReads(const std::string& path, int batch)
{
    ReadCold(path);
    double ns = 0;
    for (int i = 0; i < batch; ++i) {
        const double start = NowNs();
        const std::unique_ptr<Mapping> pages = ReadCold(path);
        ns += NowNs() - start;
    }
    return ns / batch;
}

void Section(const char* title)
{
    std::printf("\n## %s\n\nload average at the start (1, 5, 15 min): %s\n\n", title, LoadAverage().c_str());
    std::fflush(stdout);
}

std::string Self()
{
    char path[4096];
    const ssize_t got = ::readlink("/proc/self/exe", path, sizeof path - 1);
    Check(got > 0, "readlink /proc/self/exe");
    return std::string(path, size_t(got));
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

double Number(const std::string& text, const std::string& what)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        std::fprintf(stderr, "bench: %s printed no number: '%s'\n", what.c_str(), text.c_str());
        std::exit(1);
    }
    return value;
}

struct Files {
    std::string folder;
    std::string LoadPath(long long size) const { return folder + "/load-" + std::to_string(size) + ".ini"; }
    std::string SavePath(long long size) const { return folder + "/save-" + std::to_string(size) + ".ini"; }
    // The lock file that the store's saves of SavePath(size) leave beside it.
    std::string SaveLockPath(long long size) const
    {
        return folder + "/" + LockFileName("save-" + std::to_string(size) + ".ini");
    }
    std::string FloorPath(long long size) const { return folder + "/floor-" + std::to_string(size) + ".ini"; }
};

// The header searches this CPU has other than the fastest, which the
// programs take (HeaderScan.h).
std::vector<profile::ScanPath> OtherSearches()
{
    std::vector<profile::ScanPath> paths = profile::ScanPathsOfThisCpu();
    paths.pop_back();
    return paths;
}

// Makes this process uid and gid ("UID:GID") for good, with no other group.
void Become(const std::string& user)
{
    char* end = nullptr;
    const unsigned long uid = std::strtoul(user.c_str(), &end, 10);
    Check(end != user.c_str() && *end == ':', "a user given as UID:GID");
    const char* gidText = end + 1;
    const unsigned long gid = std::strtoul(gidText, &end, 10);
    Check(end != gidText && *end == '\0', "a user given as UID:GID");
    Check(::setgroups(0, nullptr) == 0, "setgroups");
    Check(::setresgid(gid_t(gid), gid_t(gid), gid_t(gid)) == 0, "setresgid");
    Check(::setresuid(uid_t(uid), uid_t(uid), uid_t(uid)) == 0, "setresuid");
}

// The user whose Loads root's are paired with, as "UID:GID": nobody, whom
// scripts/bench.sh runs the unprivileged half as.
std::string TheUser()
{
    const passwd* user = ::getpwnam("nobody");
    return user ? std::to_string(user->pw_uid) + ":" + std::to_string(user->pw_gid) : "65534:65534";
}

// Whether user ("UID:GID") may open path for reading: tried in a child.
bool ReadableAs(const std::string& user, const std::string& path)
{
    const pid_t pid = ::fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        Become(user);
        ::_exit(::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    Check(waited == pid, "waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Loads(const Files& files, const std::vector<long long>& sizes)
{
    Section("Load against the warm read, each in a fresh process; the cold read beside");
    const std::vector<profile::ScanPath> others = OtherSearches();
    // Run as root, the same Loads of the same file as the user too: root's
    // opens walk and check every folder of the path, a user's do not.
    std::string user;
    if (::geteuid() == 0 && !sizes.empty()) {
        if (ReadableAs(TheUser(), files.LoadPath(sizes.front())))
            user = TheUser();
        else
            std::printf("root's Loads against the user's skipped: the user nobody (%s) cannot read %s\n\n",
                        TheUser().c_str(), files.LoadPath(sizes.front()).c_str());
    }
    std::printf("Each round starts these processes of this program in random order: one does one untimed Load (as "
                "the editor's start has) and times the Loads after it, a new store each, with the fastest header "
                "search (%s); one the same with each other search this CPU has; one reads the file once "
                "into a page-aligned buffer and times reads into it (warm); one times reads each into pages mapped "
                "afresh for it (cold)%s. page cache: the file's pages cached (read just before). Load / cold is "
                "the second figure.\n\n",
                profile::ScanPathName(profile::ScanPathsOfThisCpu().back()),
                user.empty() ? ""
                             : "; run as root, one more does the first one's Loads as the user nobody, and root's "
                               "Loads are paired with them");
    PrintHeader();
    const std::string self = Self();
    for (const long long size : sizes) {
        const std::string path = files.LoadPath(size);
        const std::string batch = std::to_string(Batch(size));
        auto child = [&](const char* act, const char* search = nullptr, const std::string& as = {}) {
            std::vector<std::string> argv = {self, "--child", act, path, batch};
            if (!as.empty())
                argv.insert(argv.begin() + 1, {"--as", as});
            if (search)
                argv.push_back(search);
            return Number(RunForOutput(argv), std::string("--child ") + act);
        };
        const int rounds = Rounds(size >= GiB ? 11 : size >= 64 * MiB ? 31 : 61);
        // 0: Load, 1: warm read, 2: cold read, 3 on: Load with others[i - 3];
        // last, when root: the Load as the user.
        const size_t kinds = 3 + others.size() + (user.empty() ? 0 : 1);
        const size_t asUser = user.empty() ? kinds : kinds - 1;
        Result warm, cold, rootUser;
        std::vector<Result> otherWarm(others.size()), otherFastest(others.size());
        for (int round = 0; round < rounds; ++round) {
            std::vector<size_t> order(kinds);
            for (size_t i = 0; i < kinds; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), Order());
            std::vector<double> ns(kinds);
            for (const size_t which : order)
                ns[which] = which == 0   ? child("loads")
                            : which == 1 ? child("warm-reads")
                            : which == 2 ? child("cold-reads")
                            : which == asUser ? child("loads", nullptr, user)
                                              : child("loads", profile::ScanPathName(others[which - 3]));
            warm.a.push_back(ns[0]);
            warm.b.push_back(ns[1]);
            warm.ratio.push_back(ns[0] / ns[1]);
            cold.a.push_back(ns[0]);
            cold.b.push_back(ns[2]);
            cold.ratio.push_back(ns[0] / ns[2]);
            if (asUser < kinds) {
                rootUser.a.push_back(ns[0]);
                rootUser.b.push_back(ns[asUser]);
                rootUser.ratio.push_back(ns[0] / ns[asUser]);
            }
            for (size_t i = 0; i < others.size(); ++i) {
                otherWarm[i].a.push_back(ns[3 + i]);
                otherWarm[i].b.push_back(ns[1]);
                otherWarm[i].ratio.push_back(ns[3 + i] / ns[1]);
                otherFastest[i].a.push_back(ns[3 + i]);
                otherFastest[i].b.push_back(ns[0]);
                otherFastest[i].ratio.push_back(ns[3 + i] / ns[0]);
            }
        }
        const std::string what = "`Load` (x" + batch + " a measurement)";
        const double goal = size <= KiB ? 1.5 : 2.0;
        PrintRow(what, "read, warm, page-aligned", Size(size), "file cached, warm buffer", warm, goal);
        PrintRow(what, "read, cold", Size(size), "file cached, fresh pages", cold, 0);
        if (asUser < kinds)
            PrintRow("root's " + what, "the same `Load`s as the user nobody", Size(size), "file cached", rootUser,
                     size <= KiB ? 1.3 : 0);
        for (size_t i = 0; i < others.size(); ++i) {
            const std::string with = std::string("`Load`, ") + profile::ScanPathName(others[i]) + " header search";
            PrintRow(with, "read, warm, page-aligned", Size(size), "file cached, warm buffer", otherWarm[i], goal);
            PrintRow(with, std::string("`Load`, ") + profile::ScanPathName(profile::ScanPathsOfThisCpu().back()),
                     Size(size), "file cached, warm buffer", otherFastest[i], 0);
        }
    }
}

struct FirstAct {
    double actNs = 0;
    double toMainNs = 0; // from the spawn to main
};

FirstAct FirstActOf(const std::string& program, const char* act, const std::string& path)
{
    const std::string out = RunForOutput({program, "--child", act, path, std::to_string(NowNs())});
    FirstAct first{Number(out, program + " --child " + act), 0};
    const size_t space = out.find(' ');
    if (space != std::string::npos)
        first.toMainNs = Number(out.substr(space + 1), program + " --child " + act);
    return first;
}

void LoadInFreshProcess(const Files& files)
{
    Section("The first Load of a fresh process against the cold read and inih's ini_parse of a fresh process");
    std::printf("Each round starts four processes of this program in random order; each times its one act alone: "
                "the first Load, the cold read, inih's ini_parse of the same file with a handler that keeps the "
                "known keys in a table, made in the clock as the store makes its own (as options_bench has it) "
                "or made before the clock starts (the parse alone). Beside it, the "
                "median time from the spawn to main of the same processes: exec, the dynamic loader (with -z "
                "now, the binding of every symbol) and the static constructors, which no act's time holds. "
                "page cache: the file's pages cached; the destination pages are those of a new process.\n\n");
    std::printf("| A | B | size | page cache | rounds | A median | B median | A/B per round: median [q1, q3] | goal | "
                "met | spawn to main, A / B |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    const std::string self = Self();
    for (const long long size : SizesOf(kFirstLoadSizes, kQuickFirstLoadSizes)) {
        const std::string path = files.LoadPath(size);
        const char* acts[] = {"load", "read", "inih", "inih-parse"};
        for (const char* act : acts)
            FirstActOf(self, act, path);
        std::vector<double> ns[4], toMain[4];
        for (int round = 0, rounds = Rounds(61); round < rounds; ++round) {
            std::vector<int> order = {0, 1, 2, 3};
            std::shuffle(order.begin(), order.end(), Order());
            for (const int which : order) {
                const FirstAct first = FirstActOf(self, acts[which], path);
                ns[which].push_back(first.actNs);
                toMain[which].push_back(first.toMainNs);
            }
        }
        auto row = [&](int b, const char* bName, double goal) {
            std::vector<double> ratio;
            for (size_t i = 0; i < ns[0].size(); ++i)
                ratio.push_back(ns[0][i] / ns[b][i]);
            const Spread s = SpreadOf(ratio);
            std::printf("| first `Load` of a process | %s | %s | file cached, fresh process | %zu | %s | %s | "
                        "%.2f [%.2f, %.2f] | <= %.2f | %s | %s / %s |\n",
                        bName, Size(size).c_str(), ratio.size(), Time(Quantile(ns[0], 0.5)).c_str(),
                        Time(Quantile(ns[b], 0.5)).c_str(), s.median, s.q1, s.q3, goal,
                        Verdict(s.median, goal).c_str(), Time(Quantile(toMain[0], 0.5)).c_str(),
                        Time(Quantile(toMain[b], 0.5)).c_str());
        };
        row(1, "read, cold, of a process", 1.5);
        row(2, "inih `ini_parse` of a process, its table made in the clock", 1.0);
        row(3, "inih `ini_parse` of a process, its table made before", 1.0);
        std::fflush(stdout);
    }
    if (g_against.empty())
        return;
    std::printf("\nThe same first Load of this build (A) against that of the build given by --against (B):\n\n");
    PrintHeader();
    for (const long long size : SizesOf(kFirstLoadSizes, kQuickFirstLoadSizes)) {
        const std::string path = files.LoadPath(size);
        auto load = [&](const std::string& program) {
            return Number(RunForOutput({program, "--child", "load", path}), program + " --child load");
        };
        load(self);
        load(g_against);
        const Result r = Run(
            Rounds(61), [&] { return load(self); }, [&] { return load(g_against); });
        PrintRow("first `Load`, this build", "first `Load`, the other", Size(size), "file cached, fresh process", r,
                 0);
    }
}

unsigned long long FreeBytes(const std::string& folder)
{
    struct statvfs st {};
    Check(::statvfs(folder.c_str(), &st) == 0, "statvfs " + folder);
    return (unsigned long long)st.f_bavail * st.f_frsize;
}

// The floor of a durable replace, with system calls alone; the new file
// synced with sync (fsync, as the store does: its mode and owner with it).
double TimeReplace(const std::string& path, const std::string& text, int (*sync)(int) = ::fsync)
{
    const std::string temporary = path + ".new";
    const std::string folder = FolderOf(path);
    const double start = NowNs();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "open " + temporary);
    WriteAll(fd, text.data(), text.size(), "write of the new file");
    Check(sync(fd) == 0, "sync of the new file");
    Check(::close(fd) == 0, "close");
    Check(::rename(temporary.c_str(), path.c_str()) == 0, "rename");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(dir >= 0, "open " + folder);
    Check(::fsync(dir) == 0, "fsync of the folder");
    Check(::close(dir) == 0, "close of the folder");
    return NowNs() - start;
}

double TimeSave(const std::string& path, unsigned& counter)
{
    const std::string value = std::to_string(++counter % 10); // a new value; the file keeps its size
    const double start = NowNs();
    OptionsFile file(path);
    if (!file.SaveString("log_level", "level", value.c_str())) {
        std::fprintf(stderr, "bench: SaveString into %s failed: %s\n", path.c_str(), file.Status().reason.c_str());
        std::exit(1);
    }
    return NowNs() - start;
}

struct MemoryRow {
    long long size;
    Result load; // peak of a load, of a bare start
    Result save;
};

std::string KiBText(double kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f KiB", kib);
    return text;
}

// memory_probe none|load|save in random order, a fresh process each.
MemoryRow PeakMemory(const std::string& probe, const std::string& path, long long size, int rounds, unsigned& counter)
{
    MemoryRow row{size, {}, {}};
    auto peak = [&](const char* act) {
        std::vector<std::string> argv = {probe, act, path};
        if (std::strcmp(act, "save") == 0)
            argv.push_back(std::to_string(++counter % 10)); // a new value: the file is rewritten
        return Number(RunForOutput(argv), probe + " " + act);
    };
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), Order());
        double kib[3] = {};
        for (const int which : order)
            kib[which] = peak(which == 0 ? "none" : which == 1 ? "load" : "save");
        row.load.a.push_back(kib[1]);
        row.load.b.push_back(kib[0]);
        row.load.ratio.push_back(kib[1] / kib[0]);
        row.save.a.push_back(kib[2]);
        row.save.b.push_back(kib[0]);
        row.save.ratio.push_back(kib[2] / kib[0]);
    }
    return row;
}

void PrintMemory(const std::vector<MemoryRow>& rows)
{
    Section("Peak memory of one Load and one SaveString, each in a fresh process");
    std::printf("memory_probe: a fresh process that does one act and prints its own VmHWM; the peer does nothing "
                "but the same start. Each round runs the three in random order. page cache: the file cached. "
                "Goal: what an act adds is a small constant, whatever the file's size: here, at most 1 MiB at "
                "every size.\n\n");
    std::printf("| act | size | rounds | peak | peak of a bare start | added: median [q1, q3] | added / file | "
                "peak / bare start: median [q1, q3] | added <= 1 MiB |\n|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    double largest = 0;
    for (const MemoryRow& row : rows) {
        for (int act = 0; act < 2; ++act) {
            const Result& r = act == 0 ? row.load : row.save;
            std::vector<double> added;
            for (size_t i = 0; i < r.a.size(); ++i)
                added.push_back(r.a[i] - r.b[i]);
            const Spread s = SpreadOf(added);
            const Spread ratio = SpreadOf(r.ratio);
            largest = std::max(largest, s.median);
            const bool small = s.median <= 1024;
            met = met && small;
            char over[64] = "yes";
            if (!small)
                std::snprintf(over, sizeof over, "no, %.0f KiB over", s.median - 1024);
            std::printf("| %s | %s | %zu | %s | %s | %.0f [%.0f, %.0f] KiB | %.3g | %.3f [%.3f, %.3f] | %s |\n",
                        act == 0 ? "`Load`" : "`SaveString`", Size(row.size).c_str(), r.a.size(),
                        KiBText(Quantile(r.a, 0.5)).c_str(), KiBText(Quantile(r.b, 0.5)).c_str(), s.median, s.q1,
                        s.q3, s.median / (double(row.size) / 1024), ratio.median, ratio.q1, ratio.q3, over);
        }
    }
    std::printf("\npeak memory goal (added <= 1 MiB at every size): %s; the largest added: %.0f KiB\n",
                met ? "met" : "not met", largest);
    std::fflush(stdout);
}

void Saves(const Files& files, const std::string& probe)
{
    Section("SaveString against write + fsync + rename + folder fsync");
    struct statfs fs {};
    Check(::statfs(files.folder.c_str(), &fs) == 0, "statfs");
    std::printf("A save of a new value of [log_level] level (the file's last section; the file keeps its size) "
                "with a new OptionsFile each time; the floor writes the same bytes from memory into its own "
                "file of the same folder. page cache: the old file's pages cached (written just before), the "
                "new bytes synced to the disk by both. The folder's file system: type 0x%lx, %s free.\n\n",
                (unsigned long)fs.f_type, Size((long long)FreeBytes(files.folder)).c_str());
    PrintHeader();
    std::vector<MemoryRow> memory;
    std::vector<std::string> skipped;
    unsigned counter = 0;
    for (const long long size : SizesOf(kSaveSizes, kQuickSaveSizes)) {
        // The save's file and its new one, the floor's and its new one, and room to spare.
        const unsigned long long needed = 4ULL * (unsigned long long)size + 256ULL * MiB;
        const unsigned long long free = FreeBytes(files.folder);
        if (free < needed) {
            const std::string why = Size(size) + " skipped: " + Size((long long)free) + " free in the temporary "
                                    "folder, " + Size((long long)needed) + " needed";
            std::printf("| `SaveString` | replace | %s | | | | | | <= 1.20 | %s |\n", Size(size).c_str(), why.c_str());
            skipped.push_back(why);
            continue;
        }
        const std::string text = MakeOptionsText(size_t(size));
        const std::string save = files.SavePath(size), floor = files.FloorPath(size);
        CreateFile(save, text);
        CreateFile(floor, text);
        TimeSave(save, counter);
        TimeReplace(floor, text);
        const int rounds = Rounds(size >= 256 * MiB ? 21 : size >= 64 * MiB ? 41 : 81);
        const Result r = Run(
            rounds, [&] { return TimeSave(save, counter); }, [&] { return TimeReplace(floor, text); });
        PrintRow("`SaveString`", "replace", Size(size), "old file cached, new synced", r, 1.2);
        memory.push_back(PeakMemory(probe, save, size, Rounds(11), counter));
        RemoveFile(save);
        RemoveFile(files.SaveLockPath(size));
        RemoveFile(floor);
    }
    PrintMemory(memory);
    for (const std::string& why : skipped)
        std::printf("%s\n", why.c_str());
}

// The store syncs its new file with fsync, not fdatasync, so that the mode
// and owner it gave the file are on the disk with its bytes: the cost of
// that, in the floor itself, paired.
void SyncCost(const Files& files)
{
    Section("The replace floor with fsync of the new file against fdatasync");
    PrintHeader();
    for (const long long size : {KiB, MiB}) {
        const std::string text = MakeOptionsText(size_t(size));
        const std::string full = files.SavePath(size), data = files.FloorPath(size);
        CreateFile(full, text);
        CreateFile(data, text);
        TimeReplace(full, text, ::fsync);
        TimeReplace(data, text, ::fdatasync);
        const Result r = Run(
            Rounds(81), [&] { return TimeReplace(full, text, ::fsync); },
            [&] { return TimeReplace(data, text, ::fdatasync); });
        PrintRow("replace, fsync", "replace, fdatasync", Size(size), "new file synced", r, 0);
        RemoveFile(full);
        RemoveFile(data);
    }
}


// The header search named by ScanPathName, or the program ends.
profile::ScanPath SearchNamed(const char* name)
{
    for (const profile::ScanPath path : profile::ScanPathsOfThisCpu())
        if (std::strcmp(profile::ScanPathName(path), name) == 0)
            return path;
    std::fprintf(stderr, "bench: this CPU has no header search named %s\n", name);
    std::exit(2);
}

int Child(const char* act, const char* path, const char* spawnNs, const char* search, double mainNs)
{
    const char* count = spawnNs; // the acts' count where an act is repeated
    if (std::strcmp(act, "loads") == 0 || std::strcmp(act, "warm-reads") == 0 || std::strcmp(act, "cold-reads") == 0) {
        const int batch = count ? std::atoi(count) : 0;
        Check(batch > 0, "a count of acts");
        StoreHooks hooks;
        if (search)
            hooks.scanPath = SearchNamed(search);
        const double ns = act[0] == 'l' ? TimeLoads(path, batch, hooks)
                          : act[0] == 'w' ? TimeWarmReads(path, batch)
                                          : TimeColdReads(path, batch);
        std::printf("%.0f\n", ns);
        return 0;
    }
    double ns = 0;
    if (std::strcmp(act, "load") == 0) {
        // The Load alone in the clock, its result checked after it, as
        // inih's below.
        const std::string file = path;
        const double start = NowNs();
        OptionsStore store;
        const int loaded = store.Load(file);
        ns = NowNs() - start;
        if (loaded != 0 || store.Entries().at("log_level/level").empty()) {
            std::fprintf(stderr, "bench: the first Load of %s failed or found no log_level/level\n", path);
            return 1;
        }
    } else if (std::strcmp(act, "read") == 0) {
        const double start = NowNs();
        const std::unique_ptr<Mapping> pages = ReadCold(path);
        ns = NowNs() - start;
    } else if (std::strcmp(act, "inih") == 0 || std::strcmp(act, "inih-parse") == 0) {
        // inih: as options_bench has it, the table of known keys made for
        // the parse inside the clock, as the store makes its own;
        // inih-parse: the parse alone, the table made before.
        const bool alone = act[4] == '-';
        double start = NowNs();
        OptionsStore::Table table;
        for (const OptionKey& key : kOptionKeys)
            table.emplace(std::string(key.name), std::string());
        if (alone)
            start = NowNs();
        const int error = ini_parse(path, KeepKnown, &table);
        ns = NowNs() - start;
        if (error != 0 || table.at("log_level/level").empty()) {
            std::fprintf(stderr, "bench: ini_parse of %s failed (%d) or found no log_level/level\n", path, error);
            return 1;
        }
    } else {
        std::fprintf(stderr, "bench: unknown act %s\n", act);
        return 2;
    }
    if (spawnNs)
        std::printf("%.0f %.0f\n", ns, mainNs - std::strtod(spawnNs, nullptr));
    else
        std::printf("%.0f\n", ns);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const double mainNs = NowNs();
    if (argc >= 6 && std::strcmp(argv[1], "--as") == 0 && std::strcmp(argv[3], "--child") == 0) {
        Become(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr, argc == 6 ? argv[5] : nullptr, mainNs);
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--quick") == 0) {
            g_quick = true;
        } else if (valued && std::strcmp(argv[i], "--rounds-scale") == 0 && std::strtod(argv[i + 1], nullptr) > 0) {
            g_roundsScale = std::strtod(argv[++i], nullptr);
        } else if (valued && std::strcmp(argv[i], "--against") == 0) {
            g_against = argv[++i];
            Check(::access(g_against.c_str(), X_OK) == 0, "access " + g_against);
        } else if (valued && std::strcmp(argv[i], "--only") == 0) {
            g_only = argv[++i];
            if (g_only != "loads" && g_only != "first-load" && g_only != "saves" && g_only != "sync") {
                std::fprintf(stderr, "%s: --only takes loads, first-load, saves or sync\n", argv[0]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds-scale F (> 0)] [--against OTHER-PAIRED-BENCH] [--only PART]\n", argv[0]);
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velora-bench-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // Others may read it: run as root, the user's Loads are of its files too.
    Check(::chmod(pattern.c_str(), 0755) == 0, "chmod " + pattern);
    Files files{pattern};
    const std::string probe = FolderOf(Self()) + "/memory_probe";
    Check(::access(probe.c_str(), X_OK) == 0, "access " + probe);

    Order();
    std::vector<long long> loadSizes;
    for (const long long size : SizesOf(kLoadSizes, kQuickLoadSizes)) {
        if (!Runs("loads") && !Runs("first-load"))
            break;
        // The file, and a cold read's pages in a child while a warm buffer may be there too.
        const unsigned long long needed = 2ULL * (unsigned long long)size + 256ULL * MiB;
        if (FreeBytes(files.folder) < needed) {
            std::printf("%s skipped: %s free in the temporary folder, %s needed\n", Size(size).c_str(),
                        Size((long long)FreeBytes(files.folder)).c_str(), Size((long long)needed).c_str());
            continue;
        }
        CreateFile(files.LoadPath(size), MakeOptionsText(size_t(size)));
        loadSizes.push_back(size);
    }
    if (Runs("loads"))
        Loads(files, loadSizes);
    if (Runs("first-load"))
        LoadInFreshProcess(files);
    if (Runs("saves"))
        Saves(files, probe);
    if (!g_quick && Runs("sync"))
        SyncCost(files);
    for (const long long size : loadSizes)
        RemoveFile(files.LoadPath(size));
    // The saves leave their lock files beside their files: the folder goes whole.
    std::error_code removed;
    std::filesystem::remove_all(files.folder, removed);
    Check(!removed, "remove " + files.folder + ": " + removed.message());
    std::printf("\nload average at the end (1, 5, 15 min): %s\n", LoadAverage().c_str());
    return 0;
}
