#pragma once

// Paired measurement: each round runs a measurement and its peer back to
// back, in an order drawn at random, and keeps the ratio of the two. The
// ratio of one round is taken under the machine's load of that moment, so
// the median of the rounds' ratios holds up where other work on the machine
// moves each time by more than the difference being measured. Google
// Benchmark times each benchmark in runs of its own and can only set
// aggregates of separate runs side by side, hence this harness.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace paired {

// Ends the program with what failed and why (errno) when ok is false.
inline void Check(bool ok, const char* what)
{
    if (ok)
        return;
    const int error = errno;
    std::fprintf(stderr, "bench: %s failed: %s\n", what, std::strerror(error));
    std::exit(1);
}

inline void Check(bool ok, const std::string& what)
{
    Check(ok, what.c_str());
}

// The machine's load average over 1, 5 and 15 minutes, as the figures' note.
inline std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    Check(bool(in), "read of /proc/loadavg");
    return one + " " + five + " " + fifteen;
}

inline double NowNs()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The q-quantile of values by linear interpolation between the closest
// ranks; values need not be sorted.
inline double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t below = size_t(at);
    if (below + 1 >= values.size())
        return values.back();
    return values[below] + (at - double(below)) * (values[below + 1] - values[below]);
}

struct Spread {
    double median = 0;
    double q1 = 0;
    double q3 = 0;
};

inline Spread SpreadOf(const std::vector<double>& values)
{
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

struct Result {
    std::vector<double> a;     // one value of A a round
    std::vector<double> b;     // B's of the same rounds
    std::vector<double> ratio; // a[i] / b[i]
};

// The random order of the rounds; its seed is printed, so that a run can be
// made again in the same order.
inline std::mt19937& Order()
{
    static std::mt19937 order = [] {
        const char* fixed = std::getenv("VELORA_BENCH_SEED");
        const unsigned seed = fixed && *fixed ? unsigned(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
        std::printf("order of A and B in each round drawn with seed %u (VELORA_BENCH_SEED)\n", seed);
        return std::mt19937(seed);
    }();
    return order;
}

// Runs rounds rounds of a and b, each returning the value it measured
// (a time, a size), in random order within each round.
inline Result Run(int rounds, const std::function<double()>& a, const std::function<double()>& b)
{
    Result result;
    for (int round = 0; round < rounds; ++round) {
        double x = 0, y = 0;
        if (Order()() & 1) {
            x = a();
            y = b();
        } else {
            y = b();
            x = a();
        }
        result.a.push_back(x);
        result.b.push_back(y);
        result.ratio.push_back(x / y);
    }
    return result;
}

// "met" or "not met, 23% over" for a median ratio against a goal of at most goal.
inline std::string Verdict(double ratio, double goal)
{
    if (goal <= 0)
        return "(no goal)";
    if (ratio <= goal)
        return "met";
    char text[64];
    std::snprintf(text, sizeof text, "not met, %.0f%% over", (ratio / goal - 1) * 100);
    return text;
}

// A time in ns as a short text with its unit.
inline std::string Time(double ns)
{
    char text[32];
    if (ns < 1e4)
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.3f s", ns / 1e9);
    return text;
}

inline std::string Size(long long bytes)
{
    if (bytes >= 1024 * 1024)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

// One line of a Markdown table: what, size, page-cache state, A's and B's
// medians, the ratio's median and quartiles, the goal and whether it is met.
inline void PrintHeader()
{
    std::printf("| A | B | size | page cache | rounds | A median | B median | A/B per round: median [q1, q3] | goal | met |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
}

inline void PrintRow(const std::string& a, const std::string& b, const std::string& size, const std::string& cache,
                     const Result& r, double goal, const std::function<std::string(double)>& show = Time)
{
    const Spread s = SpreadOf(r.ratio);
    char goalText[32] = "";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "<= %.2f", goal);
    std::printf("| %s | %s | %s | %s | %zu | %s | %s | %.2f [%.2f, %.2f] | %s | %s |\n", a.c_str(), b.c_str(),
                size.c_str(), cache.c_str(), r.ratio.size(), show(Quantile(r.a, 0.5)).c_str(),
                show(Quantile(r.b, 0.5)).c_str(), s.median, s.q1, s.q3, goalText, Verdict(s.median, goal).c_str());
    std::fflush(stdout);
}

} // namespace paired
