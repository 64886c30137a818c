#include "OptionsFile.h"
#include "OptionsStore.h"
#include "ProfileReader.h"
#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// After any sequence of saves every saved key reads back, and each save
// changed nothing but its own value or its own new line.
TEST(RoundTrip, SavesKeepEverythingElse)
{
    const auto known = save_invariant::KnownSectionKeys();

    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        save_invariant::FileMaker maker(seed);
        std::string text = maker.File();
        if (text.empty())
            text = "[server]\r\n";
        TempFolder folder;
        WriteBytes(folder.Path(), text);

        std::map<std::pair<std::string, std::string>, std::string> saved;
        for (int step = 0; step < 12; ++step) {
            const auto& [section, key] = known[maker.Pick(known.size())];
            const std::string value = maker.SavableValue();
            bool went = false;
            ASSERT_EQ(save_invariant::SaveAndCheck(folder.Path(), section, key, value, went), "");
            if (went)
                saved[{section, key}] = value;
        }
        for (const auto& [name, value] : saved) {
            std::string read;
            EXPECT_EQ(ReadProfileString(name.first, name.second, read, "", folder.Path()), 1);
            EXPECT_EQ(read, value) << name.first << "/" << name.second;
        }
    }
}

} // namespace
