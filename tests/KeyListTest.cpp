// The one list of known keys against everything that names or counts them:
// the settings blocks the pages save, the manual page the build makes, the
// Ansible modules' documentation and the READMEs; and the lists that
// scripts/key-list.py writes from it.

#include "KeyControls.h"
#include "OptionKeys.h"
#include "SaveInvariant.h"
#include "SettingsBlocks.h"
#include "TestSupport.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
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

// Every field of every block changed, and every interface's flags clicked
// to what the file lacks: a save of the four blocks writes each key that a
// tab shows, and nothing else.
TEST(KeyList, TheBlocksSaveExactlyTheKeysThatATabShows)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "; device\r\n");
    SheetState state(folder.Path());
    ASSERT_TRUE(LoadOptionsTable(state));
    SettingsBlock& general = state.general;
    SettingsBlock& others = state.others;
    std::array<NicSettingsBlock, kInterfaceCount>& nics = state.nics;
    std::set<std::string> shown;
    for (const OptionKey& key : kOptionKeys) {
        if (key.page == OptionPage::None)
            continue;
        shown.emplace(key.name);
        FieldMap* block = key.page == OptionPage::General ? &general : key.page == OptionPage::Others ? &others : nullptr;
        for (int nic = 0; nic < kInterfaceCount; ++nic)
            if (key.page == NicPage(nic))
                block = &nics[size_t(nic)];
        ASSERT_NE(block, nullptr) << key.name;
        (*block)[key.name].edited = "1";
    }
    for (NicSettingsBlock& nic : nics) {
        nic.managedClicked = nic.modeDecided = true; // unchecked, static: both written
    }
    SaveEffects effects;
    effects.failed = [](const SaveFailure& failure) { ADD_FAILURE() << failure.key << ": " << failure.write.Word(); };
    effects.pause = [](int) {};
    EXPECT_EQ(SaveGeneralSettings(state, effects), 0);
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        EXPECT_EQ(SaveNicSettings(state, nic, effects), 0) << nic;
    EXPECT_EQ(SaveOthersSettings(state, effects), 0);

    std::set<std::string> saved;
    for (const auto& [name, value] : save_invariant::AllValues(ReadBytes(folder.Path())))
        saved.emplace(name.first + "/" + name.second);
    EXPECT_EQ(saved, shown);
}

// The pages take their fields from the table: a shown key has a control,
// at most one a page for each control id, and each interface's flags.
TEST(KeyList, EachShownKeyHasItsOwnControlOnItsPage)
{
    for (const OptionKey& key : kOptionKeys) {
        const KeyControl* shown = FindKeyControl(key.name);
        EXPECT_EQ(key.page == OptionPage::None, shown == nullptr) << key.name;
        if (shown) {
            EXPECT_EQ(shown->page, key.page) << key.name;
        }
    }
    std::set<std::pair<OptionPage, int>> fields;
    for (const KeyControl& key : kKeyControls) {
        EXPECT_NE(key.control, OptionControl::None) << key.name;
        EXPECT_NE(FindOptionKey(key.name), nullptr) << key.name;
        if (key.control == OptionControl::Edit || key.control == OptionControl::List) {
            EXPECT_GT(key.field, 0) << key.name;
            EXPECT_TRUE(fields.emplace(key.page, key.field).second) << key.name << " shares its control";
        }
        EXPECT_TRUE(!key.hint || key.control == OptionControl::Edit) << key.name;
    }
    for (int nic = 0; nic < kInterfaceCount; ++nic)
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

    const std::regex count("\\b([0-9]+) (known )?(keys|ones|values)\\b");
    int counts = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator(); ++it, ++counts)
        EXPECT_EQ(std::stoul((*it)[1].str()), kOptionKeys.size()) << it->str();
    EXPECT_GT(counts, 0) << "says nowhere how many keys there are";
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyListText,
                         ::testing::Values(Text{"ToolManual", VELORA_OPTIONS_MANUAL, true},
                                           Text{"AnsibleModule", VELORA_ANSIBLE_MODULE, true},
                                           Text{"Readme", VELORA_README, false},
                                           Text{"AnsibleInfoModule", VELORA_ANSIBLE_INFO_MODULE, false},
                                           Text{"AnsibleReadme", VELORA_ANSIBLE_README, false}),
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

// scripts/key-list.py --print PART on the tree at source.
ProgramResult PrintPart(const std::string& source, const char* part)
{
    return RunProgram({"/usr/bin/python3", VELORA_KEY_LIST_SCRIPT, "--source", source, "--print", part});
}

class KeyListWritten : public ::testing::TestWithParam<Written> {};

TEST_P(KeyListWritten, TheTreeHoldsWhatTheScriptWrites)
{
    const ProgramResult run = PrintPart(VELORA_SOURCE_TREE, GetParam().part);
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string& list = run.out;
    ASSERT_NE(list.find("server/uuid"), std::string::npos) << list;
    EXPECT_NE(ReadBytes(GetParam().path).find(GetParam().before + list + GetParam().after), std::string::npos)
        << GetParam().path << " is not as scripts/key-list.py writes it (its --write for a tracked file); the list:\n"
        << list;
}

// The manual page is the one the build made from its template; the
// README's table and the module's list are tracked.
INSTANTIATE_TEST_SUITE_P(
    Lists, KeyListWritten,
    ::testing::Values(Written{"ToolManual", "manual", VELORA_OPTIONS_MANUAL, "(scripts/key-list.py --page).\n",
                              ".SH NAMES AND BYTES\n"},
                      Written{"AnsibleModule", "module", VELORA_ANSIBLE_MODULE,
                              "a zero byte.\n", "    type: dict\n"},
                      Written{"Readme", "readme", VELORA_README, "(open the sheet again).\n\n",
                              "\nA value the tab does not expect"}),
    CaseName());

// The README's table from a copy of the tree's key table, changed as the
// case says: a key is written only with what it means, once, on a tab the
// table has.
struct TableChange {
    std::string name;
    std::string row;  // added to the key table as its last row (JSON)
    bool written;     // the table is written, with the line said; else the script fails saying it
    std::string said; // @KEYS@: the number of keys
};

void PrintTo(const TableChange& change, std::ostream* out)
{
    *out << change.name;
}

class KeyListNotes : public ::testing::TestWithParam<TableChange> {};

// A copy of the key table and the templates in a tree of its own, with row
// added as the table's last.
void CopyKeyTable(const TempFolder& tree, const std::string& row)
{
    for (const char* folder : {"options", "resources"})
        ASSERT_TRUE(QDir(QString::fromStdString(tree.Dir())).mkpath(QString::fromLatin1(folder)));
    std::string table = ReadBytes(std::string(VELORA_SOURCE_TREE) + "/options/keys.json");
    const size_t end = table.rfind("\n ]\n}");
    ASSERT_NE(end, std::string::npos);
    if (!row.empty())
        table.insert(end, ",\n  " + row);
    WriteBytes(tree.Path("options/keys.json"), table);
    WriteBytes(tree.Path("resources/dialogs.json"), ReadBytes(std::string(VELORA_SOURCE_TREE) + "/resources/dialogs.json"));
}

TEST_P(KeyListNotes, EachKeyOfTheTableHasItsNote)
{
    const TableChange& change = GetParam();
    TempFolder tree;
    CopyKeyTable(tree, change.row);
    std::string said = change.said;
    if (const size_t at = said.find("@KEYS@"); at != std::string::npos)
        said.replace(at, 6, std::to_string(kOptionKeys.size() + 1));

    const ProgramResult run = PrintPart(tree.Dir(), "readme");
    if (change.written) {
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_NE(run.out.find(said + "\n"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.exit, 1) << run.out;
        EXPECT_EQ(run.err, "key-list: " + said + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeyListNotes,
    ::testing::Values(
        TableChange{"KeyWithoutNote", R"({"key": "zlib/level"})", false,
                    "options/keys.json: zlib/level has no \"means\": say what it means, and give an \"example\" "
                    "(may be empty)"},
        TableChange{"KeyOnNoTab", R"({"key": "zlib/level", "tab": "Ethernet_9", "means": "how hard", "example": ""})",
                    false, "options/keys.json: zlib/level is on the tab Ethernet_9, which is none of the tabs"},
        TableChange{"SecondManagedFlagOfAnInterface",
                    R"({"key": "network/managed_nic9", "tab": "Ethernet_1", "control": "Managed", "id": 1009, )"
                    R"("what": "it", "means": "again", "example": ""})",
                    false, "options/keys.json: the tab Ethernet_1 has 2 rows of control Managed: an interface's tab "
                           "has one of each, any other none"},
        TableChange{"TwoKeysOfOneControl",
                    R"({"key": "server/name", "tab": "General", "control": "Edit", "id": 1003, "what": "it", )"
                    R"("means": "its name", "example": ""})",
                    false, "options/keys.json: two keys share a control of their tab"},
        TableChange{"SecondNote", R"({"key": "zlib/enable", "means": "again", "example": "1"})", false,
                    "options/keys.json: a second row for zlib/enable"},
        TableChange{"NoteWithoutMeaning", R"({"key": "zlib/level", "means": "", "example": "6"})", false,
                    "options/keys.json: zlib/level has no \"means\": say what it means, and give an \"example\" "
                    "(may be empty)"},
        TableChange{"KeyWithItsNote", R"({"key": "zlib/level", "means": "how hard it compresses", "example": "6"})",
                    true, "| `zlib/level` | (no tab) | how hard it compresses | `6` |"},
        TableChange{"KeyWithItsNoteIsCounted", R"({"key": "zlib/level", "means": "how hard it compresses", "example": ""})",
                    true, "The file holds @KEYS@ keys, each `key=value` under its `[section]`:"}),
    CaseName());

// The counts of keys and interfaces, the lists of interface tabs and the
// editor page's pictures of the tabs, in the tracked texts, are the table's:
// --check passes on the tree, and names a text made stale as the case says.
TEST(KeyList, TheTrackedCountsAreTheTables)
{
    const ProgramResult tree = RunProgram({"/usr/bin/python3", VELORA_KEY_LIST_SCRIPT, "--source", VELORA_SOURCE_TREE, "--check"});
    EXPECT_EQ(tree.exit, 0) << tree.err << "(scripts/key-list.py --write rewrites them)";
}

struct StaleText {
    std::string name;
    std::string file;    // a tracked text, in a copy of the tree
    std::string pattern; // its first match in the file ...
    std::string with;    // ... replaced with this ($1: the pattern's first group)
};

void PrintTo(const StaleText& change, std::ostream* out)
{
    *out << change.name;
}

class KeyListStale : public ::testing::TestWithParam<StaleText> {};

TEST_P(KeyListStale, CheckNamesTheTextThatIsNotTheTables)
{
    const StaleText& row = GetParam();
    TempFolder copy;
    CopyKeyTable(copy, "");
    for (const char* name : {"README.md", "ansible/README.md", "ansible/plugins/modules/velora_options.py",
                             "ansible/plugins/modules/velora_options_info.py", "packaging/velora-properties.1",
                             "packaging/invalid.velora.properties.metainfo.xml", "cockpit/README.md",
                             "docs/editor.md", "debian/control"}) {
        const QString path = QString::fromStdString(copy.Path(name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        WriteBytes(copy.Path(name), ReadBytes(std::string(VELORA_SOURCE_TREE) + "/" + name));
    }
    const ProgramResult asIs = RunProgram({"/usr/bin/python3", VELORA_KEY_LIST_SCRIPT, "--source", copy.Dir(), "--check"});
    ASSERT_EQ(asIs.exit, 0) << asIs.err;

    const std::string text = ReadBytes(copy.Path(row.file));
    const std::regex pattern(row.pattern);
    ASSERT_TRUE(std::regex_search(text, pattern)) << row.file << " has no " << row.pattern;
    WriteBytes(copy.Path(row.file), std::regex_replace(text, pattern, row.with, std::regex_constants::format_first_only));
    const ProgramResult stale = RunProgram({"/usr/bin/python3", VELORA_KEY_LIST_SCRIPT, "--source", copy.Dir(), "--check"});
    EXPECT_EQ(stale.exit, 1);
    EXPECT_EQ(stale.err, "key-list: " + row.file + " is not as --write writes it\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyListStale,
    ::testing::Values(
        // The README's first count of interfaces, made "no" (none).
        StaleText{"InterfaceCount", "README.md", "\\b[a-z]+(\\s+network\\s+interfaces)\\b", "no$1"},
        StaleText{"KeyCount", "ansible/README.md", "\\b[0-9]+(\\s+known\\s+keys)\\b", "7$1"},
        StaleText{"InterfaceCountInThePackage", "debian/control", "\\b[a-z]+(\\s+network\\s+interfaces)\\b", "no$1"},
        // A list of interface tabs that names one more, or not in their order.
        StaleText{"InterfaceListLonger", "cockpit/README.md", "(Ethernet_[0-9]+)(, Others)", "$1, Ethernet_9$2"},
        StaleText{"InterfaceListOutOfOrder", "packaging/velora-properties.1", "(Ethernet_1)(,? )(and )?(Ethernet_2)",
                  "$4$2$3$1"},
        StaleText{"BoldInterfaceList", "README.md", "(\\*\\*Ethernet_[0-9]+\\*\\*)(:)", "$1, **Ethernet_9**$2"},
        StaleText{"PictureOfATabGone", "docs/editor.md", "!\\[Help\\]\\(screenshots/tab-[0-9]+-help\\.png\\)\\n",
                  ""}),
    CaseName());

} // namespace
