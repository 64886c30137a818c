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

    const auto keys = save_invariant::KnownSectionKeys();

    save_invariant::FileMaker maker(seed);
    int saves = 0;
    for (int file = 0; file < 60; ++file) {
        TempFolder folder;
        std::string text = maker.File();
        if (text.empty())
            text = "; empty\r\n";
        WriteBytes(folder.Path(), text);
        std::map<std::string, std::string> saved;
        for (int step = 0; step < 60; ++step) {
            const auto& [section, key] = keys[maker.Pick(keys.size())];
            const std::string fullKey = section + "/" + key;
            const std::string value = maker.Chance(15) ? std::string() : maker.SavableValue();

            bool went = false;
            ASSERT_EQ(save_invariant::SaveAndCheck(folder.Path(), section, key, value, went), "");
            if (!went)
                continue;
            ++saves;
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
