// Whole-process start-up of the installed editor against a minimal Qt
// dialog, paired per round (Paired.h), both on the same Qt platform (xcb,
// on the display that DISPLAY names, or offscreen) with the first-frame probe (libframe_probe.so, FrameProbe.cpp) preloaded: the
// time from the spawn until the probe says the first frame is drawn, and
// the peak resident memory (VmHWM) that the probe reports at that moment.
//   startup_bench EDITOR [ROUNDS [PLATFORM]]   (PLATFORM: xcb, the default, or offscreen)
// EDITOR is the velora-properties to time, as installed (its own
// options.ini beside it); startup_minimal and the probe are beside this
// program.

#include "Paired.h"
#include "Spawn.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace paired;

namespace {

struct Start {
    double ns = 0;
    double peakKiB = 0;
};

constexpr int kFrameFd = 3;

Start RunOnce(const std::string& program, const std::string& probe, const std::string& platform)
{
    Spawned child = Spawn({program},
                          {"QT_QPA_PLATFORM=" + platform, "LD_PRELOAD=" + probe,
                           "VELORA_FRAME_FD=" + std::to_string(kFrameFd)},
                          kFrameFd, true);
    char said[64];
    const size_t first = ReadSome(child.fd, said, 1);
    const double end = NowNs();
    if (first != 1) {
        std::fprintf(stderr, "bench: %s ended before its first frame\n", program.c_str());
        std::exit(1);
    }
    const size_t rest = ReadSome(child.fd, said + 1, sizeof said - 2);
    said[1 + rest] = '\0';
    Reap(child, program);
    char* after = nullptr;
    const double peak = std::strtod(said, &after);
    if (after == said) {
        std::fprintf(stderr, "bench: the probe in %s said '%s', not its peak memory\n", program.c_str(), said);
        std::exit(1);
    }
    return {end - child.startNs, peak};
}

std::string KiB(double kib)
{
    return std::to_string(long(kib)) + " KiB";
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
    const std::string platform = argc > 3 ? argv[3] : "xcb";
    if (argc < 2 || argc > 4 || rounds < 1 || (platform != "xcb" && platform != "offscreen")) {
        std::fprintf(stderr, "usage: %s EDITOR [ROUNDS (> 0) [xcb|offscreen]]\n", argv[0]);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (platform == "xcb" && !(display && *display)) {
        std::fprintf(stderr, "%s: the xcb platform needs an X display (DISPLAY)\n", argv[0]);
        return 2;
    }
    const std::string editor = argv[1];
    char self[4096];
    const ssize_t got = ::readlink("/proc/self/exe", self, sizeof self - 1);
    Check(got > 0, "readlink /proc/self/exe");
    const std::string here(self, size_t(got));
    const std::string folder = here.substr(0, here.rfind('/') + 1);
    const std::string minimal = folder + "startup_minimal", probe = folder + "libframe_probe.so";
    for (const std::string& file : {editor, minimal})
        Check(::access(file.c_str(), X_OK) == 0, "access " + file);
    Check(::access(probe.c_str(), R_OK) == 0, "access " + probe);

    const char* lang = std::getenv("LANG");
    const char* all = std::getenv("LC_ALL");
    std::printf("load average at the start (1, 5, 15 min): %s; LANG=%s LC_ALL=%s\n", LoadAverage().c_str(),
                lang ? lang : "", all ? all : "");
    // Once each untimed: the programs, their libraries and fonts in the page cache.
    RunOnce(editor, probe, platform);
    RunOnce(minimal, probe, platform);
    Result memory; // the peaks of the same runs
    auto measure = [&](const std::string& program, std::vector<double>& peaks) {
        const Start start = RunOnce(program, probe, platform);
        peaks.push_back(start.peakKiB);
        return start.ns;
    };
    const Result time = Run(
        rounds, [&] { return measure(editor, memory.a); }, [&] { return measure(minimal, memory.b); });
    for (size_t i = 0; i < memory.a.size(); ++i)
        memory.ratio.push_back(memory.a[i] / memory.b[i]);
    std::printf("\nA = installed velora-properties, B = minimal five-tab dialog; Qt platform %s; page cache: "
                "both programs, their libraries and fonts cached (each run once before); uid %u\n\n",
                platform.c_str(), unsigned(::getuid()));
    PrintHeader();
    PrintRow("velora-properties, first frame", "minimal dialog", "", "programs cached", time, 1.05);
    PrintRow("velora-properties, peak memory", "minimal dialog", "", "programs cached", memory, 1.03, KiB);
    std::printf("\nload average at the end (1, 5, 15 min): %s\n", LoadAverage().c_str());
    return 0;
}
