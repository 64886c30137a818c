#include "ExeFolder.h"
#include "ProfileGrammar.h"
#include "ProfileReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>

namespace {

using namespace std::string_literals;

struct LookupCase {
    const char* name;
    std::string text;
    const char* section;
    std::string key;
    bool found;
    std::string value;
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}


const std::string kLongValue(5000, 'v');

std::string BigFileWithKeyAtEnd()
{
    std::string text = "[server]\r\n";
    for (int i = 0; i < 2000; ++i)
        text += "filler" + std::to_string(i) + "=some padding text\r\n";
    return text + "port=4242\r\n";
}

const LookupCase kLookups[] = {
    {"plain", "[server]\r\nport=8080\r\n", "server", "port", true, "8080"},
    {"after_byte_order_mark", "\xEF\xBB\xBF[server]\r\nport=8080\r\n", "server", "port", true, "8080"},
    {"byte_order_mark_later_is_a_byte", "\r\n\xEF\xBB\xBF[server]\r\nport=8080\r\n", "server", "port", false, ""},
    {"half_a_byte_order_mark_is_bytes", "\xEF\xBB[server]\r\nport=8080\r\n", "server", "port", false, ""},
    {"key_on_header_line", "[server]port=8080\r\n", "server", "port", true, "8080"},
    {"blank_lines_and_indented_first_line", "[server]\r\n\r\n\r\n  port=8080\r\n", "server", "port", true, "8080"},
    {"indented_later_line_is_part_of_key", "[server]\r\nuuid=1\r\n  port=8080\r\n", "server", "port", false, ""},
    {"spaces_around_equals", "[server]\r\nport = 8080\r\n", "server", "port", false, ""},
    {"leading_space_in_value_kept", "[server]\r\nport= 8080\r\n", "server", "port", true, " 8080"},
    {"semicolon_line_is_comment", "[server]\r\n;port=1\r\n", "server", "port", false, ""},
    {"number_sign_is_part_of_key", "[server]\r\n#port=1\r\n", "server", "#port", true, "1"},
    {"number_sign_line_not_a_comment_for_other_keys", "[server]\r\n#port=1\r\nport=2\r\n", "server", "port", true, "2"},
    {"shorter_key_is_not_a_match", "[network]\r\nnic0=1\r\n", "network", "nic0_ip_address", false, ""},
    {"shorter_key_skipped_for_the_real_one", "[network]\r\nnic0=1\r\nnic0_ip_address=10.0.0.2\r\n", "network", "nic0_ip_address", true, "10.0.0.2"},
    {"shorter_header_is_not_a_match", "[net]\r\nnic0_dns=1\r\n", "network", "nic0_dns", false, ""},
    {"empty_header_is_not_a_match", "[]\r\nport=1\r\n", "server", "port", false, ""},
    {"longer_header_is_not_a_match", "[networks]\r\nnic0_dns=1\r\n", "network", "nic0_dns", false, ""},
    {"names_are_case_sensitive", "[Server]\r\nport=1\r\n", "server", "port", false, ""},
    {"later_section_of_same_name", "[server]\r\nuuid=1\r\n[zlib]\r\nport=9\r\n[server]\r\nport=2\r\n", "server", "port", true, "2"},
    {"first_of_two_lines_wins", "[server]\r\nport=1\r\nport=2\r\n", "server", "port", true, "1"},
    {"keys_before_first_header", "port=1\r\n[server]\r\nuuid=2\r\n", "server", "port", false, ""},
    {"body_ends_at_next_header", "[server]\r\n[zlib]\r\nport=1\r\n", "server", "port", false, ""},
    {"indented_bracket_is_an_ordinary_line", "[server]\r\n  [x]\r\nport=1\r\n", "server", "port", true, "1"},
    {"line_starting_with_equals", "[server]\r\n=port=1\r\nport=2\r\n", "server", "port", true, "2"},
    {"only_first_equals_splits", "[server]\r\nport=a=b\r\n", "server", "port", true, "a=b"},
    {"value_keeps_quotes_and_semicolons", "[server]\r\nport=\"80\" ; x\t\r\n", "server", "port", true, "\"80\" ; x\t"},
    {"lf_line_ends", "[server]\nuuid=1\nport=8080\n", "server", "port", true, "8080"},
    {"bare_cr_line_ends", "[server]\ruuid=1\rport=8080\r", "server", "port", true, "8080"},
    {"last_line_without_line_end", "[server]\r\nport=8080", "server", "port", true, "8080"},
    {"empty_value", "[server]\r\nport=\r\n", "server", "port", true, ""},
    {"zero_byte_is_ordinary", "[server]\r\nuuid=a\0b\r\nport=1\r\n"s, "server", "uuid", true, "a\0b"s},
    {"key_after_zero_byte", "[server]\r\nuuid=a\0b\r\nport=1\r\n"s, "server", "port", true, "1"},
    {"value_longer_than_4095_bytes", "[server]\r\nport=" + kLongValue + "\r\n", "server", "port", true, kLongValue},
    {"file_larger_than_16_KiB", BigFileWithKeyAtEnd(), "server", "port", true, "4242"},
    {"unclosed_header", "[server\r\nport=1\r\n", "server", "port", false, ""},
    {"empty_file", "", "server", "port", false, ""},
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsWhatTheGrammarSays)
{
    const LookupCase& c = GetParam();
    TempFolder folder;
    WriteBytes(folder.Path(), c.text);

    std::string value = "junk";
    const int result = ReadProfileString(c.section, c.key, value, "<default>", folder.Path());
    EXPECT_EQ(result, c.found ? 1 : 0);
    EXPECT_EQ(value, c.found ? c.value : "<default>");

    ProfileReader reader(folder.Path());
    reader.SetSection(c.section);
    EXPECT_EQ(reader.ReadString(c.key, ""), c.found ? c.value : "");
}

INSTANTIATE_TEST_SUITE_P(Grammar, Lookup, ::testing::ValuesIn(kLookups),
                         CaseName());

// The line-end search, in its fast form (where the processor has it) and
// its plain one, against the obvious loop: every start, every offset of a
// line end in a 16-byte block, bytes with the top bit set (char signed or not).
TEST(Grammar, LineEndSearchAgreesWithTheObviousLoop)
{
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += char(i % 7 == 0 ? '\r' : i % 11 == 0 ? '\n' : i % 5 == 0 ? '\xE9' : 'a' + i % 26);
    text += std::string(40, '\xFF'); // a long tail without any line end
    for (size_t pos = 0; pos <= text.size(); ++pos) {
        size_t expected = pos;
        while (expected < text.size() && text[expected] != '\r' && text[expected] != '\n')
            ++expected;
        ASSERT_EQ(profile::FindLineEnd(text, pos), expected) << pos;
        ASSERT_EQ(profile::FindLineEndPlain(text, pos), expected) << pos;
    }
}

TEST(Lookup, MissingFileGivesTheDefault)
{
    TempFolder folder;
    std::string value;
    EXPECT_EQ(ReadProfileString("server", "port", value, "80", folder.Path()), 0);
    EXPECT_EQ(value, "80");
    EXPECT_EQ(ReadProfileString("server", "port", value, "80", folder.Dir()), 0) << "a folder is no file";
}

TEST(ExeFolder, FolderOfAPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/velora/velora-properties", "/usr/lib/velora"},
        {"/velora-properties", ""},
        {"velora-properties", "velora-properties"},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(ExeFolderFromPath(path), folder) << path;
}

// An upgrade replaces the executable while the editor is open: a save after
// it still goes to the file beside it, not to "/options.ini".
TEST(ExeFolder, StaysTheFolderWhenTheExecutableIsReplaced)
{
    TempFolder folder;
    const std::filesystem::path dir = folder.Dir();
    const std::filesystem::path copy = dir / "save_once";
    std::filesystem::copy_file(VELORA_SAVE_ONCE, copy);
    std::filesystem::copy_file(VELORA_SAMPLE_OPTIONS, dir / "options.ini");

    // The copy is replaced once it says it runs: under user-mode emulation
    // the spawn may return before the program is loaded.
    StartedProgram program({copy.string(), "--beside", "server", "port", "4242"});
    ASSERT_TRUE(program.Started()) << std::strerror(program.Error());
    EXPECT_EQ(program.Read(6), "ready\n");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(VELORA_SAVE_ONCE, copy); // the new version at the old name
    EXPECT_TRUE(program.Write("go\n"));
    const ProgramResult ran = program.Finish();
    EXPECT_EQ(ran.exit, 0) << ran.err;
    std::string value;
    EXPECT_EQ(ReadProfileString("server", "port", value, "", (dir / "options.ini").string()), 1);
    EXPECT_EQ(value, "4242");
}

TEST(ExeFolder, IsTheRunningExecutablesRealFolder)
{
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(GetExeFolder(), exe.parent_path().string());
    EXPECT_EQ(OptionsFilePath(), exe.parent_path().string() + "/options.ini");
}

} // namespace
