// velora-options as a script or a fleet tool runs it: its output, its exit
// codes, and the file's bytes afterwards.

#include "SaveInvariant.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <utime.h>

extern char** environ;

namespace {

using Strings = std::vector<std::string>;

const std::string kFile = "; device\r\n[server]\r\naddress=10.0.0.1\r\nport= 8080 \r\n\r\n"
                          "[network]\r\nnic0_ip_address=192.168.1.10\r\n[log_level]\r\nlevel=2\r\n";

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    ::close(fd);
    return text;
}

Result RunTool(const Strings& args)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv{const_cast<char*>(VELORA_OPTIONS_TOOL)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VELORA_OPTIONS_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Result result;
    result.err = Drain(err[0]); // small: no risk of a full pipe on the other
    result.out = Drain(out[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exit = WEXITSTATUS(status);
    return result;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(folder.Path(), kFile); }

    Result Tool(Strings args)
    {
        args.insert(args.begin(), {"--file", folder.Path()});
        return RunTool(args);
    }

    TempFolder folder;
};

TEST_F(CliTest, GetPrintsTheValueAsTheSheetShowsIt)
{
    struct Case {
        const char* key;
        int exit;
        const char* out;
    };
    for (const Case& c : {Case{"server/port", 0, "8080\n"}, Case{"server/address", 0, "10.0.0.1\n"},
                          Case{"network/nic0_ip_address", 0, "192.168.1.10\n"}, Case{"server/uuid", 1, ""},
                          Case{"other/thing", 1, ""}, Case{"server", 2, ""}}) {
        const Result r = Tool({"get", c.key});
        EXPECT_EQ(r.exit, c.exit) << c.key;
        EXPECT_EQ(r.out, c.out) << c.key;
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
    EXPECT_EQ(Tool({"list"}).out.find("server/token=abc\n") != std::string::npos, true);
}

TEST_F(CliTest, ListShowsTheKnownKeys)
{
    const Result r = Tool({"list"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 22);
    EXPECT_NE(r.out.find("server/port=8080\n"), std::string::npos);
    EXPECT_NE(r.out.find("zlib/enable=\n"), std::string::npos);
    const Result json = Tool({"list", "--json"});
    EXPECT_NE(json.out.find("\"server/port\":\"8080\""), std::string::npos) << json.out;
}

TEST_F(CliTest, CheckWritesNothingAndSaysWhatWouldChange)
{
    const utimbuf past{1000000000, 1000000000};
    ASSERT_EQ(::utime(folder.Path().c_str(), &past), 0);
    Result r = Tool({"--check", "set", "server/port=9000", "server/address=10.0.0.1"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "@@ server/port\n-port= 8080 \n+port=9000\nwould change\n");
    r = Tool({"--check", "--json", "set", "server/address=10.0.0.1"});
    EXPECT_EQ(r.out, "{\"changed\":false,\"check\":true,\"path\":\"" + folder.Path() + "\"}\n");
    EXPECT_EQ(ReadBytes(folder.Path()), kFile);
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000) << "not even touched";
}

TEST_F(CliTest, DiffShowsTheChangedLinesBeforeAndAfter)
{
    Result r = Tool({"--diff", "set", "server/port=1", "network/managed_nic0=1", "zlib/enable=0"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "@@ server/port\n-port= 8080 \n+port=1\n"
                     "@@ network/managed_nic0\n+managed_nic0=1\n"
                     "@@ zlib/enable\n+[zlib]\n+enable=0\n");
    r = Tool({"--json", "--diff", "set", "server/port=2"});
    EXPECT_EQ(r.out.rfind("{\"changed\":true,", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"before\":[\"port=1\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"after\":[\"port=2\"]"), std::string::npos) << r.out;
}

TEST_F(CliTest, ASetThatChangesNothingLeavesTheFileAlone)
{
    const utimbuf past{1000000000, 1000000000};
    ASSERT_EQ(::utime(folder.Path().c_str(), &past), 0);
    struct stat before {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &before), 0);
    const Result r = Tool({"--json", "set", "server/port= 8080 ", "log_level/level=2"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out.rfind("{\"changed\":false,", 0), 0u) << r.out;
    struct stat after {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST_F(CliTest, RefusalsAndFailuresHaveTheirExitCodesAndOneLine)
{
    struct Case {
        Strings args;
        int exit;
        const char* error; // the start of the one line on standard error
    };
    const std::string missing = folder.Path("missing.ini");
    const Case cases[] = {
        {{"set", "server/extra=1"}, 2, "velora-options: not one of the 22 known keys"},
        {{"set", "server/port"}, 2, "velora-options: not SECTION/KEY=VALUE"},
        {{"set", "server/port=1\nuuid=x"}, 1, "velora-options: Write ERROR: The value holds a line break"},
        {{"frobnicate"}, 2, "velora-options: usage:"},
        {{"--nonsense", "list"}, 2, "velora-options: Unknown option"},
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

// Several processes set keys at once: every set that succeeded is in the file.
TEST_F(CliTest, ConcurrentSetsLoseNothing)
{
    constexpr int kWriters = 4, kEach = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i)
                if (Tool({"--any-key", "set", "conc/w" + std::to_string(w) + "_" + std::to_string(i) + "=" +
                                                  std::to_string(i)})
                        .exit != 0)
                    ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto values = save_invariant::AllValues(ReadBytes(folder.Path()));
    int found = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            found += values.count({"conc", "w" + std::to_string(w) + "_" + std::to_string(i)}) == 1;
    EXPECT_EQ(found, kWriters * kEach);
}

} // namespace
