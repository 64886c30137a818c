// Saves killed at random moments: after every SIGKILL, SIGTERM, SIGINT or
// SIGHUP the file is exactly the text before the save that was running or
// the text after it. Only SIGKILL, which no program can hold back, may leave
// the save's temporary file.

#include "OptionsFile.h"
#include "OptionsStore.h"
#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Save number i sets one of the known keys to a value of its own.
struct SaveStep {
    std::string section;
    std::string key;
    std::string value;
};

SaveStep Step(uint64_t i)
{
    static const auto keys = save_invariant::KnownSectionKeys();
    const auto& [section, key] = keys[i % keys.size()];
    return {section, key, "v" + std::to_string(i) + std::string(i % 7, 'x')};
}

struct Progress {
    volatile uint64_t started; // the save the child is in, from 1
};

// Runs rounds of: start a child that saves steps from `next` on, end it
// with one of the signals (in turn) after a random delay, and check the
// file. Returns the kills survived.
int KillSavesRepeatedly(const std::string& initial, int rounds, uint32_t seed, int maxDelayMicros,
                        const std::vector<int>& endings = {SIGKILL})
{
    TempFolder folder;
    WriteBytes(folder.Path(), initial);
    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) {
        ADD_FAILURE() << "no shared memory for the children's progress";
        return 0;
    }

    // texts[k] is the file after the first k saves.
    std::vector<std::string> texts{initial};
    auto textAfter = [&](uint64_t k) -> const std::string& {
        while (texts.size() <= k) {
            const SaveStep s = Step(texts.size());
            const EditOutcome edit = EditOptionsText(texts.back(), s.section, s.key, s.value);
            EXPECT_FALSE(edit.Refused());
            texts.push_back(edit.edit ? ApplyOptionsEdit(texts.back(), *edit.edit) : texts.back());
        }
        return texts[k];
    };

    // Kills must land inside saves on a slow machine too (an emulated one):
    // the delays stretch to a few saves' time.
    {
        TempFolder trial;
        WriteBytes(trial.Path(), initial);
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 1; i <= 3; ++i) {
            const SaveStep s = Step(i);
            OptionsFile(trial.Path()).SaveString(s.section.c_str(), s.key.c_str(), s.value.c_str());
        }
        const auto perSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 3;
        maxDelayMicros = std::max(maxDelayMicros, int(3 * perSave.count()));
    }

    std::mt19937 rng(seed);
    uint64_t done = 0; // saves known to be in the file
    int survived = 0;
    int leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        progress->started = done;
        const pid_t child = ::fork();
        if (child == 0) {
            SetOptionsMessageReporter([](std::string_view, std::string_view, std::string_view) {});
            for (uint64_t i = done + 1;; ++i) {
                progress->started = i;
                const SaveStep s = Step(i);
                OptionsFile file(folder.Path());
                if (!file.SaveString(s.section.c_str(), s.key.c_str(), s.value.c_str()))
                    ::_exit(1);
            }
        }
        const int signal = endings[size_t(round) % endings.size()];
        ::usleep(std::uniform_int_distribution<unsigned>(0, unsigned(maxDelayMicros))(rng));
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != signal) {
            ADD_FAILURE() << "the saving child did not end by signal " << signal << ", status " << status;
            break;
        }

        // The child was in save `running` (or had not begun one when it equals done).
        const uint64_t running = progress->started;
        const std::string now = ReadBytes(folder.Path());
        if (now == textAfter(running)) {
            done = running;
        } else if (running > done && now == textAfter(running - 1)) {
            done = running - 1;
        } else {
            ADD_FAILURE() << "round " << round << ": the file is neither the text before save " << running
                          << " nor after it";
            break;
        }
        // A SIGKILL between the new file's naming and its rename leaves that
        // file, under a name that no load uses and the next save removes.
        static const QRegularExpression temporary(QStringLiteral("^\\.options\\.ini\\.saving-[A-Za-z0-9]{6}$"));
        const std::vector<std::string> left = FolderEntries(folder.Dir());
        for (const std::string& name : left) {
            const bool mayStay = signal == SIGKILL && temporary.match(QString::fromStdString(name)).hasMatch();
            if (name != "options.ini" && !mayStay) {
                ADD_FAILURE() << "round " << round << ": signal " << signal << " left behind " << name;
                return survived;
            }
        }
        leftovers += int(left.size()) - 1;
        ++survived;
    }
    // A later save and a load work on whatever the kills left.
    OptionsFile file(folder.Path());
    EXPECT_TRUE(file.SaveString("server", "port", "1"));
    OptionsStore store;
    EXPECT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/port"), "1");
    const std::vector<std::string> afterNextSave = FolderEntries(folder.Dir());
    EXPECT_EQ(afterNextSave, std::vector<std::string>{"options.ini"}) << "the next save removes what kills left";
    ::munmap(progress, sizeof(Progress));
    std::printf("survived %d kills, %llu saves completed, %d temporary files seen after kills, %zu left after the "
                "next save (kills within %d us)\n",
                survived, static_cast<unsigned long long>(done), leftovers, afterNextSave.size() - 1, maxDelayMicros);
    return survived;
}

std::string RealisticFile()
{
    return ReadBytes(VELORA_SAMPLE_OPTIONS);
}

std::string LargeFile()
{
    std::string text = RealisticFile();
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "[vendor_" + std::to_string(i) + "]\r\nentry=some value of another program\r\n";
    return text;
}

TEST(CrashConsistency, KilledSavesOfARealisticFile)
{
    EXPECT_EQ(KillSavesRepeatedly(RealisticFile(), 300, 20261224, 3000), 300);
}

TEST(CrashConsistency, KilledSavesOfALargeFile)
{
    EXPECT_EQ(KillSavesRepeatedly(LargeFile(), 200, 42, 6000), 200);
}

TEST(CrashConsistency, TerminationSignalsLeaveNoTemporaryFile)
{
    EXPECT_EQ(KillSavesRepeatedly(RealisticFile(), 300, 7, 3000, {SIGTERM, SIGINT, SIGHUP}), 300);
}

} // namespace
