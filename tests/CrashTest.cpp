// Saves killed at random moments: after every SIGKILL, SIGTERM, SIGINT or
// SIGHUP the file is exactly the text before the save that was running or
// the text after it. Only SIGKILL, which no program can hold back, may leave
// the save's new file, and the next save removes it.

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
    const auto& [section, key] = keys[size_t(i % keys.size())];
    return {section, key, "v" + std::to_string(i) + std::string(size_t(i % 7), 'x')};
}

struct Progress {
    volatile uint64_t started; // the save the child is in, from 1
};

// The file after each number of saves, made by the pure edit: texts[k] is
// the text after the first k saves.
class ExpectedTexts {
public:
    explicit ExpectedTexts(std::string initial) : m_texts{std::move(initial)} {}

    const std::string& After(uint64_t k)
    {
        while (m_texts.size() <= k) {
            const SaveStep s = Step(m_texts.size());
            const EditOutcome edit = EditOptionsText(m_texts.back(), s.section, s.key, s.value);
            EXPECT_FALSE(edit.Refused());
            m_texts.push_back(edit.edit ? ApplyOptionsEdit(m_texts.back(), *edit.edit) : m_texts.back());
        }
        return m_texts[size_t(k)]; // below size() here, so it fits 32 bits too
    }

private:
    std::vector<std::string> m_texts;
};

// Kills must land inside saves on a slow machine too (an emulated one): the
// delays stretch to a few saves' time.
int KillWindowMicros(const std::string& initial, int atLeast)
{
    TempFolder trial;
    WriteBytes(trial.Path(), initial);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 1; i <= 3; ++i) {
        const SaveStep s = Step(i);
        OptionsFile(trial.Path()).SaveString(s.section.c_str(), s.key.c_str(), s.value.c_str());
    }
    const auto perSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 3;
    return std::max(atLeast, int(3 * perSave.count()));
}

// What a killed save may leave beside the file: after a SIGKILL between the
// new file's naming and its rename, that file, under a name that no load
// uses and the next save removes; after any other signal, nothing.
std::string UnexpectedLeftover(const std::vector<std::string>& names, int signal)
{
    static const QRegularExpression newFile(QStringLiteral("^\\.options\\.ini\\.saving-[A-Za-z0-9]{6}$"));
    for (const std::string& name : names)
        if (name != "options.ini" && !(signal == SIGKILL && newFile.match(QString::fromStdString(name)).hasMatch()))
            return name;
    return {};
}

struct KillRun {
    int survived = 0;
    uint64_t done = 0; // saves known to be in the file
    int leftovers = 0; // new files seen after kills, in all
};

// Runs rounds of: start a child that saves steps from the last one known to
// be done on, end it with one of the signals (in turn) after a random
// delay, and check the file and what lies beside it.
KillRun KillRounds(const TempFolder& folder, ExpectedTexts& expected, int rounds, uint32_t seed, int maxDelayMicros,
                   const std::vector<int>& endings)
{
    KillRun run;
    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) {
        ADD_FAILURE() << "no shared memory for the children's progress";
        return run;
    }
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        progress->started = run.done;
        ChildProcess child([&] {
            for (uint64_t i = run.done + 1;; ++i) {
                progress->started = i;
                const SaveStep s = Step(i);
                if (!OptionsFile(folder.Path()).SaveString(s.section.c_str(), s.key.c_str(), s.value.c_str()))
                    return 1;
            }
        });
        const int signal = endings[size_t(round) % endings.size()];
        ::usleep(std::uniform_int_distribution<unsigned>(0, unsigned(maxDelayMicros))(rng));
        const int status = child.Kill(signal);
        if (status != 128 + signal) {
            ADD_FAILURE() << "the saving child did not end by signal " << signal << ", status " << status;
            break;
        }
        // The child was in save `running` (or had not begun one when it equals done).
        const uint64_t running = progress->started;
        const std::string now = ReadBytes(folder.Path());
        if (now == expected.After(running)) {
            run.done = running;
        } else if (running > run.done && now == expected.After(running - 1)) {
            run.done = running - 1;
        } else {
            ADD_FAILURE() << "round " << round << ": the file is neither the text before save " << running
                          << " nor after it";
            break;
        }
        const std::vector<std::string> left = FolderEntries(folder.Dir());
        if (const std::string stray = UnexpectedLeftover(left, signal); !stray.empty()) {
            ADD_FAILURE() << "round " << round << ": signal " << signal << " left behind " << stray;
            break;
        }
        run.leftovers += int(left.size()) - 1;
        ++run.survived;
    }
    ::munmap(progress, sizeof(Progress));
    return run;
}

// Kills saves of initial repeatedly, then saves and loads once more: every
// kill leaves the file before or after its save, and the next save removes
// what kills left. Returns the kills survived.
int KillSavesRepeatedly(const std::string& initial, int rounds, uint32_t seed, int maxDelayMicros,
                        const std::vector<int>& endings = {SIGKILL})
{
    TempFolder folder;
    WriteBytes(folder.Path(), initial);
    ExpectedTexts expected(initial);
    const int window = KillWindowMicros(initial, maxDelayMicros);
    const KillRun run = KillRounds(folder, expected, rounds, seed, window, endings);

    // A later save and a load work on whatever the kills left.
    EXPECT_TRUE(OptionsFile(folder.Path()).SaveString("server", "port", "1"));
    OptionsStore store;
    EXPECT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/port"), "1");
    const std::vector<std::string> afterNextSave = FolderEntries(folder.Dir());
    EXPECT_EQ(afterNextSave, std::vector<std::string>{"options.ini"}) << "the next save removes what kills left";
    std::printf("survived %d kills, %llu saves completed, %d temporary files seen after kills, %zu left after the "
                "next save (kills within %d us)\n",
                run.survived, static_cast<unsigned long long>(run.done), run.leftovers, afterNextSave.size() - 1,
                window);
    return run.survived;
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
