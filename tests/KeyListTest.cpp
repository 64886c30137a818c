// The one list of known keys against everything that names or counts them:
// the settings blocks the pages save, the manual page the build makes, the
// Ansible modules' documentation and the READMEs; and the lists that
// scripts/key-list.py writes from it.

#include "OptionKeys.h"
#include "SaveInvariant.h"
#include "SettingsBlocks.h"
#include "TestSupport.h"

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
    ScopedHooks hooks;
    hooks.OptionsPath(folder.Path());
    WriteBytes(folder.Path(), "; device\r\n");
    ASSERT_TRUE(LoadOptionsTable());
    SettingsBlock general, others;
    std::array<NicSettingsBlock, kInterfaceCount> nics;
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
    EXPECT_EQ(SaveGeneralSettings(general, effects), 0);
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        EXPECT_EQ(SaveNicSettings(nics[size_t(nic)], nic, effects), 0) << nic;
    EXPECT_EQ(SaveOthersSettings(others, effects), 0);

    std::set<std::string> saved;
    for (const auto& [name, value] : save_invariant::AllValues(ReadBytes(folder.Path())))
        saved.emplace(name.first + "/" + name.second);
    EXPECT_EQ(saved, shown);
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

// The README's table from a copy of the tree's key table and notes, changed
// as the case says: a key is written only with its note, and a note only
// for a known key.
struct TableChange {
    std::string name;
    std::string row;  // added to the key table as its last row
    std::string note; // added to the notes
    bool written;     // the table is written, with the line said; else the script fails saying it
    std::string said; // @LINE@: the number of the note's line; @KEYS@: the number of keys
};

void PrintTo(const TableChange& change, std::ostream* out)
{
    *out << change.name;
}

class KeyListNotes : public ::testing::TestWithParam<TableChange> {};

TEST_P(KeyListNotes, EachKeyOfTheTableHasItsNote)
{
    const TableChange& change = GetParam();
    TempFolder tree;
    for (const char* folder : {"options", "resources", "docs"})
        ASSERT_TRUE(QDir(QString::fromStdString(tree.Dir())).mkpath(QString::fromLatin1(folder)));
    std::string table = ReadBytes(std::string(VELORA_SOURCE_TREE) + "/options/OptionKeys.h");
    const size_t end = table.find("\n});\n", table.find("kOptionKeys ="));
    ASSERT_NE(end, std::string::npos);
    table.insert(end + 1, change.row);
    WriteBytes(tree.Path("options/OptionKeys.h"), table);
    WriteBytes(tree.Path("resources/dialogs.json"), ReadBytes(std::string(VELORA_SOURCE_TREE) + "/resources/dialogs.json"));

    const std::string notes = ReadBytes(std::string(VELORA_SOURCE_TREE) + "/docs/key-notes.tsv");
    WriteBytes(tree.Path("docs/key-notes.tsv"), notes + change.note);
    std::string said = change.said;
    const size_t rows = kOptionKeys.size() + (change.row.empty() ? 0 : 1);
    for (const auto& [name, value] : {std::pair{std::string("@LINE@"), std::count(notes.begin(), notes.end(), '\n') + 1},
                                      std::pair{std::string("@KEYS@"), std::ptrdiff_t(rows)}})
        if (const size_t at = said.find(name); at != std::string::npos)
            said.replace(at, name.size(), std::to_string(value));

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
        TableChange{"KeyWithoutNote", "    {\"zlib/level\", OptionPage::None},\n", "", false,
                    "zlib/level has no note in docs/key-notes.tsv: add a line "
                    "\"zlib/level<TAB>what it means<TAB>an example\""},
        TableChange{"NoteWithoutKey", "", "zlib/level\thow hard it compresses\t6\n", false,
                    "docs/key-notes.tsv: zlib/level is no key of the key table (options/OptionKeys.h)"},
        TableChange{"SecondNote", "", "zlib/enable\tagain\t1\n", false,
                    "docs/key-notes.tsv:@LINE@: a second note for zlib/enable"},
        TableChange{"NoteWithoutMeaning", "    {\"zlib/level\", OptionPage::None},\n", "zlib/level\t\t6\n", false,
                    "docs/key-notes.tsv:@LINE@: not a key, what it means and an example (may be empty), tab-separated"},
        TableChange{"KeyWithItsNote", "    {\"zlib/level\", OptionPage::None},\n",
                    "zlib/level\thow hard it compresses\t6\n", true,
                    "| `zlib/level` | (no tab) | how hard it compresses | `6` |"},
        TableChange{"KeyWithItsNoteIsCounted", "    {\"zlib/level\", OptionPage::None},\n",
                    "zlib/level\thow hard it compresses\t\n", true,
                    "The file holds @KEYS@ keys, each `key=value` under its `[section]`:"}),
    CaseName());

} // namespace
