// velora-options in whole processes, paired per round:
//  - get of one key on a 1 KiB file against read_file (beside this
//    program: a C program that opens the file and reads it), each a fresh
//    process; goal: at most 2 times;
//  - the peak resident memory (the kernel's maximum RSS of the process, as
//    wait4 reports it) of get, list and a one-key set, beside the store's
//    own SaveString (memory_probe save) in the same round, on files of many
//    small sections from 1 KiB to 1 GiB with the keys at the end; goal:
//    each act within 1 MiB of what it takes for the 1 KiB file;
//  - set --stdin with 100,000 lines against 10,000, paired per round;
//    goal: ten times the lines take at most 12 times as long;
//  - a set of all 22 known keys at once and a one-pair set --diff, each
//    beside a one-key get in the same round, up to 256 MiB: goal, at most
//    1 MiB above the get's peak, also on a file that is one large
//    section; and the 22-pair set against a one-pair set in time, paired:
//    goal, at most 1.2 times;
//  - set --stdin of 100,000 lines less one line's set, into a 64 MiB file
//    against the same into the small one, paired: goal, at most 1.2 times.
//   cli_bench VELORA_OPTIONS MEMORY_PROBE [--rounds N] [--largest MIB] [--quick]
// --quick: the files up to 64 MiB, 10,000 lines against 1,000: to show
// that every part runs, not figures to quote.

#include "Paired.h"
#include "Spawn.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace paired;

namespace {

struct Run {
    double peakKiB = 0;
    double ns = 0;
};

// Runs argv with standard input from input (or /dev/null), its output to
// /dev/null; its peak RSS and time. Ends the bench when it fails.
Run Measure(const std::vector<std::string>& argv, const std::string& input = "/dev/null")
{
    posix_spawn_file_actions_t actions;
    Check(posix_spawn_file_actions_init(&actions) == 0, "posix_spawn_file_actions_init");
    Check(posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0) == 0, "addopen");
    Check(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0, "addopen");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const double start = NowNs();
    errno = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    Check(errno == 0, "posix_spawn of " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    Check(::wait4(pid, &status, 0, &usage) == pid, "wait4");
    const double end = NowNs();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        std::fprintf(stderr, "bench: %sfailed (status %d)\n", line.c_str(), status);
        std::exit(1);
    }
    return {double(usage.ru_maxrss), end - start};
}

// A file of about size bytes: head, then the lines that line(n) gives for
// n = 0, 1, ... while they fit, then the sample, so that get and list read
// it to the end. Written a MiB at a time.
template <class Line>
void MakePaddedFile(const std::string& path, long long size, const std::string& head, Line line,
                    const std::string& sample)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    long long written = (long long)(head.size() + sample.size());
    std::string block = head;
    for (long long n = 0;; ++n) {
        const std::string next = line(n);
        if (written + (long long)next.size() > size)
            break;
        block += next;
        written += (long long)next.size();
        if (block.size() > (1u << 20)) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
    out.write(sample.data(), std::streamsize(sample.size()));
    out.close();
    Check(bool(out), "write of " + path);
}

// One-line sections first, the sample's keys last.
void MakeFile(const std::string& path, long long size, const std::string& sample)
{
    MakePaddedFile(path, size, "", [](long long n) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "[extra%08lld]\nkey=value value value value\n", n);
        return std::string(line, size_t(length));
    }, sample);
}

// The same size with all of the padding in one section, [server]'s: its
// lines "vendor_setting=...", the sample after it.
void MakeOneSectionFile(const std::string& path, long long size, const std::string& sample)
{
    MakePaddedFile(path, size, "[server]\nuuid=0\n",
                   [](long long) { return std::string("vendor_setting=value value value value value\n"); }, sample);
}

std::string KiB(double kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f KiB", kib);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VELORA_OPTIONS MEMORY_PROBE [--rounds N] [--largest MIB] [--quick]\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1], probe = argv[2];
    int rounds = 5;
    long long largestMiB = 1024;
    bool quick = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--largest" && i + 1 < argc) {
            largestMiB = std::atoll(argv[++i]);
        } else {
            std::fprintf(stderr, "cli_bench: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    std::string folder = std::filesystem::temp_directory_path().string() + "/velora-cli-bench.XXXXXX";
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    Check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
    folder = name.data();
    const std::string sample =
        "[server]\nuuid=3f2b9c1e\ntoken=a81f0c2e9d\naddress=192.168.10.20\nport=8080\n[network]\nmanaged_nic0=1\n"
        "[start_up]\nprogram0=\n[log_level]\nlevel=2\n";
    const std::string path = folder + "/options.ini";

    Order(); // prints its seed

    // Start-up: what a command costs the fleet on a device's own file.
    {
        std::error_code error;
        const std::string reader =
            std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string() + "/read_file";
        Check(!error, "the path of this program");
        MakeFile(path, 1024, sample);
        const int startRounds = quick ? 50 : 400;
        Measure({reader, path});
        Measure({tool, "--file", path, "get", "log_level/level"});
        const Result start = paired::Run(
            startRounds, [&] { return Measure({tool, "--file", path, "get", "log_level/level"}).ns; },
            [&] { return Measure({reader, path}).ns; });
        std::printf("Start-up: velora-options get of one key on a 1 KiB file against read_file, a C program that "
                    "opens the file and reads it, each a fresh process (posix_spawn to wait4), paired per "
                    "round. Goal: at most 2 times.\n\n");
        PrintHeader();
        PrintRow("get, 1 key", "C open and read", Size(1024), "cached", start, 2);
        std::printf("\n");
    }

    std::printf("velora-options and memory_probe (the store's own SaveString of one key), each a fresh process; "
                "peak: the process's maximum resident set (wait4), whole process. Files of one-line sections "
                "with the keys at the end. Each round runs the four acts in random order.\n\n");
    std::printf("| act | size | rounds | peak: median [min, max] | added to the 1 KiB file's | "
                "act / store's save per round: median [q1, q3] | within 1 MiB |\n|---|---|---|---|---|---|---|\n");
    std::vector<long long> sizes = {1024, 64ll << 20};
    if (!quick)
        sizes.push_back(256ll << 20);
    if (!quick && largestMiB >= 1024)
        sizes.push_back(1024ll << 20);
    const char* acts[] = {"get", "list", "set", "store's save"};
    std::map<std::string, double> small;
    bool met = true;
    unsigned counter = 0;
    for (const long long size : sizes) {
        MakeFile(path, size, sample);
        std::map<std::string, std::vector<double>> peaks;
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> order = {0, 1, 2, 3};
            std::shuffle(order.begin(), order.end(), Order());
            for (const int act : order) {
                const std::string value = std::to_string(3 + ++counter % 5); // a new value each time
                std::vector<std::string> command;
                if (act == 0)
                    command = {tool, "--file", path, "get", "log_level/level"};
                else if (act == 1)
                    command = {tool, "--file", path, "list"};
                else if (act == 2)
                    command = {tool, "--file", path, "set", "log_level/level=" + value};
                else
                    command = {probe, "save", path, value + "0"};
                peaks[acts[act]].push_back(Measure(command).peakKiB);
            }
        }
        const std::vector<double>& save = peaks["store's save"];
        for (const char* act : acts) {
            const std::vector<double>& p = peaks[act];
            std::vector<double> ratio;
            for (size_t i = 0; i < p.size(); ++i)
                ratio.push_back(p[i] / save[i]);
            const double median = Quantile(p, 0.5);
            if (size == sizes.front())
                small[act] = median;
            const double added = median - small[act];
            const bool within = added <= 1024;
            met = met && within;
            const Spread r = SpreadOf(ratio);
            std::printf("| %s | %s | %zu | %s [%s, %s] | %+.0f KiB | %.2f [%.2f, %.2f] | %s |\n", act,
                        Size(size).c_str(), p.size(), KiB(median).c_str(), KiB(Quantile(p, 0)).c_str(),
                        KiB(Quantile(p, 1)).c_str(), added, r.median, r.q1, r.q3, within ? "yes" : "no");
        }
        std::fflush(stdout);
    }
    std::printf("\npeak memory goal (get, list and set within 1 MiB of the 1 KiB file's at every size): %s\n\n",
                met ? "met" : "not met");
    ::unlink(path.c_str());

    // Many pairs and --diff, beside a one-key get of the same file.
    std::vector<std::string> known; // "section/key" of every known key, as list gives them
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << sample;
        std::istringstream listed(RunForOutput({tool, "--file", path, "list"}));
        for (std::string line; std::getline(listed, line);)
            if (line.find('=') != std::string::npos)
                known.push_back(line.substr(0, line.find('=')));
        Check(known.size() > 1, "the known keys from velora-options list");
    }
    auto allPairs = [&](const std::string& value) {
        std::vector<std::string> command = {tool, "--file", path, "set"};
        for (const std::string& key : known)
            command.push_back(key + "=" + value);
        return command;
    };
    std::printf("velora-options set of all %zu known keys at once, and set --diff of one pair, each beside a "
                "one-key get of the same file in the same round (random order); peak as above. Goal: at most "
                "1 MiB above the get's peak. Then the %zu-pair set against a one-pair set in time, paired per "
                "round: goal at most 1.2 times.\n\n", known.size(), known.size());
    std::printf("| act | size | rounds | peak: median | get's peak: median | added over get per round: median "
                "[q1, q3] | within 1 MiB |\n|---|---|---|---|---|---|---|\n");
    const std::vector<long long> manySizes = quick ? std::vector<long long>{1024, 64ll << 20}
                                                   : std::vector<long long>{1024, 64ll << 20, 256ll << 20};
    // Rounds of a get, the set of every key and a one-pair --diff on the
    // file at path, in random order; one row each for the set and the diff
    // with its peak over the get's. Whether both stay within 1 MiB.
    auto peaksOverGet = [&](long long size) {
        Measure(allPairs("0")); // every known key in the file from here on
        std::vector<double> get, many, diffed;
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> order = {0, 1, 2};
            std::shuffle(order.begin(), order.end(), Order());
            for (const int act : order) {
                const std::string value = std::to_string(3 + ++counter % 5);
                if (act == 0)
                    get.push_back(Measure({tool, "--file", path, "get", "log_level/level"}).peakKiB);
                else if (act == 1)
                    many.push_back(Measure(allPairs(value)).peakKiB);
                else
                    diffed.push_back(Measure({tool, "--file", path, "--diff", "set", "log_level/level=" + value}).peakKiB);
            }
        }
        bool allWithin = true;
        for (int act = 1; act <= 2; ++act) {
            const std::vector<double>& p = act == 1 ? many : diffed;
            std::vector<double> added;
            for (size_t i = 0; i < p.size(); ++i)
                added.push_back(p[i] - get[i]);
            const Spread a = SpreadOf(added);
            const bool within = a.median <= 1024;
            allWithin = allWithin && within;
            std::printf("| %s | %s | %zu | %s | %s | %+.0f [%+.0f, %+.0f] KiB | %s |\n",
                        act == 1 ? ("set, " + std::to_string(known.size()) + " pairs").c_str() : "set --diff, 1 pair",
                        Size(size).c_str(), p.size(), KiB(Quantile(p, 0.5)).c_str(), KiB(Quantile(get, 0.5)).c_str(),
                        a.median, a.q1, a.q3, within ? "yes" : "no");
        }
        std::fflush(stdout);
        return allWithin;
    };
    bool manyMet = true;
    for (const long long size : manySizes) {
        MakeFile(path, size, sample);
        manyMet = peaksOverGet(size) && manyMet;
    }
    std::printf("\nmany pairs and --diff within 1 MiB of a get at every size: %s\n\n", manyMet ? "met" : "not met");

    // The same acts on a file that is one large section: a reader that
    // holds a section whole holds the file.
    {
        const long long size = manySizes.back();
        MakeOneSectionFile(path, size, sample);
        std::printf("The same on a file of %s that is one section but for the sample's at its end:\n\n"
                    "| act | size | rounds | peak: median | get's peak: median | added over get per round: median "
                    "[q1, q3] | within 1 MiB |\n|---|---|---|---|---|---|---|\n", Size(size).c_str());
        peaksOverGet(size);
        std::printf("\n");
    }
    {
        const long long size = manySizes.back();
        MakeFile(path, size, sample);
        Measure(allPairs("0"));
        const Result time = paired::Run(
            rounds, [&] { return Measure(allPairs(std::to_string(3 + ++counter % 5))).ns; },
            [&] { return Measure({tool, "--file", path, "set", "log_level/level=" + std::to_string(3 + ++counter % 5)}).ns; });
        PrintHeader();
        PrintRow("set, " + std::to_string(known.size()) + " pairs", "set, 1 pair", Size(size), "cached", time, 1.2);
        std::printf("\n");
    }
    ::unlink(path.c_str());

    // --stdin: the known keys over and over, new values, into the sample.
    const int fewLines = quick ? 1000 : 10000;
    std::printf("set --stdin: N lines of the known keys in turn (each a new value) into a small file, as "
                "velora-options --stdin set; %d lines against %d, paired per round. Goal: ten times "
                "the lines in at most 12 times the time (linear).\n\n", 10 * fewLines, fewLines);
    const char* keys[] = {"server/address", "server/port", "network/nic0_ip_address", "log_level/level",
                          "start_up/program0"};
    auto lines = [&](int count) {
        const std::string input = folder + "/stdin-" + std::to_string(count);
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < count; ++i)
            out << keys[i % 5] << "=" << i << "\n";
        out.close();
        Check(bool(out), "write of " + input);
        return input;
    };
    const std::string many = lines(10 * fewLines), few = lines(fewLines);
    const Result r = paired::Run(
        rounds,
        [&] {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << sample;
            return Measure({tool, "--file", path, "--stdin", "set"}, many).ns;
        },
        [&] {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << sample;
            return Measure({tool, "--file", path, "--stdin", "set"}, few).ns;
        });
    PrintHeader();
    PrintRow(std::to_string(10 * fewLines) + " lines", std::to_string(fewLines) + " lines",
             Size((long long)sample.size()), "cached", r, 12);

    // The same lines into a file of 64 MiB (1 MiB in the quick mode) and
    // into the small file, each less a one-line set of the same file in
    // the same round: what the lines cost beyond the file's one scan and
    // copy, which must not grow with the file.
    const long long larger = quick ? (1ll << 20) : (64ll << 20);
    const std::string big = folder + "/larger.ini", one = lines(1);
    MakeFile(big, larger, sample);
    auto linesCost = [&](const std::string& file, bool sampleSized) {
        if (sampleSized)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << sample;
        const double all = Measure({tool, "--file", file, "--stdin", "set"}, many).ns;
        const double single = Measure({tool, "--file", file, "--stdin", "set"}, one).ns;
        return all - single;
    };
    const Result bySize = paired::Run(rounds, [&] { return linesCost(big, false); },
                                      [&] { return linesCost(path, true); });
    std::printf("\nset --stdin of %d lines less a set of one line, into a file of %s against the same into the "
                "small file, paired per round: the lines' own cost. Goal: at most 1.2 times (independent of the "
                "file's size).\n\n", 10 * fewLines, Size(larger).c_str());
    PrintHeader();
    PrintRow(std::to_string(10 * fewLines) + " lines, " + Size(larger), std::to_string(10 * fewLines) + " lines, small",
             Size(larger), "cached", bySize, 1.2);
    ::unlink(one.c_str());
    ::unlink(big.c_str());
    ::unlink(many.c_str());
    ::unlink(few.c_str());
    // The sets leave their lock files beside their files: the folder goes whole.
    std::error_code removed;
    std::filesystem::remove_all(folder, removed);
    if (removed) {
        std::fprintf(stderr, "remove %s: %s\n", folder.c_str(), removed.message().c_str());
        return 1;
    }
    return 0;
}
