// A set's edits found in one scan and made at once, held to the edits made
// one setting after another (EditOptionsTextAll) and to the diff of the two
// whole texts (UnifiedDiff), on texts whole and a piece at a time.

#include "OptionsEdit.h"
#include "PieceReader.h"
#include "TestSupport.h"
#include "TextDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

using namespace std::string_literals;

namespace {

// EditDiff over a whole text, in one piece.
std::string DiffOfEdits(std::string_view label, std::string_view text, const std::vector<PlannedEdit>& edits,
                        bool secretChanged, bool showSecrets)
{
    EditDiff diff(std::string(label), edits, secretChanged, showSecrets, 3);
    diff.Piece(text, 0);
    return diff.Finish();
}

// The settings that the text before a set did not hold, each named once
// as "section/key", in the order given, found one setting at a time: what
// the set's one pass must report as changed.
std::vector<std::string> ChangedSettings(std::string_view before, const std::vector<OptionsSetting>& settings)
{
    std::vector<std::string> names;
    for (const OptionsSetting& s : settings) {
        std::string name = s.section + "/" + s.key;
        const bool held = !EditOptionsText(before, s.section, s.key, s.value).edit;
        if (!held && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

struct OnePassCase {
    const char* name;
    std::string before;
    std::vector<OptionsSetting> settings;
};

void PrintTo(const OnePassCase& c, std::ostream* os)
{
    *os << c.name;
}

const OnePassCase kCases[] = {
    {"values_in_two_sections", "[server]\r\nport=1\r\n[zlib]\r\nenable=0\r\n",
     {{"server", "port", "2"}, {"zlib", "enable", "1"}}},
    {"the_same_key_twice_last_wins", "[server]\r\nport=1\r\n", {{"server", "port", "2"}, {"server", "port", "3"}}},
    {"a_change_undone_leaves_the_bytes", "[server]\r\nport=1\r\n", {{"server", "port", "2"}, {"server", "port", "1"}}},
    {"a_key_added_then_set_again", "[server]\r\nport=1\r\n\r\n[zlib]\r\n",
     {{"server", "token", "a"}, {"server", "uuid", "u"}, {"server", "token", "b"}}},
    {"the_first_of_two_sections_takes_new_keys", "[server]\nport=1\n[zlib]\n[server]\nuuid=x\n",
     {{"server", "token", "t"}, {"server", "uuid", "y"}, {"server", "address", "h"}}},
    {"new_sections_in_the_order_first_named", "[zlib]\nenable=1\n",
     {{"server", "port", "1"}, {"other", "a", "1"}, {"server", "uuid", "u"}}},
    {"last_line_without_a_line_end_then_a_new_section", "[server]\r\nport=1",
     {{"zlib", "enable", "1"}, {"server", "uuid", "u"}}},
    {"last_line_without_a_line_end_set_and_grown", "[server]\r\nport=1", {{"server", "port", "22"}, {"server", "uuid", "u"}}},
    {"empty_value_on_the_last_line", "[server]\nport=", {{"server", "port", "8"}, {"server", "token", "t"}}},
    {"header_alone_without_a_line_end", "[server]", {{"server", "port", "1"}, {"server", "uuid", "u"}}},
    {"blank_last_line_without_a_line_end", "[zlib]\nenable=1\n   ", {{"server", "port", "1"}, {"zlib", "level", "3"}}},
    {"byte_order_mark_alone", "\xEF\xBB\xBF", {{"server", "port", "1"}, {"server", "uuid", "u"}}},
    {"lines_before_the_first_header", "port=9\n;c\n[server]\nport=1\n", {{"server", "port", "2"}, {"zlib", "a", "b"}}},
    {"cr_alone_line_ends", "[server]\rport=1\r", {{"server", "port", "2"}, {"server", "uuid", "u"}}},
    {"open_header_refuses_a_new_section_but_not_a_key", "[server]\nport=1\n[zli",
     {{"server", "uuid", "u"}, {"zlib", "enable", "1"}}},
    {"refused_value_names_its_setting", "[server]\nport=1\n", {{"server", "port", "2"}, {"server", "uuid", "a\nb"}}},
    {"secret_changed_and_other_secret_lines", "[server]\ntoken=old\nport=1\n[other]\ntoken=x\n[server]\ntoken=older\n",
     {{"server", "token", "new"}, {"server", "port", "2"}}},
    {"secret_added", "[server]\nport=1\n", {{"server", "token", "t"}}},
    {"secret_held_other_key_changed", "[server]\ntoken=t\nport=1\n", {{"server", "token", "t"}, {"server", "port", "2"}}},
    {"changes_far_apart_make_two_hunks",
     "[server]\nport=1\na=1\nb=1\nc=1\nd=1\ne=1\nf=1\ng=1\nh=1\nuuid=x\n",
     {{"server", "port", "2"}, {"server", "uuid", "y"}}},
    {"changes_six_lines_apart_share_a_hunk", "[server]\nport=1\na=1\nb=1\nc=1\nd=1\ne=1\nf=1\nuuid=x\n",
     {{"server", "uuid", "y"}, {"server", "port", "2"}}},
    {"adjacent_lines_changed", "[server]\nport=1\nuuid=x\nz=1\n", {{"server", "uuid", "y"}, {"server", "port", "2"}}},
    {"a_key_added_before_blank_lines", "[server]\nport=1\n\n\n[zlib]\nenable=1\n",
     {{"server", "token", "t"}, {"zlib", "enable", "0"}}},
    {"a_zero_byte_in_a_line", "[server]\nport=1\0x\n"s, {{"server", "port", "2"}}},
};

class OnePass : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePass, MakesWhatTheEditsOneByOneMake)
{
    const OnePassCase& c = GetParam();
    const EditAllOutcome oneByOne = EditOptionsTextAll(c.before, c.settings);
    for (const profile::ScanPath path : profile::ScanPathsOfThisCpu()) {
        SCOPED_TRACE(profile::ScanPathName(path));
        const SettingsPlan plan = PlanSettingsInText(c.before, c.settings, path);
        EXPECT_EQ(plan.refusal, oneByOne.refusal);
        EXPECT_EQ(plan.refused, oneByOne.refused);
        if (oneByOne.Refused())
            continue;
        const std::string after = ApplyPlannedEdits(c.before, plan.edits);
        EXPECT_EQ(after, oneByOne.text.value_or(c.before));
        EXPECT_EQ(plan.edits.empty(), !oneByOne.text.has_value());
        EXPECT_EQ(plan.changedSettings, ChangedSettings(c.before, c.settings));

        // The diff from the edits is the diff of the two texts, masked or not.
        const Ranges beforeSecrets = SecretValues(c.before), afterSecrets = SecretValues(after);
        EXPECT_EQ(DiffOfEdits("f", c.before, plan.edits, plan.secretChanged, false),
                  UnifiedDiff("f", c.before, beforeSecrets, after, afterSecrets, 3,
                              SecretMasks(c.before, beforeSecrets, after, afterSecrets)));
        EXPECT_EQ(DiffOfEdits("f", c.before, plan.edits, plan.secretChanged, true),
                  UnifiedDiff("f", c.before, {}, after, {}));
    }
}

// The file a piece at a time, pieces as small as the reader takes (every
// section a piece of its own), as the save reads it: the same edits and
// the same diff.
TEST_P(OnePass, InPiecesMakesWhatTheWholeTextMakes)
{
    const OnePassCase& c = GetParam();
    const SettingsPlan whole = PlanSettingsInText(c.before, c.settings);
    if (whole.Refused())
        return;
    TempFolder folder;
    WriteBytes(folder.Path(), c.before);
    StoreHooks hooks;
    hooks.pieceSize = 1;
    const int fd = ::open(folder.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    SettingsLocator located(c.settings);
    bool open = false;
    ASSERT_TRUE(ScanInPieces(fd, c.before.size(), located, nullptr, hooks,
                             [&](std::string_view, uint64_t, bool, const profile::ScanResult& scan) {
                                 open = scan.endsInOpenHeader;
                             }));
    const SettingsPlan pieces = PlanSettings(
        located, open, [&] { return TextFacts{c.before.size(), c.before.find('\r') != std::string::npos,
                                              c.before.find('\n') != std::string::npos,
                                              c.before.empty() || profile::IsLineEnd(c.before.back()) ||
                                                  c.before == profile::kByteOrderMark}; },
        c.settings);
    EXPECT_EQ(ApplyPlannedEdits(c.before, pieces.edits), ApplyPlannedEdits(c.before, whole.edits));

    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EditDiff diff("f", pieces.edits, pieces.secretChanged, false);
    ASSERT_TRUE(ReadInPieces(fd, c.before.size(), [&](std::string_view piece, uint64_t offset, bool) {
        diff.Piece(piece, offset);
        return PieceUse::Next;
    }, nullptr, hooks));
    ::close(fd);
    EXPECT_EQ(diff.Finish(), DiffOfEdits("f", c.before, whole.edits, whole.secretChanged, false));
}

INSTANTIATE_TEST_SUITE_P(Edits, OnePass, ::testing::ValuesIn(kCases), CaseName());

} // namespace
