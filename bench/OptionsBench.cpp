// The options store's Load against the parsers a C or Qt programmer would
// pick, inih and QSettings, and the parts a save adds for its safety (the
// folder's sync, the save's lock file), on generated files of 1 KiB, 1 MiB and 64 MiB.
// Times per call only: each benchmark runs apart from the others (at best
// interleaved by repetition), so no ratio of two of them is printed here;
// the store's goals against its floors are measured paired per round by
// paired_bench.

#include "BenchFiles.h"
#include "DurableReplace.h"
#include "InihPeer.h"
#include "OptionsStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ini.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kSizes[] = {1024, 1024 * 1024, 64 * 1024 * 1024};

struct Fixture {
    QTemporaryDir dir;
    std::map<int64_t, std::string> paths;

    Fixture()
    {
        for (const int64_t size : kSizes) {
            paths[size] = dir.path().toStdString() + "/options-" + std::to_string(size) + ".ini";
            std::ofstream file(paths[size], std::ios::binary);
            file << MakeOptionsText(size_t(size));
            file.close();
            if (!dir.isValid() || !file) {
                std::fprintf(stderr, "options_bench: cannot write %s\n", paths[size].c_str());
                std::exit(1);
            }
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
    for (auto _ : state) {
        OptionsStore store; // a new store every Load, as a process has
        if (store.Load(path) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store.Entries());
    }
}


void BM_Inih(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    OptionsStore known;
    known.RegisterKnownKeys();
    for (auto _ : state) {
        OptionsStore::Table table = known.Entries();
        if (ini_parse(path.c_str(), KeepKnown, &table) != 0)
            state.SkipWithError("ini_parse failed");
        benchmark::DoNotOptimize(table);
    }
}

void BM_QSettings(benchmark::State& state)
{
    const QString path = QString::fromStdString(PathOf(state));
    OptionsStore known;
    known.RegisterKnownKeys();
    const int fd = ::open(PathOf(state).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    static time_t stamp = 1000000000; // new across repetitions too
    for (auto _ : state) {
        // QSettings keeps a parsed file until its time changes: give it a
        // new one, so that every round parses as a program's start would.
        const timespec times[2] = {{stamp, 0}, {++stamp, 0}};
        if (::futimens(fd, times) != 0)
            state.SkipWithError("futimens failed");
        QSettings settings(path, QSettings::IniFormat);
        for (const auto& entry : known.Entries())
            benchmark::DoNotOptimize(settings.value(QString::fromStdString(entry.first)));
    }
    if (::close(fd) != 0)
        state.SkipWithError("close failed");
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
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

// The lock every save of the file takes (FolderLock: the lock file beside
// it, made by the first save, then opened, checked and flocked), on the
// folder the save holds open.
void BM_FolderLock(benchmark::State& state)
{
    const std::string& path = PathOf(state);
    const std::string name = path.substr(path.rfind('/') + 1);
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        state.SkipWithError("open of the folder failed");
        return;
    }
    for (auto _ : state) {
        const FolderLock lock(folder, name, false, std::chrono::milliseconds(0));
        if (lock.Result() != FolderLock::Locked) {
            state.SkipWithError(("lock failed: " + lock.Reason()).c_str());
            break;
        }
    }
    if (::close(folder) != 0)
        state.SkipWithError("close of the folder failed");
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : kSizes)
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_Inih)->Apply(Sizes);
BENCHMARK(BM_QSettings)->Apply(Sizes);
BENCHMARK(BM_FolderSync)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FolderLock)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
