// Options store against its peers, all in one run:
//   Load        vs inih's parse of the same file and vs the floor (read the
//               file and find its line ends)
//   SaveString  vs its floor (one read, one QSaveFile write and commit)
// on generated files of 1 KiB and 1 MiB. Prints the ratios at the end.

#include "FileBytes.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "ProfileGrammar.h"

#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

// A device file padded with sections of other software to the given size.
// The known sections are spread over the file so that no reader is done early.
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
        const size_t goal = size * (part + 1) / std::size(known) - 200;
        while (text.size() + 200 < goal) {
            text += "[vendor_" + std::to_string(section++) + "]\r\n; settings of another program\r\n";
            for (int k = 0; k < 4 && text.size() + 200 < goal; ++k)
                text += "entry_" + std::to_string(k) + "=value number " + std::to_string(section * 10 + k) + "\r\n";
        }
        text += known[part];
    }
    return text;
}

constexpr int64_t kSizes[] = {1024, 256 * 1024, 1024 * 1024};

struct Fixture {
    QTemporaryDir dir;
    std::map<int64_t, std::string> paths;

    Fixture()
    {
        for (const int64_t size : kSizes)
            paths[size] = Write(("options-" + std::to_string(size) + ".ini").c_str(), MakeFile(size_t(size)));
    }

    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    const std::string& Path(int64_t size) const { return paths.at(size); }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void BM_StoreLoad(benchmark::State& state)
{
    const std::string& path = Files().Path(state.range(0));
    OptionsStore store;
    for (auto _ : state) {
        if (store.Load(path) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store.Entries());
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

void BM_InihParse(benchmark::State& state)
{
    const std::string& path = Files().Path(state.range(0));
    OptionsStore known;
    known.RegisterKnownKeys();
    for (auto _ : state) {
        OptionsStore::Table table = known.Entries();
        ini_parse(path.c_str(), KeepKnown, &table);
        benchmark::DoNotOptimize(table);
    }
}

void BM_LoadFloor(benchmark::State& state)
{
    const std::string& path = Files().Path(state.range(0));
    std::string text;
    for (auto _ : state) {
        if (!ReadFileBytes(path, text))
            state.SkipWithError("read failed");
        size_t count = 0;
        for (size_t pos = profile::FindLineEnd(text, 0); pos < text.size();
             pos = profile::FindLineEnd(text, pos + 1))
            ++count;
        benchmark::DoNotOptimize(count);
    }
}

void BM_SaveString(benchmark::State& state)
{
    const std::string& path = Files().Path(state.range(0));
    unsigned counter = 0;
    for (auto _ : state) {
        OptionsFile file(path);
        const std::string value = std::to_string(++counter);
        if (!file.SaveString("log_level", "level", value.c_str()))
            state.SkipWithError("save failed");
    }
}

void BM_SaveFloor(benchmark::State& state)
{
    const std::string& path = Files().Path(state.range(0));
    std::string text;
    for (auto _ : state) {
        ReadFileBytes(path, text);
        QSaveFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
            !file.commit())
            state.SkipWithError("write failed");
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : kSizes)
        b->Arg(size);
}

BENCHMARK(BM_StoreLoad)->Apply(Sizes);
BENCHMARK(BM_InihParse)->Apply(Sizes);
BENCHMARK(BM_LoadFloor)->Apply(Sizes);
BENCHMARK(BM_SaveString)->Apply(Sizes);
BENCHMARK(BM_SaveFloor)->Apply(Sizes);

// Keeps each run's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; // name -> ns per iteration

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.str()] = run.GetAdjustedRealTime() *
                                            (run.time_unit == benchmark::kNanosecond    ? 1.0
                                             : run.time_unit == benchmark::kMicrosecond ? 1e3
                                             : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                        : 1e9);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ratio = [&](const char* a, const char* b, const char* size) {
        const auto x = reporter.times.find(std::string(a) + "/" + size);
        const auto y = reporter.times.find(std::string(b) + "/" + size);
        if (x == reporter.times.end() || y == reporter.times.end() || y->second == 0)
            return;
        std::printf("%-14s / %-14s %8s bytes: %6.2f\n", a, b, size, x->second / y->second);
    };
    std::printf("\nRatios (lower is faster):\n");
    for (const char* size : {"1024", "262144", "1048576"}) {
        ratio("BM_StoreLoad", "BM_InihParse", size);
        ratio("BM_StoreLoad", "BM_LoadFloor", size);
        ratio("BM_SaveString", "BM_SaveFloor", size);
    }
    std::printf("\nGrowth from 256 KiB to 1 MiB (4.0 is linear):\n");
    for (const char* name : {"BM_StoreLoad", "BM_InihParse", "BM_LoadFloor", "BM_SaveString", "BM_SaveFloor"}) {
        const auto small = reporter.times.find(std::string(name) + "/262144");
        const auto large = reporter.times.find(std::string(name) + "/1048576");
        if (small != reporter.times.end() && large != reporter.times.end())
            std::printf("%-14s %8.1f\n", name, large->second / small->second);
    }
    return 0;
}
