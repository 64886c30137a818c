// The options store against the floors of what it does, all in one run,
// peers interleaved at random (scripts/bench.sh passes the flags):
//   Load        vs read() of the file into a reused buffer (warm) and into a
//               fresh buffer (cold), and vs inih and QSettings, the parsers a
//               C or Qt programmer would pick
//   SaveString  vs write + fdatasync + rename + folder fsync of the same
//               bytes, done directly with system calls
//   the lock and the folder sync alone, as parts of a save
// on generated files of 1 KiB (1024 bytes), 1 MiB and 64 MiB. Prints the
// ratios of medians at the end.

#include "FileBytes.h"
#include "OptionsFile.h"
#include "OptionsStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ini.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device file padded with sections of other software to exactly size
// bytes. The known sections are spread over the file so that no reader is
// done early.
std::string MakeFile(size_t size)
{
    const char* const known[] = {
        "[server]\r\nuuid=3f2b9c1e-7a4d-4e8b-9f10-2c6d5e8a1b47\r\ntoken=a81f0c2e9d\r\naddress=192.168.10.20\r\nport=8080\r\n",
        "[network]\r\nmanaged_nic0=1\r\nmanaged_nic1=0\r\nnic0_network_type=static\r\nnic0_ip_address=192.168.10.50\r\n"
        "nic0_netmask=255.255.255.0\r\nnic0_gateway=192.168.10.1\r\nnic0_dns=192.168.10.1\r\nnic1_network_type=dhcp\r\n"
        "nic1_ip_address=\r\nnic1_netmask=\r\nnic1_gateway=\r\nnic1_dns=\r\n",
        "[start_up]\r\nprogram0=\\Hard Disk\\Velora\\monitor.exe\r\nprogram1=\r\nprogram2=\r\n",
        "[db_limite]\r\nnum=5000\r\n[zlib]\r\nenable=1\r\n",
        "[log_level]\r\nlevel=2\r\n",
    };
    std::string text = "; generated device options\r\n";
    size_t section = 0;
    for (size_t part = 0; part < std::size(known); ++part) {
        const size_t goal = size * (part + 1) / std::size(known);
        while (text.size() + 120 < goal) {
            text += "[vendor_" + std::to_string(section++) + "]\r\n; settings of another program\r\n";
            for (int k = 0; k < 4 && text.size() + 120 < goal; ++k)
                text += "entry_" + std::to_string(k) + "=value number " + std::to_string(section * 10 + k) + "\r\n";
        }
        text += known[part];
    }
    // Pad with one comment line to the exact size.
    if (text.size() + 4 <= size)
        text += ";" + std::string(size - text.size() - 3, '-') + "\r\n";
    return text;
}

constexpr int64_t kSizes[] = {1024, 1024 * 1024, 64 * 1024 * 1024};

struct Fixture {
    QTemporaryDir dir;
    std::map<int64_t, std::string> paths;
    std::map<int64_t, std::string> texts;

    Fixture()
    {
        for (const int64_t size : kSizes) {
            texts[size] = MakeFile(size_t(size));
            paths[size] = dir.path().toStdString() + "/options-" + std::to_string(size) + ".ini";
            std::ofstream(paths[size], std::ios::binary) << texts[size];
        }
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

const std::string& PathOf(const benchmark::State& state)
{
    return Files().paths.at(state.range(0));
}

void BM_Load(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    OptionsStore store;
    for (auto _ : state) {
        if (store.Load(path) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store.Entries());
    }
}

// The least a load must do: open the file and read its bytes.
bool ReadInto(const std::string& path, std::string& buffer, bool reuse)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    if (!reuse)
        std::string().swap(buffer); // fresh memory, as a new process has (an assignment keeps the buffer)
    buffer.resize(size_t(st.st_size));
    const bool ok = ::read(fd, buffer.data(), buffer.size()) == ssize_t(buffer.size());
    ::close(fd);
    return ok;
}

void BM_ReadWarm(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    std::string buffer;
    for (auto _ : state) {
        if (!ReadInto(path, buffer, true))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_ReadCold(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    std::string buffer;
    for (auto _ : state) {
        if (!ReadInto(path, buffer, false))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

// inih with a handler that keeps the known keys in a table, as the store does.
int KeepKnown(void* user, const char* section, const char* name, const char* value)
{
    auto& table = *static_cast<OptionsStore::Table*>(user);
    std::string key = section;
    key += '/';
    key += name;
    const auto it = table.find(key);
    if (it != table.end() && it->second.empty())
        it->second = value;
    return 1;
}

void BM_Inih(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    OptionsStore known;
    known.RegisterKnownKeys();
    for (auto _ : state) {
        OptionsStore::Table table = known.Entries();
        ini_parse(path.c_str(), KeepKnown, &table);
        benchmark::DoNotOptimize(table);
    }
}

void BM_QSettings(benchmark::State& state)
{
    const QString path = QString::fromStdString(PathOf(state));
    OptionsStore known;
    known.RegisterKnownKeys();
    const int fd = ::open(PathOf(state).c_str(), O_RDONLY | O_CLOEXEC);
    static time_t stamp = 1000000000; // new across repetitions too
    for (auto _ : state) {
        // QSettings keeps a parsed file until its time changes: give it a
        // new one, so that every round parses as a program's start would.
        const timespec times[2] = {{stamp, 0}, {++stamp, 0}};
        ::futimens(fd, times);
        QSettings settings(path, QSettings::IniFormat);
        for (const auto& entry : known.Entries())
            benchmark::DoNotOptimize(settings.value(QString::fromStdString(entry.first)));
    }
    ::close(fd);
}

void BM_SaveString(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    unsigned counter = 0;
    for (auto _ : state) {
        OptionsFile file(path);
        const std::string value = std::to_string(++counter % 10); // the file keeps its size
        if (!file.SaveString("log_level", "level", value.c_str()))
            state.SkipWithError("save failed");
    }
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// The least a durable replace must do, with system calls alone: write the
// bytes to a new file, sync it, rename it over the old one, sync the folder.
void BM_ReplaceFloor(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    const std::string& text = Files().texts.at(state.range(0));
    const std::string temporary = path + ".new";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                             ::fdatasync(fd) == 0 && ::close(fd) == 0 &&
                             ::rename(temporary.c_str(), path.c_str()) == 0;
        const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!written || folder < 0 || ::fsync(folder) != 0 || ::close(folder) != 0)
            state.SkipWithError("replace failed");
    }
}

// The parts a save adds for its safety, each alone.
void BM_FolderSync(benchmark::State& state)
{
    const std::string folder = FolderOf(PathOf(state));
    for (auto _ : state) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
            state.SkipWithError("folder sync failed");
    }
}

void BM_FolderLock(benchmark::State& state)
{
    const std::string folder = FolderOf(PathOf(state));
    for (auto _ : state) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::close(fd) != 0)
            state.SkipWithError("lock failed");
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : kSizes)
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_ReadWarm)->Apply(Sizes);
BENCHMARK(BM_ReadCold)->Apply(Sizes);
BENCHMARK(BM_Inih)->Apply(Sizes);
BENCHMARK(BM_QSettings)->Apply(Sizes);
BENCHMARK(BM_SaveString)->Apply(Sizes);
BENCHMARK(BM_ReplaceFloor)->Apply(Sizes);
BENCHMARK(BM_FolderSync)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FolderLock)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps each benchmark's median so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // name -> ns per iteration

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median")
                continue;
            const double scale = run.time_unit == benchmark::kNanosecond    ? 1.0
                                 : run.time_unit == benchmark::kMicrosecond ? 1e3
                                 : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                            : 1e9;
            medians[run.run_name.str()] = run.GetAdjustedRealTime() * scale;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The peak resident memory of memory_probe doing one thing, in KiB.
long PeakKiB(const std::string& probe, const char* what, const std::string& file)
{
    const std::string command = probe + " " + what + " '" + file + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return -1;
    long kib = -1;
    if (std::fscanf(out, "%ld", &kib) != 1)
        kib = -1;
    return ::pclose(out) == 0 ? kib : -1;
}

// Peak memory beyond a bare start, the median of a few runs each.
void PrintPeakMemory(const std::string& probe)
{
    const int64_t size = kSizes[std::size(kSizes) - 1];
    const std::string& file = Files().paths.at(size);
    auto median = [&](const char* what) {
        std::vector<long> runs;
        for (int i = 0; i < 5; ++i)
            runs.push_back(PeakKiB(probe, what, file));
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    };
    const long none = median("none");
    const double mib = double(size) / (1024 * 1024);
    for (const char* what : {"load", "save"}) {
        const long peak = median(what);
        if (none < 0 || peak < 0) {
            std::printf("peak memory of a %s: the probe failed\n", what);
            continue;
        }
        const double extra = double(peak - none) / 1024;
        std::printf("peak memory of a %s of %.0f MiB: %.1f MiB beyond a bare start, %.2f x the file%s\n", what, mib,
                    extra, extra / mib, std::string(what) == "save" ? "   goal <= 1.1" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self(argv[0]);
    const std::string probe = self.substr(0, self.rfind('/') + 1) + "memory_probe";
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto median = [&](const std::string& name, int64_t size) {
        const auto it = reporter.medians.find(name + "/" + std::to_string(size) + "/real_time");
        return it == reporter.medians.end() ? 0.0 : it->second;
    };
    auto ratio = [&](const char* a, const char* b, int64_t size, const char* goal) {
        const double x = median(a, size), y = median(b, size);
        if (x > 0 && y > 0)
            std::printf("%-14s / %-16s %9lld bytes: %7.2f   %s\n", a, b, static_cast<long long>(size), x / y, goal);
    };
    std::printf("\nRatios of medians (lower is faster):\n");
    for (const int64_t size : kSizes) {
        ratio("BM_Load", "BM_ReadCold", size, "goal <= 1.5");
        ratio("BM_Load", "BM_ReadWarm", size, size == 1024 * 1024 ? "goal <= 2 at 1 MiB" : "");
        ratio("BM_Load", "BM_Inih", size, "");
        ratio("BM_Load", "BM_QSettings", size, "");
        ratio("BM_SaveString", "BM_ReplaceFloor", size, "goal <= 1.2");
    }
    const double replace = median("BM_ReplaceFloor", 1024);
    if (replace > 0)
        std::printf("of a 1 KiB replace (%.0f us): folder sync %.0f us (%.2f), lock %.1f us (%.3f)\n", replace / 1e3,
                    median("BM_FolderSync", 1024) / 1e3, median("BM_FolderSync", 1024) / replace,
                    median("BM_FolderLock", 1024) / 1e3, median("BM_FolderLock", 1024) / replace);
    PrintPeakMemory(probe);
    return 0;
}
