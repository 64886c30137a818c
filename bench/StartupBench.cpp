// Whole-process start-up: the editor against a minimal Qt program, both on
// Qt's offscreen platform, run alternately. Measures the time from exec to
// the first frame and the peak resident memory, and prints medians and ratios.
//   startup_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Sample {
    double milliseconds;
    long peakKiB;
};

bool RunOnce(const std::string& program, Sample& sample)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char byte = 0;
    const bool framed = ::read(pipeFds[0], &byte, 1) == 1;
    const auto end = std::chrono::steady_clock::now();
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    sample.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    sample.peakKiB = usage.ru_maxrss;
    return framed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string self(argv[0]);
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string programs[] = {folder + "startup_editor", folder + "startup_minimal"};

    std::vector<double> times[2];
    std::vector<double> memory[2];
    Sample warm{};
    for (const std::string& p : programs)
        RunOnce(p, warm); // fill the page cache
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            const int k = (run % 2) ? 1 - which : which; // alternate who goes first
            Sample s{};
            if (!RunOnce(programs[k], s)) {
                std::fprintf(stderr, "%s did not show its first frame\n", programs[k].c_str());
                return 1;
            }
            times[k].push_back(s.milliseconds);
            memory[k].push_back(double(s.peakKiB));
        }
    }
    const double t0 = Median(times[0]), t1 = Median(times[1]);
    const double m0 = Median(memory[0]), m1 = Median(memory[1]);
    std::printf("%d runs each, alternating, offscreen platform; medians\n", runs);
    std::printf("%-18s %12s %14s\n", "program", "first frame", "peak RSS");
    std::printf("%-18s %9.1f ms %10.0f KiB\n", "velora-properties", t0, m0);
    std::printf("%-18s %9.1f ms %10.0f KiB\n", "minimal Qt dialog", t1, m1);
    std::printf("ratio              %9.2f    %10.2f\n", t0 / t1, m0 / m1);
    std::printf("goals              %9s    %10s\n", "<= 1.05", "<= 1.03");
    return 0;
}
