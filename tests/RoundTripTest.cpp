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

    RecordedMessages messages;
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
            const std::string before = ReadBytes(folder.Path());
            OptionsFile file(folder.Path());
            if (!file.SaveString(section.c_str(), key.c_str(), value.c_str())) {
                ASSERT_TRUE(save_invariant::MayRefuse(before, section, key)) << ::testing::PrintToString(before);
                ASSERT_EQ(ReadBytes(folder.Path()), before);
                continue;
            }
            const std::string after = ReadBytes(folder.Path());
            ASSERT_EQ(save_invariant::Check(before, after, section, key, value), "")
                << section << "/" << key << "=" << value << "\nbefore " << ::testing::PrintToString(before)
                << "\nafter  " << ::testing::PrintToString(after);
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
