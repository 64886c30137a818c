// --file PATH before Qt starts: the sheet is given PATH for every load and
// save, and Qt sees the arguments without it.

#include "CommandLine.h"
#include "ExeFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FileCase {
    std::string name;
    std::vector<std::string> args; // after the program's name
    std::string path;              // the options file then; empty: the default
    std::vector<std::string> left; // what Qt is given, after the program's name
};

class FileOption : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileOption, PointsTheStoreAtThePathAndLeavesTheRestToQt)
{
    const FileCase& row = GetParam();
    std::vector<std::string> words = {"velora-properties"};
    words.insert(words.end(), row.args.begin(), row.args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(words.size());
    const std::string before = OptionsFilePath();
    std::string file = before;

    EXPECT_EQ(AnswerWithoutWindow(argc, argv.data(), file), std::nullopt) << "the sheet opens";
    EXPECT_EQ(file, row.path.empty() ? before : row.path);
    std::vector<std::string> left;
    for (int i = 1; i < argc; ++i)
        left.emplace_back(argv[size_t(i)]);
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(argv[size_t(argc)], nullptr) << "the arguments still end with a null";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FileOption,
    ::testing::Values(
        FileCase{"None", {}, "", {}},
        FileCase{"PathAfter", {"--file", "/srv/copy/options.ini"}, "/srv/copy/options.ini", {}},
        FileCase{"PathJoined", {"--file=copy.ini"}, "copy.ini", {}},
        FileCase{"AmongQtsOwn", {"-platform", "offscreen", "--file", "a b.ini", "-style", "Fusion"}, "a b.ini",
                 {"-platform", "offscreen", "-style", "Fusion"}},
        FileCase{"BytesAsGiven", {"--file", "\xe8\xae\xbe\xe5\xa4\x87/\xb2\xe2.ini"}, "\xe8\xae\xbe\xe5\xa4\x87/\xb2\xe2.ini", {}},
        FileCase{"TheLastOneCounts", {"--file", "a.ini", "--file=b.ini"}, "b.ini", {}},
        FileCase{"NotAfterTheEnd", {"--", "--file", "a.ini"}, "", {"--", "--file", "a.ini"}}),
    CaseName());

} // namespace
