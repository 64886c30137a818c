// Thousands of random saves through the store, each checked at once.
// The seed is random per run and printed with any failure; set
// VELORA_SOAK_SEED to run a given one again.

#include "OptionsFile.h"
#include "OptionsStore.h"
#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

TEST(Soak, RandomSavesKeepEveryOtherByte)
{
    const char* fixed = std::getenv("VELORA_SOAK_SEED");
    const uint32_t seed = fixed ? uint32_t(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("VELORA_SOAK_SEED=" + std::to_string(seed));

    OptionsStore known;
    known.RegisterKnownKeys();
    std::vector<std::string> keys;
    for (const auto& entry : known.Entries())
        keys.push_back(entry.first);

    save_invariant::FileMaker maker(seed);
    RecordedMessages quiet;
    int saves = 0;
    for (int file = 0; file < 60; ++file) {
        TempFolder folder;
        std::string text = maker.File();
        if (text.empty())
            text = "; empty\r\n";
        WriteBytes(folder.Path(), text);
        std::map<std::string, std::string> saved;
        for (int step = 0; step < 60; ++step) {
            const std::string& fullKey = keys[maker.Pick(keys.size())];
            const size_t slash = fullKey.find('/');
            const std::string section = fullKey.substr(0, slash);
            const std::string key = fullKey.substr(slash + 1);
            const std::string value = maker.Chance(15) ? std::string() : maker.SavableValue();

            const std::string before = ReadBytes(folder.Path());
            OptionsFile writer(folder.Path());
            if (!writer.SaveString(section.c_str(), key.c_str(), value.c_str())) {
                const auto loc = profile::LocateProfileValue(before, section, key);
                ASSERT_TRUE(loc.endsInOpenHeader && !loc.sectionFound) << ::testing::PrintToString(before);
                ASSERT_EQ(ReadBytes(folder.Path()), before);
                continue;
            }
            ++saves;
            const std::string after = ReadBytes(folder.Path());
            ASSERT_EQ(save_invariant::Check(before, after, section, key, value), "")
                << fullKey << "=" << ::testing::PrintToString(value) << " into " << ::testing::PrintToString(before);
            saved[fullKey] = value;

            OptionsStore store;
            ASSERT_EQ(store.Load(folder.Path()), 0);
            for (const auto& [k, v] : saved)
                ASSERT_EQ(store.Get(k), Trimmed(v)) << k;
        }
    }
    std::printf("%d random saves checked (seed %u)\n", saves, seed);
}

} // namespace
