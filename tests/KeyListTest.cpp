// The one list of known keys against everything that names or counts them:
// the settings blocks the pages save, the manual pages, the Ansible
// module's documentation and the README.

#include "OptionKeys.h"
#include "SettingsBlocks.h"
#include "TestSupport.h"

#include <algorithm>
#include <regex>
#include <set>

namespace {

std::set<std::string> KnownSections()
{
    std::set<std::string> sections;
    for (const OptionKey& key : kOptionKeys)
        sections.emplace(key.Section());
    return sections;
}

TEST(KeyList, TheBlocksSaveExactlyTheKeysThatATabShows)
{
    const std::vector<std::string> saved = SettingsBlockKeys();
    std::set<std::string> shown;
    for (const OptionKey& key : kOptionKeys)
        if (key.page != OptionPage::None)
            shown.emplace(key.name);
    for (const std::string& key : saved)
        EXPECT_NE(FindOptionKey(key), nullptr) << key << " is saved by a page but is no known key";
    EXPECT_EQ(std::set<std::string>(saved.begin(), saved.end()).size(), saved.size()) << "a key saved twice";
    EXPECT_EQ(std::set<std::string>(saved.begin(), saved.end()), shown);
}

// The pages take their fields from the table: a shown key has a control,
// at most one a page for each control id, and each interface's flags.
TEST(KeyList, EachShownKeyHasItsOwnControlOnItsPage)
{
    std::set<std::pair<OptionPage, int>> fields;
    for (const OptionKey& key : kOptionKeys) {
        EXPECT_EQ(key.page == OptionPage::None, key.control == OptionControl::None) << key.name;
        if (key.control == OptionControl::Edit || key.control == OptionControl::List) {
            EXPECT_GT(key.field, 0) << key.name;
            EXPECT_TRUE(fields.emplace(key.page, key.field).second) << key.name << " shares its control";
        }
        EXPECT_TRUE(!key.hint || key.control == OptionControl::Edit) << key.name;
    }
    for (int nic = 0; nic < 2; ++nic)
        for (OptionControl flag : {OptionControl::Managed, OptionControl::NetworkType})
            ASSERT_NE(PageKey(NicPage(nic), flag), nullptr) << nic;
}

struct Text {
    std::string name;
    std::string path;
    bool namesKeys; // its "section/key" names are exactly the known ones
};

void PrintTo(const Text& text, std::ostream* out)
{
    *out << text.name;
}

class KeyListText : public ::testing::TestWithParam<Text> {};

TEST_P(KeyListText, NamesTheKnownKeysAndCountsThemRight)
{
    std::string text = ReadBytes(GetParam().path);
    ASSERT_FALSE(text.empty()) << GetParam().path;
    for (size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.replace(at, 2, "-"); // roff's minus

    if (GetParam().namesKeys) {
        std::string sections;
        for (const std::string& section : KnownSections())
            sections += (sections.empty() ? "" : "|") + section;
        const std::regex name("\\b(" + sections + ")/[A-Za-z0-9_]+");
        std::set<std::string> named, known;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
            EXPECT_NE(FindOptionKey(it->str()), nullptr) << it->str() << " is no known key";
            named.insert(it->str());
        }
        for (const OptionKey& key : kOptionKeys)
            known.emplace(key.name);
        EXPECT_EQ(named, known) << "names exactly the known keys";
    }

    const std::regex count("\\b([0-9]+) (known )?(keys|ones)\\b");
    int counts = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator(); ++it, ++counts)
        EXPECT_EQ(std::stoul((*it)[1].str()), kOptionKeys.size()) << it->str();
    EXPECT_GT(counts, 0) << "says nowhere how many keys there are";
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyListText,
                         ::testing::Values(Text{"ToolManual", VELORA_OPTIONS_MANUAL, true},
                                           Text{"AnsibleModule", VELORA_ANSIBLE_MODULE, true},
                                           Text{"Readme", VELORA_README, false}),
                         CaseName());

// The tracked lists of known keys are what scripts/key-list.py writes from
// the table: after a key is added, running its --write brings them along.
struct Written {
    std::string name;
    const char* part;
    std::string path;
    std::string before, after; // the text around the list
};

void PrintTo(const Written& written, std::ostream* out)
{
    *out << written.name;
}

class KeyListWritten : public ::testing::TestWithParam<Written> {};

TEST_P(KeyListWritten, TheTreeHoldsWhatTheScriptWrites)
{
    const ProgramResult script = RunProgram(
        {"/usr/bin/python3", VELORA_KEY_LIST_SCRIPT, "--source", VELORA_SOURCE_TREE, "--print", GetParam().part});
    ASSERT_EQ(script.exit, 0) << script.err;
    const std::string& list = script.out;
    ASSERT_NE(list.find("server/uuid"), std::string::npos) << list;
    EXPECT_NE(ReadBytes(GetParam().path).find(GetParam().before + list + GetParam().after), std::string::npos)
        << GetParam().path << " is not as `scripts/key-list.py --write` writes it; the list:\n" << list;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, KeyListWritten,
    ::testing::Values(Written{"ToolManual", "manual", VELORA_OPTIONS_MANUAL, ".SH KEYS\n", ".SH NAMES AND BYTES\n"},
                      Written{"AnsibleModule", "module", VELORA_ANSIBLE_MODULE,
                              "a zero byte.\n", "    type: dict\n"}),
    CaseName());

} // namespace
