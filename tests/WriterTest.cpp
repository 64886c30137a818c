#include "OptionsFile.h"
#include "OptionsStore.h"
#include "PieceReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

using namespace std::string_literals;

struct SaveCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
    bool asInt = false; // saved with SaveInt (value is its decimal text)
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}


const SaveCase kSaves[] = {
    {"replace_value", "[server]\r\nport=1\r\n", "server", "port", "8080", "[server]\r\nport=8080\r\n"},
    {"replace_on_header_line", "[server]port=1\r\n", "server", "port", "8080", "[server]port=8080\r\n"},
    {"replace_indented_first_line", "[server]\r\n  port=1\r\n", "server", "port", "8080", "[server]\r\n  port=8080\r\n"},
    {"replace_empty_value", "[server]\r\nport=\r\n", "server", "port", "8080", "[server]\r\nport=8080\r\n"},
    {"write_empty_value", "[server]\r\nport=1\r\n", "server", "port", "", "[server]\r\nport=\r\n"},
    {"replace_last_line_without_line_end", "[server]\r\nport=1", "server", "port", "8080", "[server]\r\nport=8080"},
    {"replace_before_bare_lf", "[server]\r\nport=1\nuuid=2\r\n", "server", "port", "8080", "[server]\r\nport=8080\nuuid=2\r\n"},
    {"replace_before_bare_cr", "[server]\rport=1\ruuid=2\r", "server", "port", "8080", "[server]\rport=8080\ruuid=2\r"},
    {"replace_in_later_section_of_same_name", "[server]\r\nuuid=1\r\n[zlib]\r\n[server]\r\nport=1\r\n", "server", "port", "2", "[server]\r\nuuid=1\r\n[zlib]\r\n[server]\r\nport=2\r\n"},
    {"same_key_in_other_section_untouched", "[zlib]\r\nport=7\r\n[server]\r\nport=1\r\n", "server", "port", "2", "[zlib]\r\nport=7\r\n[server]\r\nport=2\r\n"},
    {"header_text_in_comment_untouched", "; [server]\r\n[server]\r\nport=1\r\n", "server", "port", "2", "; [server]\r\n[server]\r\nport=2\r\n"},
    {"header_text_in_value_untouched", "[zlib]\r\nnote=[server]port=9\r\n[server]\r\nport=1\r\n", "server", "port", "2", "[zlib]\r\nnote=[server]port=9\r\n[server]\r\nport=2\r\n"},
    {"longer_key_with_same_tail_untouched", "[network]\r\nnic0_ip_address=10.0.0.1\r\n[server]\r\nport=1\r\n", "server", "address", "x", "[network]\r\nnic0_ip_address=10.0.0.1\r\n[server]\r\nport=1\r\naddress=x\r\n"},
    {"zero_bytes_elsewhere_kept", "[zlib]\r\nblob=a\0b\r\n[server]\r\nport=1\r\n\0"s, "server", "port", "2", "[zlib]\r\nblob=a\0b\r\n[server]\r\nport=2\r\n\0"s},
    {"negative_number", "[log_level]\r\nlevel=1\r\n", "log_level", "level", "-42", "[log_level]\r\nlevel=-42\r\n", true},
    {"insert_after_last_line", "[server]\r\nport=1\r\n", "server", "token", "abc", "[server]\r\nport=1\r\ntoken=abc\r\n"},
    {"insert_before_blank_lines_and_next_header", "[server]\r\nport=1\r\n\r\n  \r\n[zlib]\r\nenable=1\r\n", "server", "token", "abc", "[server]\r\nport=1\r\ntoken=abc\r\n\r\n  \r\n[zlib]\r\nenable=1\r\n"},
    {"insert_after_trailing_comment", "[server]\r\nport=1\r\n; end\r\n[zlib]\r\n", "server", "token", "abc", "[server]\r\nport=1\r\n; end\r\ntoken=abc\r\n[zlib]\r\n"},
    {"insert_after_header_of_empty_section", "[server]\r\n\r\n[zlib]\r\n", "server", "token", "abc", "[server]\r\ntoken=abc\r\n\r\n[zlib]\r\n"},
    {"insert_after_indented_first_line", "[server]\r\n  port=1\r\n", "server", "uuid", "u", "[server]\r\n  port=1\r\nuuid=u\r\n"},
    {"insert_at_end_without_line_end", "[server]\r\nport=1", "server", "token", "abc", "[server]\r\nport=1\r\ntoken=abc\r\n"},
    {"insert_into_first_section_of_same_name", "[server]\r\nuuid=1\r\n[server]\r\nport=1\r\n", "server", "token", "t", "[server]\r\nuuid=1\r\ntoken=t\r\n[server]\r\nport=1\r\n"},
    {"insert_with_lf_line_ends", "[server]\nport=1\n", "server", "token", "abc", "[server]\nport=1\ntoken=abc\n"},
    {"insert_without_any_line_end", "[server]", "server", "token", "abc", "[server]\r\ntoken=abc\r\n"},
    {"append_section", "[server]\r\nport=1\r\n", "network", "managed_nic0", "1", "[server]\r\nport=1\r\n[network]\r\nmanaged_nic0=1\r\n"},
    {"append_section_after_last_line_without_line_end", "[server]\r\nport=1", "network", "managed_nic0", "1", "[server]\r\nport=1\r\n[network]\r\nmanaged_nic0=1\r\n"},
    {"append_section_with_lf_line_ends", "[server]\nport=1\n", "network", "managed_nic0", "1", "[server]\nport=1\n[network]\nmanaged_nic0=1\n"},
    {"append_section_when_only_prefixes_exist", "[net]\r\n[networks]\r\n", "network", "managed_nic0", "1", "[net]\r\n[networks]\r\n[network]\r\nmanaged_nic0=1\r\n"},
    {"byte_order_mark_replace_in_first_section", "\xEF\xBB\xBF[server]\r\nport=1\r\n", "server", "port", "2", "\xEF\xBB\xBF[server]\r\nport=2\r\n"},
    {"byte_order_mark_insert_into_first_section", "\xEF\xBB\xBF[server]\r\nport=1\r\n", "server", "token", "t", "\xEF\xBB\xBF[server]\r\nport=1\r\ntoken=t\r\n"},
    {"byte_order_mark_new_section_after_it", "\xEF\xBB\xBF[server]\r\nport=1\r\n", "network", "managed_nic0", "1", "\xEF\xBB\xBF[server]\r\nport=1\r\n[network]\r\nmanaged_nic0=1\r\n"},
    {"byte_order_mark_alone", "\xEF\xBB\xBF", "server", "port", "1", "\xEF\xBB\xBF[server]\r\nport=1\r\n"},
    {"byte_order_mark_only_at_the_start", "[zlib]\r\n\xEF\xBB\xBF[server]\r\nport=1\r\n", "server", "port", "2", "[zlib]\r\n\xEF\xBB\xBF[server]\r\nport=1\r\n[server]\r\nport=2\r\n"},
    {"header_name_over_a_line_end_hides_the_next_header", "[a\r\n[server]\r\nport=1\r\n", "server", "port", "2", "[a\r\n[server]\r\nport=1\r\n[server]\r\nport=2\r\n"},
    {"append_section_to_keys_without_header", "managed_nic0=0\r\n", "network", "managed_nic0", "1", "managed_nic0=0\r\n[network]\r\nmanaged_nic0=1\r\n"},
};

class Save : public ::testing::TestWithParam<SaveCase> {};

TEST_P(Save, EditsOnlyTheKeysLine)
{
    const SaveCase& c = GetParam();
    TempFolder folder;
    WriteBytes(folder.Path(), c.before);
    RecordedStatus messages;

    OptionsFile file(folder.Path());
    EXPECT_TRUE(messages.Take(file, c.asInt ? file.SaveInt(c.section, c.key, std::stoi(c.value))
                                            : file.SaveString(c.section, c.key, c.value.c_str())));
    EXPECT_EQ(ReadBytes(folder.Path()), c.after);
    EXPECT_TRUE(messages.Texts().empty());

    // A save finds the key a piece at a time and copies the rest around it:
    // pieces that end anywhere give the same bytes, and so does the edit of
    // the text held whole.
    for (const size_t piece : {1, 2, 5, 16}) {
        WriteBytes(folder.Path(), c.before);
        EXPECT_TRUE(OptionsFile(folder.Path(), PieceSize(piece)).SaveString(c.section, c.key, c.value.c_str())) << "piece " << piece;
        EXPECT_EQ(ReadBytes(folder.Path()), c.after) << "piece " << piece;
    }
    const EditOutcome edit = EditOptionsText(c.before, c.section, c.key, c.value);
    EXPECT_EQ(edit.edit ? ApplyOptionsEdit(c.before, *edit.edit) : c.before, c.after);
}

INSTANTIATE_TEST_SUITE_P(Writer, Save, ::testing::ValuesIn(kSaves),
                         CaseName());

TEST(Writer, SecondNewKeyGoesAfterTheFirst)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "[server]\r\nport=1\r\n\r\n[zlib]\r\n");
    OptionsFile file(folder.Path());
    ASSERT_TRUE(file.SaveString("server", "token", "abc"));
    ASSERT_TRUE(file.SaveString("server", "uuid", "u"));
    EXPECT_EQ(ReadBytes(folder.Path()), "[server]\r\nport=1\r\ntoken=abc\r\nuuid=u\r\n\r\n[zlib]\r\n");

    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/token"), "abc");
    EXPECT_EQ(store.Get("server/uuid"), "u");
    EXPECT_EQ(store.Get("server/port"), "1");
}

struct RefusedCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}


const RefusedCase kRefused[] = {
    {"value_with_cr", "[server]\r\nport=1\r\n", "server", "port", "80\r"},
    {"value_with_lf", "[server]\r\nport=1\r\n", "server", "port", "80\nuuid=x"},
    {"value_with_cr_lf_injecting_a_section", "[server]\r\nport=1\r\n", "server", "port", "1\r\n[zlib]\r\nenable=0"},
    {"value_with_zero_byte", "[server]\r\nport=1\r\n", "server", "port", "8\0"s "0"},
    {"new_section_after_unclosed_header", "[zlib]\r\nenable=1\r\n[serv", "server", "port", "1"},
    {"mask_as_the_token", "[server]\r\ntoken=abc\r\n", "server", "token", "********"},
    {"mask_in_spaces_as_the_token", "[server]\r\ntoken=abc\r\n", "server", "token", " ******** "},
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WriteErrorAndFileUntouched)
{
    const RefusedCase& c = GetParam();
    TempFolder folder;
    WriteBytes(folder.Path(), c.before);
    RecordedStatus messages;

    const EditOutcome edit = EditOptionsText(c.before, c.section, c.key, c.value);
    EXPECT_TRUE(edit.Refused());
    EXPECT_FALSE(edit.edit) << "a refusal comes with no edit";
    OptionsFile file(folder.Path());
    if (c.value.find('\0') == std::string::npos) {
        EXPECT_FALSE(messages.Take(file, file.SaveString(c.section, c.key, c.value.c_str())));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Write ERROR"});
        EXPECT_EQ(messages.Captions(), std::vector<std::string>{"ERROR"});
    }
    EXPECT_EQ(ReadBytes(folder.Path()), c.before);
}

INSTANTIATE_TEST_SUITE_P(Writer, Refused, ::testing::ValuesIn(kRefused),
                         CaseName());

TEST(Writer, MissingOrEmptyFileIsAnOpenErrorAndNothingIsCreated)
{
    TempFolder folder;
    RecordedStatus messages;
    {
        OptionsFile file(folder.Path());
        EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "1")));
        EXPECT_FALSE(messages.Take(file, file.SaveInt("network", "managed_nic0", 1)));
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.Path())));

    WriteBytes(folder.Path(), "");
    OptionsFile file(folder.Path());
    EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "1")));
    EXPECT_EQ(ReadBytes(folder.Path()), "");
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Open ERROR", "Open ERROR", "Open ERROR"}));
    const std::string missing = "No such file or directory: " + folder.Path();
    EXPECT_EQ(messages.Details(), (std::vector<std::string>{missing, missing, "The file is empty: " + folder.Path()}));
    EXPECT_EQ(messages.Captions(), (std::vector<std::string>{"ERROR", "ERROR", "ERROR"}));
}

TEST(Writer, UnchangedValueIsNotRewritten)
{
    TempFolder folder;
    const std::string text = "[server]\r\nport=8080\r\n";
    WriteBytes(folder.Path(), text);
    const utimbuf past{1000000000, 1000000000};
    ASSERT_EQ(::utime(folder.Path().c_str(), &past), 0);
    struct stat before {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &before), 0);

    RecordedStatus messages;
    OptionsFile file(folder.Path());
    EXPECT_TRUE(messages.Take(file, file.SaveString("server", "port", "8080")));

    struct stat after {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadBytes(folder.Path()), text);
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace
