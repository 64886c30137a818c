// velora-options as a script or a fleet tool runs it: its output, its exit
// codes, and the file's bytes afterwards.

#include "OptionKeys.h"
#include "OptionsEdit.h"
#include "TextDiff.h"
#include "OptionsStore.h"
#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

using Strings = std::vector<std::string>;

const std::string kFile = "; device\r\n[server]\r\naddress=10.0.0.1\r\nport= 8080 \r\n\r\n"
                          "[network]\r\nnic0_ip_address=192.168.1.10\r\n[log_level]\r\nlevel=2\r\n";

using Result = ProgramResult;

// Runs the tool with the arguments.
Result RunTool(const Strings& args, const std::string& input = {})
{
    Strings command{VELORA_OPTIONS_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, input);
}

struct Stamp {
    ino_t inode = 0;
    timespec mtime {};
    bool operator==(const Stamp& o) const
    {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The file's identity and time, set into the past first so that a rewrite
// within the same clock tick still shows.
Stamp Aged(const std::string& path)
{
    const utimbuf past{1000000000, 1000000000};
    EXPECT_EQ(::utime(path.c_str(), &past), 0) << path;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

Stamp StampOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

QJsonObject JsonOf(const std::string& out)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
    EXPECT_TRUE(doc.isObject()) << out;
    return doc.object();
}

bool CanTrace()
{
    return std::system("command -v strace >/dev/null 2>&1") == 0 &&
           std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(folder.Path(), kFile); }

    Result Tool(Strings args, const std::string& input = {})
    {
        args.insert(args.begin(), {"--file", folder.Path()});
        return RunTool(args, input);
    }

    // The tool run with the options and pairs on the fixture's file, in a
    // mount namespace of its own where source is bound over that file: the
    // exit code and all that it said.
    std::pair<int, std::string> OverABoundFile(const std::string& source, const std::string& options,
                                               const std::string& pairs)
    {
        const std::string out = folder.Path("out");
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 unshare -m --propagation private sh -c 'mount --bind " +
                                    source + " " + folder.Path() + " && exec " + VELORA_OPTIONS_TOOL + " " + options +
                                    " --file " + folder.Path() + " set " + pairs + "' >" + out + " 2>&1";
        const int status = std::system(command.c_str());
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out));
    }

    TempFolder folder;
};

TEST_F(CliTest, GetPrintsTheValueAsTheSheetShowsIt)
{
    struct Case {
        const char* key;
        int exit;
        const char* out;
        std::string err;
    };
    const std::string path = folder.Path();
    for (const Case& c : {Case{"server/port", 0, "8080\n", ""}, Case{"server/address", 0, "10.0.0.1\n", ""},
                          Case{"network/nic0_ip_address", 0, "192.168.1.10\n", ""},
                          Case{"server/uuid", 1, "", "velora-options: server/uuid: not found in " + path + "\n"},
                          Case{"other/thing", 1, "", "velora-options: other/thing: not found in " + path + "\n"},
                          Case{"server", 2, "", "velora-options: not SECTION/KEY: server\n"}}) {
        const Result r = Tool({"get", c.key});
        EXPECT_EQ(r.exit, c.exit) << c.key;
        EXPECT_EQ(r.out, c.out) << c.key;
        EXPECT_EQ(r.err, c.err) << c.key;
    }
}

TEST_F(CliTest, SetSavesEachPairInOrderAndSaysNothing)
{
    const Result r = Tool({"set", "server/port=8081", "server/token=abc", "log_level/level=3"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(folder.Path()), "; device\r\n[server]\r\naddress=10.0.0.1\r\nport=8081\r\ntoken=abc\r\n\r\n"
                                        "[network]\r\nnic0_ip_address=192.168.1.10\r\n[log_level]\r\nlevel=3\r\n");
    EXPECT_EQ(Tool({"get", "server/token"}).out, "abc\n") << "get answers the question asked";
}

// The keys in the options table's order (tab by tab), exactly the store's.
TEST_F(CliTest, ListShowsTheKnownKeysInTheTablesOrder)
{
    Strings order;
    for (const OptionKey& key : kOptionKeys)
        order.emplace_back(key.name);
    OptionsStore store;
    store.RegisterKnownKeys();
    Strings storeKeys, sorted = order;
    for (const auto& [key, value] : store.Entries())
        storeKeys.push_back(key);
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, storeKeys) << "the list is the store's keys";

    const Result r = Tool({"list"});
    EXPECT_EQ(r.exit, 0);
    Strings listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        listed.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(listed, order);
    EXPECT_NE(r.out.find("server/port=8080\n"), std::string::npos);
    EXPECT_NE(r.out.find("zlib/enable=\n"), std::string::npos);
    const Result json = Tool({"--json", "list"});
    // A key the file lacks is null, one it holds empty is "".
    EXPECT_NE(json.out.find("\"keys\":{\"server/uuid\":null,\"server/token\":null"), std::string::npos) << json.out;
    WriteBytes(folder.Path(), kFile + "[zlib]\r\nenable=\r\n");
    const QJsonObject keys = JsonOf(Tool({"--json", "list"}).out)["keys"].toObject();
    EXPECT_TRUE(keys["zlib/enable"].isString() && keys["zlib/enable"].toString().isEmpty());
    EXPECT_TRUE(keys["db_limite/num"].isNull());
    EXPECT_EQ(JsonOf(json.out)["keys"].toObject()["server/port"].toString(), "8080");
}

TEST_F(CliTest, CheckWritesNothingAndSaysWhatWouldChange)
{
    const Stamp before = Aged(folder.Path());
    Result r = Tool({"--check", "set", "server/port=9000", "server/address=10.0.0.1", "zlib/enable=1"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "would change server/port\nwould change zlib/enable\n") << "each setting that would change";
    r = Tool({"--check", "set", "log_level/level=3"});
    EXPECT_EQ(r.out, "would change log_level/level\n") << "one setting, found a piece at a time";
    r = Tool({"--check", "set", "log_level/level=2"});
    EXPECT_EQ(r.out, "no change\n");
    r = Tool({"--check", "--json", "set", "server/address=10.0.0.1"});
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    EXPECT_EQ(r.out, "{\"changed\":false,\"check\":true,\"diff\":null,\"path\":\"" + folder.Path() +
                         "\",\"file\":{\"mode\":\"" + mode + "\",\"uid\":" + std::to_string(st.st_uid) +
                         ",\"gid\":" + std::to_string(st.st_gid) + ",\"size\":" + std::to_string(kFile.size()) +
                         "},\"changed_settings\":[]}\n");
    r = Tool({"--check", "--diff", "set", "server/port=9000"});
    EXPECT_NE(r.out.find("-port= 8080 \n+port=9000\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(folder.Path()), kFile);
    EXPECT_TRUE(StampOf(folder.Path()) == before) << "not even touched";
}

// The set's JSON "file" is the file as the set left it: its size is the new
// text's, whether the one key was saved a piece at a time or several keys
// with the text whole, and a set that changes nothing gives the file as read.
TEST_F(CliTest, TheSetsFileStatusIsTheNewFiles)
{
    for (const Strings& pairs : {Strings{"server/port=1234567"}, Strings{"server/port=1", "server/address=a.b"},
                                 Strings{"server/port=1"}}) {
        Strings args{"--json", "set"};
        args.insert(args.end(), pairs.begin(), pairs.end());
        const Result r = Tool(args);
        ASSERT_EQ(r.exit, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        const QJsonObject file = JsonOf(r.out)["file"].toObject();
        EXPECT_EQ(file["size"].toInteger(), st.st_size) << r.out;
        EXPECT_EQ(file["uid"].toInteger(), st.st_uid) << r.out;
        EXPECT_EQ(file["gid"].toInteger(), st.st_gid) << r.out;
    }
}

// A real unified diff: correct line numbers, context, and the header of the
// section of each change, also where a section's name begins like another's.
TEST_F(CliTest, DiffIsAUnifiedDiffWithContextAndSections)
{
    struct Case {
        const char* name;
        std::string file;
        Strings pairs;
        std::string diff; // after the two label lines
    };
    const Case cases[] = {
        {"sample: lines 6 and 36, two hunks",
         ReadBytes(VELORA_SAMPLE_OPTIONS),
         {"server/address=10.20.0.1", "log_level/level=3"},
         "@@ -3,7 +3,7 @@ [server]\n"
         " [server]\n uuid=3f2b9c1e-7a4d-4e8b-9f10-2c6d5e8a1b47\n token=********\n-address=192.168.10.20\n"
         "+address=10.20.0.1\n port=8080\n \n [network]\n"
         "@@ -33,4 +33,4 @@ [log_level]\n"
         " \n ; 1 = errors only ... 4 = everything\n [log_level]\n-level=2\n+level=3\n"},
        {"a section whose name begins like the changed one's",
         "[log_level_old]\nlevel=1\n\n[log_level]\nlevel=2\n",
         {"log_level/level=4"},
         "@@ -2,4 +2,4 @@ [log_level]\n level=1\n \n [log_level]\n-level=2\n+level=4\n"},
        {"keys and a section added, a last line without its line end",
         "[server]\r\nport=1\r\n[network]\r\nmanaged_nic0=1",
         {"server/address=a", "network/managed_nic1=0", "zlib/enable=1"},
         "@@ -1,4 +1,8 @@ [server]\n [server]\n port=1\n+address=a\n [network]\n-managed_nic0=1\n"
         "\\ No newline at end of file\n+managed_nic0=1\n+managed_nic1=0\n+[zlib]\n+enable=1\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.Path(), c.file);
        Strings args{"--diff", "set"};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        const Result r = Tool(args);
        EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "--- " + folder.Path() + "\n+++ " + folder.Path() + "\n" + c.diff) << c.name;
    }
    // As JSON, the whole texts before and after, as Ansible draws its diffs.
    WriteBytes(folder.Path(), kFile);
    const QJsonObject json = JsonOf(Tool({"--json", "--diff", "set", "server/port=2"}).out);
    EXPECT_TRUE(json["changed"].toBool());
    EXPECT_EQ(json["diff"].toObject()["before"].toString().toStdString(), kFile);
    EXPECT_EQ(ReadBytes(folder.Path()), json["diff"].toObject()["after"].toString().toStdString());
}

TEST_F(CliTest, ASetThatChangesNothingLeavesTheFileAlone)
{
    const Stamp before = Aged(folder.Path());
    const Result r = Tool({"--json", "set", "server/port= 8080 ", "log_level/level=2"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out.rfind("{\"changed\":false,", 0), 0u) << r.out;
    EXPECT_TRUE(StampOf(folder.Path()) == before);
}

TEST_F(CliTest, RefusalsAndFailuresHaveTheirExitCodesAndOneLine)
{
    struct Case {
        Strings args;
        int exit;
        std::string error; // the start of the one line on standard error
    };
    const std::string missing = folder.Path("missing.ini");
    const Case cases[] = {
        {{"set", "server/extra=1"}, 2, "velora-options: not one of the " + std::to_string(kOptionKeys.size()) + " known keys"},
        {{"set", "server/port"}, 2, "velora-options: not SECTION/KEY=VALUE"},
        {{"set", "server/port=1\nuuid=x"}, 1, "velora-options: Write ERROR: The value holds a line break"},
        {{"set", "server/token=********"}, 1, "velora-options: Write ERROR: The value is the mask a secret is shown as"},
        {{"frobnicate"}, 2, "velora-options: usage:"},
        {{"--nonsense", "list"}, 2, "velora-options: unknown option: --nonsense"},
        // An option's name in full: a start of it would mean another option
        // once a second one begins alike.
        {{"--fil", folder.Path(), "list"}, 2, "velora-options: unknown option: --fil"},
        {{"--json", "--mod", "0600", "set", "server/port=1"}, 2, "velora-options: unknown option: --mod"},
        {{"--check=1", "list"}, 2, "velora-options: unknown option: --check=1"},
        {{"--file"}, 2, "velora-options: --file needs PATH"},
        {{"set"}, 2, "velora-options: set: no SECTION/KEY=VALUE given"},
        {{"list", "extra"}, 2, "velora-options: usage:"},
        {{"--any-key", "set", "a/b/c=1"}, 2, "velora-options: a name holds one \"/\", between its section and its key"},
        {{"--any-key", "set", "se]ction/key=1"}, 2, "velora-options: not a section and key that can be written"},
        {{"--any-key", "set", "server/;key=1"}, 2, "velora-options: not a section and key that can be written"},
        {{"--stdin", "set", "server/port=1"}, 2, "velora-options: with --stdin the pairs come from standard input only"},
    };
    for (const Case& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.front();
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(ReadBytes(folder.Path()), kFile) << "nothing was written";

    const Result any = Tool({"--any-key", "set", "server/extra=1"});
    EXPECT_EQ(any.exit, 0) << any.err;
    const Result gone = RunTool({"--file", missing, "set", "server/port=1"});
    EXPECT_EQ(gone.exit, 1);
    EXPECT_EQ(gone.err, "velora-options: Open ERROR: No such file or directory: " + missing + "\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing))) << "no file is created";
}

// get, list and set name the file of a failure alike: as it was given, also
// where the set's walk resolved it to another name.
TEST_F(CliTest, EveryErrorLineNamesTheFileAsGiven)
{
    ASSERT_EQ(::mkdir(folder.Path("sub").c_str(), 0755), 0);
    const std::string given = folder.Path("sub/../missing.ini");
    const Strings commands[] = {{"get", "server/port"}, {"list"}, {"set", "server/port=1"}, {"--check", "set", "server/port=1"}};
    for (const Strings& command : commands) {
        Strings args{"--file", given};
        args.insert(args.end(), command.begin(), command.end());
        const Result r = RunTool(args);
        EXPECT_EQ(r.exit, 1) << command.front();
        EXPECT_EQ(r.err, "velora-options: Open ERROR: No such file or directory: " + given + "\n") << command.front();
    }
}

// set --check --exit-code: 3 when something would change, 0 when nothing
// would, a failure's own status otherwise; refused outside set --check.
TEST_F(CliTest, CheckExitCodeSaysWhetherSomethingWouldChange)
{
    struct Case {
        std::string name;
        Strings args;
        int exit;
    };
    const Case cases[] = {
        {"valueWouldChange", {"--check", "--exit-code", "set", "server/port=9"}, 3},
        {"valueHoldsAlready", {"--check", "--exit-code", "set", "server/address=10.0.0.1"}, 0},
        {"modeAloneWouldChange", {"--check", "--exit-code", "--mode", "0600", "set", "server/address=10.0.0.1"}, 3},
        {"diffShownToo", {"--check", "--exit-code", "--diff", "set", "server/port=9"}, 3},
        {"refusedValue", {"--check", "--exit-code", "set", "server/port=1\rx"}, 1},
        {"withoutCheck", {"--exit-code", "set", "server/port=9"}, 2},
        {"withGet", {"--exit-code", "get", "server/port"}, 2},
        {"withoutTheFlag", {"--check", "set", "server/port=9"}, 0},
    };
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0644), 0);
    for (const Case& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        EXPECT_EQ(ReadBytes(folder.Path()), kFile) << c.name << ": nothing written";
    }
}

// With --json every outcome is one JSON object on standard output, with the
// error line of a failure in it.
TEST_F(CliTest, JsonSaysEveryOutcomeInOneObject)
{
    struct Case {
        Strings args;
        int exit;
        bool changed;
    };
    const Case cases[] = {
        {{"--json", "set", "server/port=1"}, 0, true},
        {{"--json", "--check", "set", "server/port=2"}, 0, true},
        {{"--json", "get", "server/port"}, 0, false},
        {{"--json", "get", "server/uuid"}, 1, false},
        {{"--json", "set", "server/port=1\nx"}, 1, false},
        {{"--json", "set", "server/extra=1"}, 2, false},
        {{"--json", "bogus"}, 2, false},
        {{"--json", "--file", folder.Path("missing.ini"), "set", "server/port=1"}, 1, false},
        {{"--json", "--file", folder.Path("missing.ini"), "list"}, 1, false},
    };
    for (const Case& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args[1];
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        const QJsonObject o = JsonOf(r.out);
        EXPECT_EQ(o["changed"].toBool(), c.changed) << r.out;
        EXPECT_TRUE(o.contains("check") && o.contains("diff") && o.contains("path")) << r.out;
        if (c.exit == 0) {
            EXPECT_FALSE(o.contains("error")) << r.out;
        } else {
            EXPECT_EQ(o["error"].toString().toStdString() + "\n", r.err) << "the line on standard error";
        }
    }
    EXPECT_EQ(JsonOf(Tool({"--json", "get", "server/address"}).out)["value"].toString(), "10.0.0.1");
    // The keys that did not hold their values: not the one that did.
    const QJsonObject set = JsonOf(Tool({"--json", "set", "server/address=10.0.0.1", "zlib/enable=1"}).out);
    EXPECT_EQ(set["changed_settings"].toArray(), QJsonArray{"zlib/enable"});
}

// One command is one rewrite or none: a pair that cannot be set anywhere in
// the command leaves the file as it was, not even touched.
TEST_F(CliTest, ABadPairAnywhereLeavesTheFileUntouched)
{
    const Strings good{"server/port=1", "server/address=a", "log_level/level=4"};
    const Strings bad{"server/address=a\nb", "server/extra=1", "a/b/c=1", "server/port"};
    for (size_t at = 0; at <= good.size(); ++at) {
        for (const std::string& wrong : bad) {
            Strings args{"set"};
            args.insert(args.end(), good.begin(), good.end());
            args.insert(args.begin() + 1 + ptrdiff_t(at), wrong);
            const Stamp before = Aged(folder.Path());
            const Result r = Tool(args);
            EXPECT_NE(r.exit, 0) << wrong << " at " << at;
            EXPECT_EQ(ReadBytes(folder.Path()), kFile) << wrong << " at " << at;
            EXPECT_TRUE(StampOf(folder.Path()) == before) << wrong << " at " << at;
        }
    }
    // Refused by the file's text rather than by the pair: still nothing written.
    const std::string open = "[server]\r\nport=1\r\n[unclosed";
    WriteBytes(folder.Path(), open);
    const Stamp before = Aged(folder.Path());
    const Result r = Tool({"--json", "set", "server/port=2", "zlib/enable=1"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_FALSE(JsonOf(r.out)["changed"].toBool());
    EXPECT_EQ(ReadBytes(folder.Path()), open);
    EXPECT_TRUE(StampOf(folder.Path()) == before);
}

// Several pairs, as the kernel sees them: one replace and one sync of the
// new file with its metadata (and one of its folder), as for a single pair.
TEST_F(CliTest, SeveralPairsAreOneRewrite)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    const std::string trace = folder.Path("trace");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
                                " -e trace=rename,renameat,renameat2,fsync,fdatasync " VELORA_OPTIONS_TOOL
                                " --file " + folder.Path() +
                                " set server/port=7 server/address=b log_level/level=1 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(ReadBytes(folder.Path()).find("port=7\r\n"), std::string::npos);
    const std::string calls = ReadBytes(trace);
    auto count = [&](const std::string& call) {
        size_t n = 0;
        for (size_t at = calls.find(call); at != std::string::npos; at = calls.find(call, at + 1))
            n += at == 0 || calls[at - 1] == '\n' || calls[at - 1] == ' ';
        return n;
    };
    EXPECT_EQ(count("renameat(") + count("renameat2(") + count("rename("), 1u) << calls;
    EXPECT_EQ(count("fdatasync("), 0u) << calls;
    EXPECT_EQ(count("fsync("), 2u) << "the new file's and the folder's: " << calls;
}

// A save that fails after its replace (the folder's sync) has changed the
// file, and says so with its failure.
TEST_F(CliTest, AFailureAfterTheReplaceSaysChanged)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    const std::string out = folder.Path("out");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e inject=fsync:error=EIO:when=2 " +
                                std::string(VELORA_OPTIONS_TOOL) + " --json --file " + folder.Path() +
                                " set server/port=7 server/address=b >" + out + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const QJsonObject o = JsonOf(ReadBytes(out));
    EXPECT_TRUE(o["changed"].toBool()) << ReadBytes(out);
    EXPECT_NE(o["error"].toString().indexOf("Save ERROR"), -1) << ReadBytes(out);
    EXPECT_NE(ReadBytes(folder.Path()).find("port=7\r\n"), std::string::npos) << "the new text is in place";
}

// Options come before the command; after it every word is the command's, so
// an option there is refused as a pair, never taken as an option.
TEST_F(CliTest, OptionsEndAtTheCommand)
{
    const std::string other = folder.Path("w2");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    const std::string trap = other + "/options.ini=1";
    WriteBytes(trap, kFile);
    Result r = Tool({"set", "server/port=7", "--file=" + trap});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_EQ(ReadBytes(trap), kFile);
    EXPECT_EQ(ReadBytes(folder.Path()), kFile);
    r = Tool({"list", "--json"});
    EXPECT_EQ(r.exit, 2);
    // "--" ends the options; a command word may follow it.
    r = Tool({"--", "set", "server/port=7"});
    EXPECT_EQ(r.exit, 0) << r.err;
    r = RunTool({"--file=" + folder.Path(), "--json", "--", "get", "server/port"});
    EXPECT_EQ(JsonOf(r.out)["value"].toString(), "7");
    r = Tool({"--", "--json", "list"});
    EXPECT_EQ(r.exit, 2) << "after --, --json is the command";
}

// Values, names and paths are bytes: nothing converts them on the way to
// the file or back. JSON, which is Unicode, shows an invalid byte as U+FFFD.
TEST_F(CliTest, BytesAsGiven)
{
    struct Case {
        const char* name;
        std::string value;
        std::string json; // the value as JSON shows it
    };
    const Case cases[] = {
        {"Latin-1", "caf\xE9 d\xE9j\xE0", "caf\xEF\xBF\xBD d\xEF\xBF\xBDj\xEF\xBF\xBD"},
        {"GBK", "\xC4\xE3\xBA\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid UTF-8", "\xFF\xFE\x80 \xC3\x28 \xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD( "
                                                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
    };
    const std::string odd = folder.Dir() + "/d\xE9j\xE0";
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    for (const std::string& path : {folder.Path(), odd + "/opt\xFF.ini"}) {
        for (const Case& c : cases) {
            for (const bool fromStdin : {false, true}) {
                WriteBytes(path, kFile);
                const std::string pair = "start_up/program1=" + c.value;
                const Result set = fromStdin ? RunTool({"--file", path, "--stdin", "set"}, pair + "\n")
                                             : RunTool({"--file", path, "set", pair});
                ASSERT_EQ(set.exit, 0) << c.name << ": " << set.err;
                EXPECT_NE(ReadBytes(path).find("program1=" + c.value + "\r\n"), std::string::npos) << c.name;
                EXPECT_EQ(RunTool({"--file", path, "get", "start_up/program1"}).out, c.value + "\n") << c.name;
                EXPECT_NE(RunTool({"--file", path, "list"}).out.find("start_up/program1=" + c.value + "\n"),
                          std::string::npos)
                    << c.name;
                const Result json = RunTool({"--file", path, "--json", "get", "start_up/program1"});
                EXPECT_EQ(JsonOf(json.out)["value"].toString().toStdString(), c.json) << c.name;

                // The bytes already there: nothing changes, not even the time.
                const Stamp before = Aged(path);
                const Result again = RunTool({"--file", path, "--json", "set", pair});
                EXPECT_FALSE(JsonOf(again.out)["changed"].toBool()) << c.name;
                EXPECT_TRUE(StampOf(path) == before) << c.name;
            }
        }
    }
    // Qt's temporary folder cannot name what is not UTF-8: removed here.
    EXPECT_EQ(::unlink((odd + "/opt\xFF.ini").c_str()), 0);
    EXPECT_EQ(::unlink((odd + "/" + LockFileName("opt\xFF.ini")).c_str()), 0);
    EXPECT_EQ(::rmdir(odd.c_str()), 0);
    // Names too: a section and key of Latin-1 bytes.
    EXPECT_EQ(Tool({"--any-key", "set", "r\xE9seau/cl\xE9=\xE9"}).exit, 0);
    EXPECT_NE(ReadBytes(folder.Path()).find("[r\xE9seau]\r\ncl\xE9=\xE9\r\n"), std::string::npos);
    EXPECT_EQ(Tool({"get", "r\xE9seau/cl\xE9"}).out, "\xE9\n");
}

TEST_F(CliTest, PairsFromStandardInput)
{
    struct Case {
        const char* name;
        std::string input;
        int exit;
        std::string file; // what the file holds afterwards
    };
    const std::string set = "; device\r\n[server]\r\naddress=a b\r\nport=9\r\n\r\n"
                            "[network]\r\nnic0_ip_address=192.168.1.10\r\n[log_level]\r\nlevel=2\r\n";
    const Case cases[] = {
        {"pairs, one a line", "server/port=9\nserver/address=a b\n", 0, set},
        {"empty lines and no last line end", "\nserver/port=9\n\nserver/address=a b", 0, set},
        {"a CR stays in its value, which refuses it", "server/port=9\r\nserver/address=a b\r\n", 1, kFile},
        {"a zero byte", std::string("server/port=9\0\n", 15), 1, kFile},
        {"a line that is no pair", "server/port=9\nsecret-part\n", 2, kFile},
        {"nothing", "", 2, kFile},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.Path(), kFile);
        const Result r = Tool({"--stdin", "set"}, c.input);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        EXPECT_EQ(ReadBytes(folder.Path()), c.file) << c.name;
        EXPECT_EQ(r.err.find("secret-part"), std::string::npos) << "a line of standard input is not repeated";
    }
}

// A key given twice is set once, to its last value, and named once: as the
// service sets it (it takes each key once), from words and from standard
// input alike.
TEST_F(CliTest, AKeyGivenTwiceIsSetOnceToItsLastValue)
{
    struct Case {
        const char* name;
        Strings args;
        std::string input;
    };
    const Case cases[] = {
        {"as words", {"--json", "set", "server/port=1", "log_level/level=4", "server/port=9"}, ""},
        {"from standard input", {"--json", "--stdin", "set"}, "server/port=1\nlog_level/level=4\nserver/port=9\n"},
    };
    const std::string expected = "; device\r\n[server]\r\naddress=10.0.0.1\r\nport=9\r\n\r\n"
                                 "[network]\r\nnic0_ip_address=192.168.1.10\r\n[log_level]\r\nlevel=4\r\n";
    for (const Case& c : cases) {
        WriteBytes(folder.Path(), kFile);
        const Result r = Tool(c.args, c.input);
        EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
        EXPECT_EQ(ReadBytes(folder.Path()), expected) << c.name;
        EXPECT_NE(r.out.find("\"changed_settings\":[\"server/port\",\"log_level/level\"]"), std::string::npos)
            << c.name << ": " << r.out;
    }
}

// server/token is shown masked in diffs and list, the old value as well as
// the new, unless --show-secrets; get prints it.
TEST_F(CliTest, TheTokenStaysSecret)
{
    WriteBytes(folder.Path(), "[server]\r\ntoken=old-secret\r\nport=1\r\n[other]\r\ntoken=not-secret\r\n");
    const std::string pairs = "server/token=new-secret\nserver/port=2\n";
    struct Case {
        Strings args;
        bool shown;
    };
    const Case cases[] = {
        {{"--check", "--diff", "--stdin", "set"}, false},
        {{"--check", "--json", "--diff", "--stdin", "set"}, false},
        {{"--check", "--diff", "--show-secrets", "--stdin", "set"}, true},
        {{"--check", "--json", "--diff", "--show-secrets", "--stdin", "set"}, true},
    };
    for (const Case& c : cases) {
        const Result r = Tool(c.args, pairs);
        EXPECT_EQ(r.exit, 0) << r.err;
        for (const char* secret : {"old-secret", "new-secret"})
            EXPECT_EQ(r.out.find(secret) != std::string::npos, c.shown) << secret << " in " << r.out;
        EXPECT_NE(r.out.find(c.shown ? "token=new-secret" : "token=********"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("not-secret"), std::string::npos) << "another section's token is no secret";
    }
    // The real set: its diff too.
    const Result set = Tool({"--diff", "--stdin", "set"}, pairs);
    EXPECT_EQ(set.out.find("old-secret"), std::string::npos) << set.out;
    EXPECT_EQ(set.out.find("new-secret"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("-token=******** (old)\n-port=1\n+token=******** (new)\n+port=2\n"), std::string::npos)
        << set.out;
    EXPECT_NE(Tool({"list"}).out.find("server/token=********\n"), std::string::npos);
    EXPECT_NE(Tool({"--show-secrets", "list"}).out.find("server/token=new-secret\n"), std::string::npos);
    EXPECT_EQ(Tool({"get", "server/token"}).out, "new-secret\n");
}

// --mode, --owner and --group: given to the file by descriptor, with the
// text's change (the new file) or alone (the file itself, same inode);
// reported in check mode and not made; "attributes" in the JSON.
TEST_F(CliTest, AttributesLandOnTheFile)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        Strings args;
        bool changed;
        bool newFile;   // replaced (a new inode)
        mode_t mode;    // afterwards
        const char* before; // "attributes" of the JSON (keys in order, as QJsonObject gives them)
        const char* after;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"mode_alone", {"--mode", "0600", "set", "log_level/level=2"}, true, false, 0600, R"({"mode":"0644"})",
         R"({"mode":"0600"})"},
        {"mode_with_a_change", {"--mode", "640", "set", "log_level/level=3"}, true, true, 0640, R"({"mode":"0644"})",
         R"({"mode":"0640"})"},
        {"check_mode", {"--check", "--mode", "0600", "set", "log_level/level=2"}, true, false, 0644,
         R"({"mode":"0644"})", R"({"mode":"0600"})"},
        {"already_so", {"--mode", "0644", "set", "log_level/level=2"}, false, false, 0644, R"({"mode":"0644"})",
         R"({"mode":"0644"})"},
        {"owner_and_group_alone", {"--owner", "64002", "--group", "64000", "set", "log_level/level=2"}, true, false,
         0644, R"({"group":0,"owner":0})", R"({"group":64000,"owner":64002})", true},
        {"owner_by_name_with_a_change", {"--owner", "root", "--group", "root", "--mode", "0400", "set", "server/port=1"},
         true, true, 0400, R"({"group":0,"mode":"0644","owner":0})", R"({"group":0,"mode":"0400","owner":0})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        WriteBytes(folder.Path(), kFile);
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0644), 0);
        if (root) {
            ASSERT_EQ(::chown(folder.Path().c_str(), 0, 0), 0);
        }
        const Stamp before = Aged(folder.Path());
        Strings args = c.args;
        args.insert(args.begin(), "--json");
        const Result r = Tool(args);
        ASSERT_EQ(r.exit, 0) << r.err;
        const QJsonObject o = JsonOf(r.out);
        EXPECT_EQ(o["changed"].toBool(), c.changed) << r.out;
        const QJsonObject attributes = o["attributes"].toObject();
        auto compact = [](const QJsonValue& v) {
            return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString();
        };
        EXPECT_EQ(compact(attributes["before"]), c.before) << r.out;
        EXPECT_EQ(compact(attributes["after"]), c.after) << r.out;
        struct stat st {};
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_ino != before.inode, c.newFile);
        if (c.needsRoot) {
            EXPECT_EQ(compact(attributes["after"]).find("\"owner\":" + std::to_string(st.st_uid)) != std::string::npos,
                      true)
                << "the file's owner is the one asked for";
        }
        EXPECT_EQ(FolderEntries(folder.Dir()), Strings{"options.ini"});
    }

    // Through a link: the file gets the mode, the link stays a link to it.
    WriteBytes(folder.Path(), kFile);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0644), 0);
    const std::string link = folder.Path("link.ini");
    ASSERT_EQ(::symlink("options.ini", link.c_str()), 0);
    Result r = RunTool({"--file", link, "--diff", "--mode", "0640", "set", "log_level/level=2"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "mode 0644 -> 0640\n");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Refusals: not a mode, no such user or group, with another command.
    struct Refusal {
        Strings args;
        int exit;
        const char* says;
    };
    const Refusal refusals[] = {
        {{"--mode", "u+rw", "set", "log_level/level=2"}, 2, "--mode: not a mode in octal (as 0640): u+rw"},
        {{"--mode", "17777", "set", "log_level/level=2"}, 2, "--mode: not a mode in octal (as 0640): 17777"},
        {{"--owner", "no-such-user-here", "set", "log_level/level=2"}, 1, "--owner: no such user: no-such-user-here"},
        {{"--group", "no-such-group-here", "set", "log_level/level=2"}, 1, "--group: no such group: no-such-group-here"},
        // Ten digits, beyond any id and beyond 32 bits (armhf's unsigned long):
        // a name that no user or group has, not a crash.
        {{"--owner", "9999999999", "set", "log_level/level=2"}, 1, "--owner: no such user: 9999999999"},
        {{"--group", "4294967296", "set", "log_level/level=2"}, 1, "--group: no such group: 4294967296"},
        {{"--owner", "4294967295", "set", "log_level/level=2"}, 1, "--owner: no such user: 4294967295"},
        {{"--mode", "0600", "get", "server/port"}, 2, "--mode, --owner and --group go with set"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.says);
        const Stamp kept = Aged(folder.Path());
        r = Tool(refusal.args);
        EXPECT_EQ(r.exit, refusal.exit);
        EXPECT_EQ(r.err, "velora-options: " + std::string(refusal.says) + "\n");
        EXPECT_EQ(StampOf(folder.Path()), kept);
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// A token changed alone is a change that the diff shows, masked.
TEST_F(CliTest, AChangedTokenAloneShowsAsAChange)
{
    WriteBytes(folder.Path(), "[server]\r\ntoken=old-secret\r\n");
    const Result r = Tool({"--check", "--diff", "set", "server/token=new-secret"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("\n-token=******** (old)\n+token=******** (new)\n"), std::string::npos) << r.out;
    const QJsonObject o = JsonOf(Tool({"--check", "--json", "--diff", "set", "server/token=new-secret"}).out);
    EXPECT_TRUE(o["changed"].toBool());
    const QJsonObject diff = o["diff"].toObject();
    EXPECT_EQ(diff["before"].toString(), "[server]\r\ntoken=******** (old)\r\n");
    EXPECT_EQ(diff["after"].toString(), "[server]\r\ntoken=******** (new)\r\n");
    // The same token: no change, and masked alike.
    EXPECT_EQ(Tool({"--check", "set", "server/token=old-secret"}).out, "no change\n");
}

// Root reads no file with other names in a folder others may write: get
// and list print nothing of it.
TEST_F(CliTest, RootShowsNothingOfAFileWithOtherNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root's reads refuse a file with other names";
    ASSERT_EQ(::link(folder.Path().c_str(), folder.Path("other-name").c_str()), 0);
    ASSERT_EQ(::chmod(folder.Dir().c_str(), 02775), 0);
    for (const Strings& args : {Strings{"get", "server/address"}, Strings{"list"}, Strings{"--check", "set", "server/port=1"}}) {
        SCOPED_TRACE(args.front());
        const Result r = Tool(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velora-options: Open ERROR: The file has other names: " + folder.Path() + "\n");
    }
    ASSERT_EQ(::chmod(folder.Dir().c_str(), 0700), 0);
    EXPECT_EQ(Tool({"get", "server/address"}).out, "10.0.0.1\n") << "in a folder of root's alone it is read";
}

// --backup keeps the replaced bytes beside the file, only when it changes.
TEST_F(CliTest, BackupKeepsTheOldBytes)
{
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0640), 0);
    Result r = Tool({"--json", "--backup", "set", "server/port=1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string backup = JsonOf(r.out)["backup_file"].toString().toStdString();
    EXPECT_EQ(backup.rfind(folder.Path(), 0), 0u) << backup;
    EXPECT_TRUE(std::regex_match(backup.substr(folder.Path().size()),
                                 std::regex(R"(\.[0-9]+\.[0-9]{4}-[0-9]{2}-[0-9]{2}@[0-9]{2}:[0-9]{2}:[0-9]{2}~)")))
        << backup;
    EXPECT_EQ(ReadBytes(backup), kFile);
    struct stat st {};
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's mode";
    const size_t files = FolderEntries(folder.Dir()).size();
    r = Tool({"--json", "--backup", "set", "server/port=1"});
    EXPECT_FALSE(JsonOf(r.out).contains("backup_file")) << "no change, no backup";
    r = Tool({"--json", "--backup", "--check", "set", "server/port=2"});
    EXPECT_FALSE(JsonOf(r.out).contains("backup_file")) << "check mode writes nothing";
    EXPECT_EQ(FolderEntries(folder.Dir()).size(), files);
    r = Tool({"--backup", "set", "server/port=3"});
    EXPECT_EQ(r.out.rfind("backup: " + folder.Path() + ".", 0), 0u) << r.out;
}

// --help and the manual page tell the same: every option --help lists is in
// the manual page, and both list the three exit codes.
TEST(CliHelp, HelpAndManualPageAgree)
{
    const Result help = RunTool({"--help"});
    EXPECT_EQ(help.exit, 0);
    std::string manual = ReadBytes(VELORA_OPTIONS_MANUAL);
    ASSERT_FALSE(manual.empty());
    for (size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.replace(at, 2, "-"); // roff's minus
    std::istringstream lines(help.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0)
            continue;
        for (std::istringstream words(line.substr(2)); words;) {
            std::string word;
            words >> word;
            if (word.rfind("-", 0) != 0)
                continue;
            if (word.back() == ',')
                word.pop_back();
            ++options;
            EXPECT_NE(manual.find(word), std::string::npos) << word << " is not in the manual page";
        }
    }
    EXPECT_GE(options, 8) << help.out;
    for (const char* code : {"  0  done", "  1  a failure", "  2  arguments"})
        EXPECT_NE(help.out.find(code), std::string::npos) << code;
    for (const char* code : {".B 0\nDone", ".B 1\nA failure", ".B 2\nArguments"})
        EXPECT_NE(manual.find(code), std::string::npos) << code;
}

// Several processes set keys at once: every set that succeeded is in the file.
TEST_F(CliTest, ConcurrentSetsLoseNothing)
{
    constexpr int kWriters = 4, kEach = 25;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(std::make_unique<ChildProcess>([&, w] {
            for (int i = 0; i < kEach; ++i)
                if (Tool({"--any-key", "set", "conc/w" + std::to_string(w) + "_" + std::to_string(i) + "=" +
                                                  std::to_string(i)})
                        .exit != 0)
                    return 1;
            return 0;
        }));
    }
    for (const auto& child : children)
        EXPECT_EQ(child->Wait(), 0);
    const auto values = save_invariant::AllValues(ReadBytes(folder.Path()));
    int found = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            found += values.count({"conc", "w" + std::to_string(w) + "_" + std::to_string(i)}) == 1;
    EXPECT_EQ(found, kWriters * kEach);
}

// get and list read the file a piece at a time: a file of many sections,
// whose keys lie far apart and past many pieces, reads as a lookup of the
// whole text does (the first line of the first section that has the key).
TEST_F(CliTest, GetAndListReadALargeFileAsALookupOfTheWholeText)
{
    std::string text = "[log_level]\r\nother=1\r\n[server]\r\nport= 1 \r\n";
    for (int i = 0; i < 40000; ++i)
        text += "[s" + std::to_string(i) + "]\r\nkey=value value\r\n";
    text += "[log_level]\r\nlevel=3\r\nlevel=4\r\n[server]\r\nport=2\r\naddress=far\r\n[zlib]\r\nenable=";
    WriteBytes(folder.Path(), text);
    ASSERT_GT(text.size(), 1u << 20);
    EXPECT_EQ(Tool({"get", "server/port"}).out, "1\n");
    EXPECT_EQ(Tool({"get", "log_level/level"}).out, "3\n") << "the first line of the later section";
    EXPECT_EQ(Tool({"get", "s39999/key"}).out, "value value\n");
    EXPECT_EQ(Tool({"get", "zlib/enable"}).out, "\n") << "an empty value at the very end";
    const QJsonObject keys = JsonOf(Tool({"--json", "list"}).out)["keys"].toObject();
    EXPECT_EQ(keys["server/address"].toString(), "far");
    EXPECT_EQ(keys["log_level/level"].toString(), "3");
    EXPECT_TRUE(keys["zlib/enable"].isString() && keys["zlib/enable"].toString().isEmpty());
    EXPECT_TRUE(keys["db_limite/num"].isNull());
    const Result absent = Tool({"get", "s40000/key"});
    EXPECT_EQ(absent.exit, 1);
    EXPECT_EQ(absent.err, "velora-options: s40000/key: not found in " + folder.Path() + "\n");
}

// Every command that saves nothing through the service loads neither Qt nor
// the service's client: only the C and C++ runtimes (the dynamic loader's
// own list of what it loaded, LD_DEBUG=libs).
TEST_F(CliTest, OnlyASaveThroughTheServiceLoadsItsClient)
{
    struct Case {
        const char* name;
        Strings args;
    };
    for (const Case& c : {Case{"get", {"get", "server/port"}}, Case{"list", {"--json", "list"}},
                          Case{"set", {"set", "server/port=1"}}, Case{"check", {"--check", "set", "server/port=2"}},
                          Case{"diff", {"--diff", "--json", "set", "server/port=3"}}}) {
        Strings command = {"env", "LD_DEBUG=libs", VELORA_OPTIONS_TOOL, "--file", folder.Path()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(command);
        EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << c.name << ": the loader said nothing";
        EXPECT_EQ(r.err.find("libQt6"), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find("velora-service-client"), std::string::npos) << c.name;
    }
}

// Check mode does what a set does up to the replace: every refusal of the
// real run, with its line and exit status, and nothing written by either.
struct RefusalCase {
    std::string name;
    std::string file;            // the bytes; unused for "folder", "fifo" and "missing"
    mode_t mode = 0644;
    bool asOther = false;        // run by a user who is not the file's owner
    Strings pairs;
    const char* error;           // the start of the line on standard error
    Strings options = {};        // given before the command
    mode_t folderMode = 0;       // the folder's, when not as made
    mode_t lockMode = 0;         // a lock file beside the file with this mode, when not 0
};

class CheckPredicts : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CheckPredicts, TheRealRunsRefusal)
{
    const RefusalCase& c = GetParam();
    std::vector<std::string> user;
    if (c.asOther && ::geteuid() == 0) {
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
            GTEST_SKIP() << "setpriv cannot run a command as nobody here";
        user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const bool onePair : {true, false}) {
        TempFolder folder;
        const std::string path = folder.Path();
        if (c.name == "folder")
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        else if (c.name == "fifo")
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else if (c.name != "missing")
            WriteBytes(path, c.file);
        if (c.asOther) {
            ASSERT_EQ(::chmod(folder.Dir().c_str(), 0777), 0) << "the folder lets anyone in and write";
        }
        ASSERT_EQ(c.name == "missing" || ::chmod(path.c_str(), c.mode) == 0, true);
        if (c.lockMode) {
            const std::string lock = folder.Path(LockFileName("options.ini"));
            WriteBytes(lock, "");
            ASSERT_EQ(::chmod(lock.c_str(), c.lockMode), 0);
        }
        if (c.folderMode) {
            ASSERT_EQ(::chmod(folder.Dir().c_str(), c.folderMode), 0);
        }
        Strings pairs = c.pairs;
        if (!onePair)
            pairs.push_back("server/address=10.9.9.9");
        auto run = [&](bool check, bool json) {
            Strings command = user;
            command.insert(command.end(), {VELORA_OPTIONS_TOOL, "--file", path});
            command.insert(command.end(), c.options.begin(), c.options.end());
            if (check)
                command.push_back("--check");
            if (json)
                command.push_back("--json");
            command.push_back("set");
            command.insert(command.end(), pairs.begin(), pairs.end());
            return RunProgram(command);
        };
        const std::vector<std::string> entries = FolderEntries(folder.Dir());
        const std::string before = c.name == "missing" || c.name == "folder" || c.name == "fifo" ? "" : ReadBytes(path);
        const Result check = run(true, false);
        const Result real = run(false, false);
        const std::string where = c.name + (onePair ? ", one pair" : ", two pairs");
        EXPECT_EQ(check.exit, 1) << where << ": " << check.err;
        EXPECT_EQ(check.exit, real.exit) << where;
        EXPECT_EQ(check.err, real.err) << where << ": the real run's line";
        EXPECT_EQ(check.err.rfind(c.error, 0), 0u) << where << ": " << check.err;
        EXPECT_EQ(check.out, "") << where;
        const QJsonObject checkJson = JsonOf(run(true, true).out), realJson = JsonOf(run(false, true).out);
        EXPECT_EQ(checkJson["error"], realJson["error"]) << where;
        EXPECT_FALSE(checkJson["changed"].toBool()) << where;
        // Nothing holds its value: every setting is named.
        EXPECT_EQ(size_t(checkJson["changed_settings"].toArray().size()), pairs.size()) << where;
        EXPECT_EQ(checkJson["changed_settings"], realJson["changed_settings"]) << where;
        EXPECT_EQ(FolderEntries(folder.Dir()), entries) << where << ": nothing made or removed";
        if (!before.empty()) {
            EXPECT_EQ(ReadBytes(path), before) << where;
        }
        if (c.folderMode) {
            ASSERT_EQ(::chmod(folder.Dir().c_str(), 0700), 0) << "the folder can be removed again";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CliTest, CheckPredicts,
    ::testing::Values(RefusalCase{"empty", "", 0644, false, {"server/port=1"}, "velora-options: Open ERROR: The file is empty: "},
                      RefusalCase{"missing", "", 0644, false, {"server/port=1"}, "velora-options: Open ERROR: No such file or directory: "},
                      RefusalCase{"folder", "", 0755, false, {"server/port=1"}, "velora-options: Open ERROR: "},
                      RefusalCase{"fifo", "", 0644, false, {"server/port=1"}, "velora-options: Open ERROR: "},
                      RefusalCase{"unreadable", kFile, 0, true, {"server/port=1"}, "velora-options: Open ERROR: Permission denied: "},
                      RefusalCase{"readOnly", kFile, 0444, true, {"server/port=1"}, "velora-options: Save ERROR: Permission denied: "},
                      RefusalCase{"unclosedHeader", "[server]\nport=1\n[unclosed", 0644, false, {"zlib/enable=1"},
                                  "velora-options: Write ERROR: The file ends inside a section header"},
                      RefusalCase{"refusedValue", kFile, 0644, false, {"server/port=1\rx"},
                                  "velora-options: Write ERROR: The value holds a line break"},
                      // root's file, which another user may write but not give a group
                      RefusalCase{"groupOfAnothersFile", kFile, 0666, true, {"server/port=1"},
                                  "velora-options: Save ERROR: Operation not permitted: ", {"--group", "0"}},
                      // a file anyone may write, in a folder this user may not write
                      RefusalCase{"unwritableFolder", kFile, 0666, true, {"server/port=1"},
                                  "velora-options: Save ERROR: Permission denied: ", {}, 0555},
                      RefusalCase{"unwritableFolderWithBackup", kFile, 0666, true, {"server/port=1"},
                                  "velora-options: Save ERROR: Permission denied: ", {"--backup"}, 0555},
                      RefusalCase{"readOnlyFileWithBackup", kFile, 0444, true, {"server/port=1"},
                                  "velora-options: Save ERROR: Permission denied: ", {"--backup"}},
                      // a lock that anyone could open, and so hold against every save
                      RefusalCase{"lockOthersMayOpen", kFile, 0644, false, {"server/port=1"},
                                  "velora-options: Save ERROR: The lock file of this file can be opened by users who "
                                  "may not save it",
                                  {}, 0, 0666}),
    CaseName());

// Check mode foresees the attributes that a user other than root may not
// give when the text stays: the mode of another's file, another owner; and
// lets through what the owner of a file may give it.
TEST_F(CliTest, CheckForeseesTheAttributesAnotherUserMayNotGive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as nobody";
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
        GTEST_SKIP() << "setpriv cannot run a command as nobody here";
    struct Case {
        std::string name;
        uid_t owner; // of the file
        Strings options;
        int exit;
        std::string said; // check mode's output (standard output, or the error line)
    };
    const std::string denied = "velora-options: Save ERROR: Operation not permitted: ";
    const std::vector<Case> cases{
        {"modeOfAnothersFile", 0, {"--mode", "0600"}, 1, denied},
        {"ownerOfAnothersFile", 0, {"--owner", "65534"}, 1, denied},
        {"ownerGivenAway", 65534, {"--owner", "0"}, 1, denied},
        {"modeOfOwnFile", 65534, {"--mode", "0600"}, 0, "would change mode 0666 -> 0600\n"},
        {"ownGroupOfOwnFile", 65534, {"--group", "65534"}, 0, "would change group 0 -> 65534\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        const std::string path = place.Path();
        WriteBytes(path, kFile);
        ASSERT_EQ(::chown(path.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(place.Dir().c_str(), 0777), 0);
        auto run = [&](bool check) {
            Strings command{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VELORA_OPTIONS_TOOL,
                            "--file", path};
            command.insert(command.end(), c.options.begin(), c.options.end());
            if (check)
                command.push_back("--check");
            command.insert(command.end(), {"set", "server/address=10.0.0.1"}); // the value it holds
            return RunProgram(command);
        };
        struct stat was {};
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        const Result check = run(true);
        EXPECT_EQ(check.exit, c.exit) << check.err;
        EXPECT_EQ(c.exit == 0 ? check.out : check.err, c.exit == 0 ? c.said : c.said + path + "\n");
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_TRUE(now.st_mode == was.st_mode && now.st_uid == was.st_uid && now.st_gid == was.st_gid)
            << "check mode changed the file's attributes";
        const Result real = run(false);
        EXPECT_EQ(real.exit, check.exit) << real.err;
        if (c.exit != 0) {
            EXPECT_EQ(real.err, check.err) << "the real run's line";
        }
    }
}

// A failed set names the settings that do not hold their values; an option
// written after the command is refused with the hint where it goes.
TEST_F(CliTest, FailuresNameWhatDoesNotHoldAndWhereOptionsGo)
{
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0444), 0);
    if (::geteuid() != 0) {
        const QJsonObject o = JsonOf(Tool({"--json", "set", "server/address=10.0.0.1", "server/port=1"}).out);
        EXPECT_EQ(o["changed_settings"].toArray(), QJsonArray{"server/port"}) << "the address holds its value";
    }
    const std::string missing = folder.Path("missing.ini");
    const QJsonObject gone = JsonOf(RunTool({"--json", "--file", missing, "set", "server/port=1", "zlib/enable=1"}).out);
    EXPECT_EQ(gone["changed_settings"].toArray(), (QJsonArray{"server/port", "zlib/enable"}));

    Result r = Tool({"set", "--check", "server/port=2"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "velora-options: not SECTION/KEY=VALUE: --check (options go before the command)\n");
    r = Tool({"list", "--json"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("(options go before the command)\n"), std::string::npos) << r.err;
    r = Tool({"set", "server/port"});
    EXPECT_EQ(r.err.find("options go before"), std::string::npos) << "no option, no hint: " << r.err;
}

// A save whose folder's sync fails after the rename has replaced the file:
// changed, with its backup, and the error names the step that failed.
// --check asks the save's lock as the save takes it: where the file system
// has none the save goes on, and so does the check; any other error of the
// lock fails both with one line.
TEST_F(CliTest, CheckAsksTheLockAsTheSaveTakesIt)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    struct Case {
        const char* error; // what flock answers
        int exit;
        std::string line;
    };
    const Case cases[] = {
        {"ENOLCK", 0, ""},
        {"EBADF", 0, ""},
        {"EPERM", 1, "velora-options: Save ERROR: Operation not permitted: " + folder.Path() + "\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.Path(), kFile);
        auto run = [&](const std::string& check) {
            const std::string err = folder.Path("err");
            const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                                                    "-e trace=flock -e inject=flock:error=") +
                                        c.error + " " + VELORA_OPTIONS_TOOL + " --file " + folder.Path() + " " + check +
                                        " set server/port=7 >/dev/null 2>" + err;
            const int status = std::system(command.c_str());
            return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(err)};
        };
        const auto checked = run("--check");
        EXPECT_EQ(ReadBytes(folder.Path()), kFile) << c.error << ": the check wrote";
        const auto real = run("");
        EXPECT_EQ(checked, real) << c.error;
        EXPECT_EQ(checked, std::pair(c.exit, c.line)) << c.error;
    }
}

TEST_F(CliTest, APartialSuccessSaysChangedWithItsBackup)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    for (const std::string pairs : {"server/port=7", "server/port=8 server/address=b"}) {
        const std::string out = folder.Path("out");
        // Only the folder's sync fails (-P: the calls on that path); the
        // backup's and the new file's go through.
        const std::string dir = folder.Path().substr(0, folder.Path().rfind('/'));
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P " + dir +
                                    " -e trace=fsync -e inject=fsync:error=EIO " +
                                    std::string(VELORA_OPTIONS_TOOL) + " --json --backup --file " + folder.Path() +
                                    " set " + pairs + " >" + out + " 2>/dev/null";
        const std::string old = ReadBytes(folder.Path());
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << pairs;
        const QJsonObject o = JsonOf(ReadBytes(out));
        EXPECT_TRUE(o["changed"].toBool()) << ReadBytes(out);
        EXPECT_EQ(o["error"].toString().toStdString(),
                  "velora-options: Save ERROR: The new text is in place but may not survive a power cut: " + folder.Path());
        EXPECT_EQ(o["changed_settings"].toArray().first().toString(), "server/port") << ReadBytes(out);
        const std::string backup = o["backup_file"].toString().toStdString();
        ASSERT_FALSE(backup.empty()) << ReadBytes(out);
        EXPECT_EQ(ReadBytes(backup), old) << pairs;
        EXPECT_EQ(Tool({"get", "server/port"}).out, pairs.substr(12, 1) + "\n") << "the new text is in place";
    }
}

// A file bind-mounted over another (as into a container) cannot be
// replaced by a rename: without --in-place the set fails and the file stays;
// with it the bytes are written into the file itself, longer and shorter.
// In a mount namespace of its own, so that nothing outside sees the mount.
TEST_F(CliTest, ABindMountedFileIsWrittenInPlaceOnlyOnRequest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "unshare -m cannot make a mount namespace here";
    const std::string source = folder.Path("source.ini");
    WriteBytes(source, kFile);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    WriteBytes(folder.Path(), "placeholder\n");
    struct stat was {};
    ASSERT_EQ(::stat(source.c_str(), &was), 0);
    auto inNamespace = [&](const std::string& options, const std::string& pairs) {
        return OverABoundFile(source, options, pairs);
    };
    auto [exit, said] = inNamespace("", "server/port=7");
    EXPECT_EQ(exit, 1) << said;
    EXPECT_EQ(said, "velora-options: Save ERROR: Device or resource busy: " + folder.Path() + "\n");
    EXPECT_EQ(ReadBytes(source), kFile);
    // That check mode says so too: CheckModeForeseesTheBoundFilesRefusal.
    EXPECT_EQ(inNamespace("--check --in-place", "server/port=7"), std::make_pair(0, std::string("would change server/port\n")));

    std::tie(exit, said) = inNamespace("--in-place", "server/port=7000000");
    EXPECT_EQ(exit, 0) << said;
    std::string expected = kFile;
    expected.replace(expected.find(" 8080 "), 6, "7000000");
    EXPECT_EQ(ReadBytes(source), expected) << "longer";
    std::tie(exit, said) = inNamespace("--in-place --backup", "server/port=1 server/address=2");
    EXPECT_EQ(exit, 0) << said;
    expected.replace(expected.find("7000000"), 7, "1").replace(expected.find("10.0.0.1"), 8, "2");
    EXPECT_EQ(ReadBytes(source), expected) << "shorter, the length set after";
    struct stat now {};
    ASSERT_EQ(::stat(source.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "the same file, written in place";
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(folder.Path()), "placeholder\n") << "the mount point itself untouched outside";

    // The attributes asked for go to the bound file by the write's own
    // descriptor; check mode names them beside the setting.
    EXPECT_EQ(inNamespace("--check --in-place --mode 0600", "server/port=3"),
              std::make_pair(0, std::string("would change server/port\nwould change mode 0640 -> 0600\n")));
    ASSERT_EQ(::stat(source.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u) << "check mode changed the mode";
    std::tie(exit, said) = inNamespace("--in-place --mode 0600", "server/port=3");
    EXPECT_EQ(exit, 0) << said;
    expected.replace(expected.find("port=1\r") + 5, 1, "3");
    EXPECT_EQ(ReadBytes(source), expected);
    ASSERT_EQ(::stat(source.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "still written in place";
    EXPECT_EQ(now.st_mode & 07777, 0600u) << "the mode given in place";
    Strings left;
    for (const std::string& entry : FolderEntries(folder.Dir()))
        if (entry.find(".saving-") != std::string::npos)
            left.push_back(entry);
    EXPECT_TRUE(left.empty()) << "no new file left: " << left.front();
}

// Check mode foresees the rename that the mount point refuses by the mount
// IDs statx gives (Linux 5.8 on). Where none are given, as under user-mode
// emulation (qemu-user 7.2 passes the kernel's mask on but not the ID), only
// the save itself meets the mount point: the test is skipped there.
TEST_F(CliTest, CheckModeForeseesTheBoundFilesRefusal)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "unshare -m cannot make a mount namespace here";
    // The root and /proc are two mounts everywhere: their IDs differ where
    // statx gives them.
    struct statx root {}, proc {};
    if (::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &root) != 0 || ::statx(AT_FDCWD, "/proc", 0, STATX_MNT_ID, &proc) != 0 ||
        !(root.stx_mask & proc.stx_mask & STATX_MNT_ID) || root.stx_mnt_id == proc.stx_mnt_id)
        GTEST_SKIP() << "statx tells no mounts apart here (a kernel before 5.8, or user-mode emulation)";
    const std::string source = folder.Path("source.ini");
    WriteBytes(source, kFile);
    WriteBytes(folder.Path(), "placeholder\n");
    const std::pair<int, std::string> refused{1, "velora-options: Save ERROR: Device or resource busy: " + folder.Path() + "\n"};
    EXPECT_EQ(OverABoundFile(source, "", "server/port=7"), refused);
    EXPECT_EQ(OverABoundFile(source, "--check", "server/port=7"), refused) << "check mode says so too";
    EXPECT_EQ(ReadBytes(source), kFile);
}

// The write in place, as the kernel sees it: after the refused rename, the
// new bytes over the old (both offsets given), then the length, then the
// sync; never a truncate before the bytes are written.
TEST_F(CliTest, AWriteInPlaceSetsTheLengthAfterTheBytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "unshare -m cannot make a mount namespace here";
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    const std::string source = folder.Path("source.ini"), trace = folder.Path("trace");
    WriteBytes(source, kFile);
    WriteBytes(folder.Path(), "placeholder\n");
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 unshare -m --propagation private sh -c 'mount --bind " + source + " " +
        folder.Path() + " && exec strace -f -qq -o " + trace +
        " -e trace=renameat,renameat2,ftruncate,copy_file_range,pwrite64,fsync " + VELORA_OPTIONS_TOOL +
        " --in-place --file " + folder.Path() + " set server/port=1' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(ReadBytes(source).find("port=1\r\n"), std::string::npos);
    const std::string calls = ReadBytes(trace);
    const size_t refused = calls.find("EBUSY");
    ASSERT_NE(refused, std::string::npos) << calls;
    const std::string after = calls.substr(refused);
    const size_t written = std::min(after.find("copy_file_range("), after.find("pwrite64("));
    const size_t truncated = after.find("ftruncate(");
    const size_t synced = after.find("fsync(");
    ASSERT_NE(written, std::string::npos) << after;
    EXPECT_LT(written, truncated) << "the bytes before the length: " << after;
    EXPECT_LT(truncated, synced) << after;
    EXPECT_EQ(calls.substr(0, refused).find("ftruncate("), std::string::npos) << "no truncate before: " << calls;

    // Where the kernel does not copy between the files: by hand, the same bytes.
    const std::string byHand =
        "ASAN_OPTIONS=detect_leaks=0 unshare -m --propagation private sh -c 'mount --bind " + source + " " +
        folder.Path() + " && exec strace -f -qq -o /dev/null -e inject=copy_file_range:error=EXDEV " +
        VELORA_OPTIONS_TOOL + " --in-place --file " + folder.Path() + " set server/port=123456789' >/dev/null 2>&1";
    ASSERT_EQ(std::system(byHand.c_str()), 0);
    std::string expected = kFile;
    expected.replace(expected.find(" 8080 "), 6, "123456789");
    EXPECT_EQ(ReadBytes(source), expected);

    // A sync that fails after the write in place: changed, with its backup.
    const std::string out = folder.Path("out");
    const std::string failing =
        "ASAN_OPTIONS=detect_leaks=0 unshare -m --propagation private sh -c 'mount --bind " + source + " " +
        folder.Path() + " && exec strace -f -qq -o /dev/null -P " + folder.Path() +
        " -e trace=fsync -e inject=fsync:error=EIO " + VELORA_OPTIONS_TOOL + " --json --in-place --backup --file " +
        folder.Path() + " set server/port=2' >" + out + " 2>/dev/null";
    const std::string old = ReadBytes(source);
    const int status = std::system(failing.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const QJsonObject o = JsonOf(ReadBytes(out));
    EXPECT_TRUE(o["changed"].toBool()) << ReadBytes(out);
    EXPECT_EQ(o["error"].toString().toStdString(), "velora-options: Save ERROR: Input/output error: " + folder.Path());
    const std::string backup = o["backup_file"].toString().toStdString();
    ASSERT_FALSE(backup.empty()) << ReadBytes(out);
    EXPECT_EQ(ReadBytes(backup), old);
}

// Root runs the tool on a path in a user's own folder (base/home, the
// user's 0755), beside a folder only root may enter (base/secret) that
// holds a root-only file. What the user put on the way decides: a link of
// the user's to another file of the user's own tree, or the user's own
// file, is worked on; a link out of the user's things (absolute: it starts
// again at "/", which is root's; relative: its ".." is root's), a folder
// swapped for such a link, or a folder or file that is not the user's, is refused,
// and the root-only file is never changed, copied, given away or shown.
constexpr uid_t kHomeOwner = 64002;
constexpr gid_t kHomeGroup = 64000;

struct UsersFolderCase {
    const char* name;
    // Makes the case in home (the user's), with secret/options.ini the
    // root-only file; gives the path root works on.
    std::function<std::string(const std::string& home, const std::string& secret)> make;
    bool refused;
};

bool UsersLink(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0 && ::lchown(link.c_str(), kHomeOwner, kHomeOwner) == 0;
}

bool UsersFile(const std::string& path, uid_t owner = kHomeOwner)
{
    WriteBytes(path, kFile);
    return ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), 0644) == 0;
}

// A make for a link of the user's at home + link to target (absolute: in
// the root-only folder), with root working on home + path.
std::function<std::string(const std::string&, const std::string&)> LinkOfTheUsers(bool absolute, std::string target,
                                                                                   std::string link, std::string path)
{
    return [=](const std::string& home, const std::string& secret) {
        return UsersLink(absolute ? secret + target : target, home + link) ? home + path : "";
    };
}

const UsersFolderCase kUsersFolder[] = {
    {"absolute_link_to_a_root_only_file", LinkOfTheUsers(true, "/options.ini", "/options.ini", "/options.ini"), true},
    {"relative_link_out_to_a_root_only_file",
     LinkOfTheUsers(false, "../secret/options.ini", "/options.ini", "/options.ini"), true},
    {"parent_folder_swapped_for_a_link", LinkOfTheUsers(true, "", "/site", "/site/options.ini"), true},
    {"parent_folder_swapped_for_a_relative_link", LinkOfTheUsers(false, "../secret", "/site", "/site/options.ini"),
     true},
    {"root_owned_file_in_the_users_folder",
     [](const std::string& home, const std::string&) {
         return UsersFile(home + "/options.ini", 0) ? home + "/options.ini" : "";
     },
     true},
    {"root_owned_folder_in_the_users_folder",
     [](const std::string& home, const std::string&) {
         // A real folder, no link: the step into it is refused, not the file.
         const std::string site = home + "/site";
         return ::mkdir(site.c_str(), 0755) == 0 && UsersFile(site + "/options.ini") ? site + "/options.ini" : "";
     },
     true},
    {"relative_link_to_another_file_of_the_users_tree",
     [](const std::string& home, const std::string&) {
         const std::string sub = home + "/device";
         return ::mkdir(sub.c_str(), 0755) == 0 && ::chown(sub.c_str(), kHomeOwner, kHomeOwner) == 0 &&
                        UsersFile(sub + "/copy.ini") && UsersLink("device/../device/copy.ini", home + "/options.ini")
                    ? home + "/options.ini"
                    : "";
     },
     false},
    {"the_users_own_file",
     [](const std::string& home, const std::string&) {
         return UsersFile(home + "/options.ini") ? home + "/options.ini" : "";
     },
     false},
};

class UsersFolder : public ::testing::TestWithParam<UsersFolderCase> {};

struct Seen {
    ino_t inode;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string bytes;
    std::vector<std::string> names; // beside it
    bool operator==(const Seen& o) const
    {
        return inode == o.inode && uid == o.uid && gid == o.gid && mode == o.mode && bytes == o.bytes &&
               names == o.names;
    }
};

Seen SeenOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    const std::string dir = path.substr(0, path.rfind('/'));
    const QStringList names = QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<std::string> list;
    for (const QString& name : names)
        list.push_back(name.toStdString());
    return {st.st_ino, st.st_uid, st.st_gid, st.st_mode & 07777, ReadBytes(path), list};
}

TEST_P(UsersFolder, RootFollowsOnlyWhatStaysTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a user's folder with root's file beside it needs root to set up";
    const UsersFolderCase& c = GetParam();
    TempFolder base;
    ASSERT_EQ(::chmod(base.Dir().c_str(), 0755), 0);
    const std::string home = base.Dir() + "/home", secret = base.Dir() + "/secret";
    ASSERT_TRUE(MakeFolder(home, kHomeOwner, kHomeOwner, 0755)) << std::strerror(errno);
    ASSERT_TRUE(MakeFolder(secret, 0, 0, 0700)) << std::strerror(errno);
    const std::string rootOnly = secret + "/options.ini";
    WriteBytes(rootOnly, "[server]\r\ntoken=root-only-token\r\naddress=10.7.7.7\r\nport=7777\r\n");
    ASSERT_EQ(::chmod(rootOnly.c_str(), 0600), 0);
    const std::string path = c.make(home, secret);
    ASSERT_FALSE(path.empty()) << std::strerror(errno);
    const Seen before = SeenOf(rootOnly);

    struct Run {
        Strings args;
        std::string value; // what the file holds for server/port afterwards, where it is worked on
    };
    const Run runs[] = {
        {{"--owner", std::to_string(kHomeOwner), "--mode", "0600", "set", "server/port=1"}, "1"},
        {{"--group", std::to_string(kHomeGroup), "set", "server/port=2"}, "2"},
        {{"--backup", "set", "server/port=3"}, "3"},
        {{"--check", "--diff", "set", "server/port=4"}, "3"},
        {{"--check", "--diff", "--json", "--owner", "0", "set", "server/address=1.2.3.4"}, "3"},
        {{"get", "server/address"}, "3"},
        {{"list"}, "3"},
        {{"--show-secrets", "list"}, "3"},
    };
    // Each run as the kernel has it and, where strace can trace, once more
    // as on a kernel without openat2 (ENOSYS), whose walk takes other steps.
    Strings withoutOpenat2;
    if (CanTrace())
        withoutOpenat2 = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o", "/dev/null", "-e",
                          "trace=openat2", "-e", "inject=openat2:error=ENOSYS"};
    for (const Run& run : runs) {
        for (const bool traced : {false, true}) {
            if (traced && withoutOpenat2.empty())
                continue;
            Strings command = traced ? withoutOpenat2 : Strings{};
            command.insert(command.end(), {VELORA_OPTIONS_TOOL, "--file", path});
            command.insert(command.end(), run.args.begin(), run.args.end());
            std::string shown = traced ? "without openat2: " : "";
            for (const std::string& a : run.args)
                shown += a + " ";
            SCOPED_TRACE(shown);
            const Result r = RunProgram(command);
            const std::string said = r.out + r.err;
            EXPECT_EQ(said.find("root-only"), std::string::npos) << said;
            EXPECT_EQ(said.find("10.7.7.7"), std::string::npos) << said;
            EXPECT_EQ(said.find("7777"), std::string::npos) << said;
            if (c.refused) {
                EXPECT_NE(r.exit, 0) << said;
                EXPECT_NE(said.find(" owns is refused: "), std::string::npos) << said;
            } else {
                EXPECT_EQ(r.exit, 0) << said;
                EXPECT_EQ(RunTool({"--file", path, "get", "server/port"}).out, run.value + "\n");
            }
            EXPECT_TRUE(SeenOf(rootOnly) == before) << "the root-only file, its folder and its names never change";
        }
    }
    if (!c.refused) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kHomeOwner);
        EXPECT_EQ(st.st_gid, kHomeGroup);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(RootInAUsersFolder, UsersFolder, ::testing::ValuesIn(kUsersFolder), CaseName());

// A large file of many sections, sparse: a section a hole of 64 KiB apart,
// each a header line and zero bytes (a line without "="), the known
// sections at its start with some of their keys. It ends without a line
// end, inside a line of zero bytes.
void WriteSparseFile(const std::string& path, uint64_t size)
{
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    const std::string head = "[server]\naddress=h\nport=1\n\n[network]\nnic0_ip_address=1.2.3.4\n";
    ASSERT_EQ(::pwrite(fd.Get(), head.data(), head.size(), 0), ssize_t(head.size()));
    for (uint64_t at = 65536; at + 64 < size; at += 65536) {
        const std::string header = "\n[p" + std::to_string(at / 65536) + "]\n";
        ASSERT_EQ(::pwrite(fd.Get(), header.data(), header.size(), off_t(at)), ssize_t(header.size()));
    }
    ASSERT_EQ(::ftruncate(fd.Get(), off_t(size)), 0);
}

// The command under an address-space limit (prlimit --as), its output
// through a file (a diff can be larger than a pipe holds).
Result RunLimited(uint64_t limit, const Strings& args, const std::string& input = {})
{
    TempFolder folder;
    const std::string out = folder.Path("out");
    Strings command{"sh", "-c", "out=$1; shift; exec prlimit --as=" + std::to_string(limit) + " -- \"$@\" >\"$out\"",
                    "sh", out, VELORA_OPTIONS_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    Result r = RunProgram(command, input);
    r.out = ReadBytes(out);
    return r;
}

struct MemoryCase {
    const char* name;
    Strings options; // before the command
    bool everyKey;   // every known key, else one pair
    bool diff;       // the output is the diff
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

const MemoryCase kMemoryCases[] = {
    {"set_of_every_known_key", {}, true, false},
    {"set_of_every_known_key_from_stdin", {"--stdin"}, true, false},
    {"diff_of_one_pair", {"--diff"}, false, true},
    {"diff_of_every_known_key", {"--diff"}, true, true},
    {"check_diff_of_every_known_key", {"--check", "--diff"}, true, true},
};

class SetMemory : public ::testing::TestWithParam<MemoryCase> {};

// A set holds the lines it edits, never the file: under an address-space
// limit a few MiB above what a get of one key needs, far below the file's
// size, a set of every known key and a diff do their work, with the file's
// bytes and the diff as the edits one by one make them.
TEST_P(SetMemory, StaysWithinAFewMiBOfAGet)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its shadow memory: an address-space limit does not apply";
#else
    const MemoryCase& c = GetParam();
    constexpr uint64_t kMiB = 1 << 20;
    constexpr uint64_t kSize = 64 * kMiB;
    TempFolder folder;
    const std::string path = folder.Path();
    WriteSparseFile(path, kSize);
    const std::string before = ReadBytes(path);
    ASSERT_EQ(before.size(), kSize);

    // The least limit, to a MiB, under which a get runs. User-mode
    // emulation (qemu-user, the ARM checks) either does not enforce the
    // limit or cannot start under one: no program of the tool's libraries
    // (the C and C++ runtimes) runs in 1 MiB, and any does in 4 GiB.
    uint64_t low = 1 * kMiB, high = 4096 * kMiB;
    if (RunLimited(high, {"--file", path, "get", "server/port"}).out != "1\n" ||
        RunLimited(low, {"--file", path, "get", "server/port"}).exit == 0)
        GTEST_SKIP() << "an address-space limit does not hold for the tool here (user-mode emulation)";
    while (high - low > kMiB) {
        const uint64_t middle = (low + high) / 2;
        (RunLimited(middle, {"--file", path, "get", "server/port"}).exit == 0 ? high : low) = middle;
    }
    const uint64_t limit = high + 8 * kMiB;

    std::vector<OptionsSetting> settings;
    Strings pairs;
    for (const OptionKey& key : kOptionKeys) {
        if (!c.everyKey && key.name != "server/port")
            continue;
        std::string value = "v" + std::to_string(settings.size());
        settings.push_back({std::string(key.Section()), std::string(key.Key()), value});
        pairs.push_back(std::string(key.name) + "=" + value);
    }
    Strings args = {"--file", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("set");
    std::string input;
    if (std::find(c.options.begin(), c.options.end(), "--stdin") != c.options.end())
        for (const std::string& pair : pairs)
            input += pair + "\n";
    else
        args.insert(args.end(), pairs.begin(), pairs.end());
    const Result r = RunLimited(limit, args, input);
    ASSERT_EQ(r.exit, 0) << r.err << " (limit " << limit / kMiB << " MiB)";

    const EditAllOutcome expected = EditOptionsTextAll(before, settings);
    ASSERT_TRUE(expected.text);
    const bool check = std::find(c.options.begin(), c.options.end(), "--check") != c.options.end();
    EXPECT_TRUE(ReadBytes(path) == (check ? before : *expected.text)) << "the file's bytes differ";
    if (c.diff) {
        const Ranges beforeSecrets = SecretValues(before), afterSecrets = SecretValues(*expected.text);
        EXPECT_TRUE(r.out == UnifiedDiff(path, before, beforeSecrets, *expected.text, afterSecrets, 3,
                                         SecretMasks(before, beforeSecrets, *expected.text, afterSecrets)))
            << r.out.substr(0, 2000);
    } else {
        EXPECT_EQ(r.out, "");
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cli, SetMemory, ::testing::ValuesIn(kMemoryCases), CaseName());


// Where the kernel has no openat2 (ENOSYS), every open of a path works as
// well by the walk's other steps, and the kernel is asked for openat2 once
// in the process: its answer is kept.
TEST(NoOpenat2, EveryOpenWorksAndTheKernelIsAskedOnce)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace is missing or cannot trace here (scripts/deps.sh test installs it)";
    TempFolder folder;
    const std::string deep = folder.Dir() + "/a/b";
    ASSERT_EQ(::mkdir((folder.Dir() + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    const std::string path = deep + "/options.ini";
    WriteBytes(path, kFile);
    const std::string trace = folder.Path("trace");
    const struct {
        const char* name;
        Strings args;
        std::string out;
    } acts[] = {
        {"set", {"set", "server/port=5"}, ""},
        {"get", {"get", "server/port"}, "5\n"},
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.name);
        Strings command{"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o", trace, "-e",
                        "trace=openat2", "-e", "inject=openat2:error=ENOSYS", VELORA_OPTIONS_TOOL, "--file", path};
        command.insert(command.end(), act.args.begin(), act.args.end());
        const Result r = RunProgram(command);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, act.out);
        std::istringstream calls(ReadBytes(trace));
        Strings asked;
        for (std::string line; std::getline(calls, line);)
            if (line.find("openat2(") != std::string::npos)
                asked.push_back(line);
        EXPECT_EQ(asked.size(), 1u) << ReadBytes(trace);
    }
}

} // namespace
