#include "OptionsFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kText = "; device\r\n[server]\r\nport=1\r\n[zlib]\r\nenable=1\r\n";

using Names = std::vector<std::string>;

// Runs a save as an ordinary user: permissions mean nothing to root, so a
// root test process drops to "nobody" in a child first.
bool RunUnprivileged(const std::function<bool()>& body)
{
    return InChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 3;
        return body() ? 0 : 1;
    }) == 0;
}

// A save that must fail with exactly these messages, as an ordinary user.
// ... and the operator is told why, with the file.
bool SaveFailsWith(const std::string& path, const std::vector<std::string>& expected, const std::string& detail)
{
    return RunUnprivileged([&] {
        RecordedStatus messages;
        OptionsFile file(path);
        return !messages.Take(file, file.SaveString("server", "port", "2")) && messages.Texts() == expected &&
               messages.Details() == std::vector<std::string>{detail};
    });
}

TEST(Faults, FolderThatCannotBeWritten)
{
    TempFolder folder;
    const std::string dir = folder.Dir() + "/device";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string path = dir + "/options.ini";
    WriteBytes(path, kText);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

    EXPECT_TRUE(SaveFailsWith(path, {"Save ERROR"}, "Permission denied: " + path));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), kText);
    EXPECT_EQ(FolderEntries(dir), Names{"options.ini"});
}

TEST(Faults, ReadOnlyFile)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.Dir().c_str(), 0777), 0);
    WriteBytes(folder.Path(), kText);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0444), 0);

    EXPECT_TRUE(SaveFailsWith(folder.Path(), {"Save ERROR"}, "Permission denied: " + folder.Path()));
    EXPECT_EQ(ReadBytes(folder.Path()), kText);
    EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"});
}

TEST(Faults, FolderNamedLikeTheFile)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.Path().c_str(), 0755), 0);
    RecordedStatus messages;
    OptionsFile file(folder.Path());
    EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "2")));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Open ERROR"});
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.Path())).isDir());
}

TEST(Faults, FileRemovedBetweenReadAndWrite)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    // Removed after the read, with the new text ready: the replace finds
    // the file gone and makes none.
    OptionsFile file(folder.Path(), BeforeRename([](const std::string& path, const OptionsFile::NewText&) {
        EXPECT_EQ(std::remove(path.c_str()), 0);
        return true;
    }));
    EXPECT_FALSE(file.SaveString("server", "port", "2"));
    EXPECT_TRUE(FolderEntries(folder.Dir()).empty()) << "no file is created";

    RecordedStatus messages;
    EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "3")));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Open ERROR"});
    EXPECT_TRUE(FolderEntries(folder.Dir()).empty());
}

TEST(Faults, SymlinkKeepsItsLinkAndTargetIsReplaced)
{
    TempFolder folder;
    const std::string target = folder.Path("real.ini");
    WriteBytes(target, kText);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.ini", folder.Path().c_str()), 0);

    OptionsFile file(folder.Path());
    ASSERT_TRUE(file.SaveString("server", "port", "2"));

    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.Path())).isSymLink());
    std::string expected = kText;
    expected.replace(expected.find("port=1"), 6, "port=2");
    EXPECT_EQ(ReadBytes(target), expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
    EXPECT_EQ(FolderEntries(folder.Dir()), (Names{"options.ini", "real.ini"}));
}

TEST(Faults, AdministratorsSaveKeepsTheFilesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only an administrator can save another user's file";
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    ASSERT_EQ(::chown(folder.Path().c_str(), 65534, 65534), 0);
    OptionsFile file(folder.Path());
    ASSERT_TRUE(file.SaveString("server", "port", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(Faults, FailureJustBeforeCommitKeepsTheOldFile)
{
    TempFolder folder;
    WriteBytes(folder.Path(), kText);
    RecordedStatus messages;
    std::string seen;
    OptionsFile file(folder.Path(), BeforeRename([&](const std::string& path, const OptionsFile::NewText&) {
        seen = path;
        return false;
    }));
    EXPECT_FALSE(messages.Take(file, file.SaveString("server", "port", "2")));
    EXPECT_EQ(seen, folder.Path());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Save ERROR"});
    EXPECT_EQ(ReadBytes(folder.Path()), kText);
    EXPECT_EQ(FolderEntries(folder.Dir()), Names{"options.ini"}) << "no temporary file is left";
}

} // namespace

namespace {

// A copy of the replaced bytes is made in the file's own folder (beside the
// link's target, not the link) before the replace, and goes again when the
// replace does not happen.
TEST(Faults, TheCopyOfTheOldBytesLiesBesideTheFileAndOnlyWhenItWasReplaced)
{
    TempFolder folder;
    const std::string target = folder.Path("real/options.ini");
    ASSERT_EQ(::mkdir(folder.Path("real").c_str(), 0755), 0);
    WriteBytes(target, kText);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/options.ini", folder.Path().c_str()), 0);
    const std::vector<OptionsSetting> settings{{"server", "port", "2"}, {"server", "token", "t"}};
    {
        OptionsFile file(folder.Path(), BeforeRename([](const std::string&, const OptionsFile::NewText&) { return false; }));
        file.KeepOldBytes([](const std::string& name) { return name + ".old"; });
        EXPECT_FALSE(file.SaveSettings(settings));
        EXPECT_TRUE(file.BackupPath().empty());
        EXPECT_EQ(FolderEntries(folder.Path("real")), Names{"options.ini"}) << "no copy without a replace";
    }
    OptionsFile file(folder.Path());
    file.KeepOldBytes([](const std::string& name) { return name + ".old"; });
    ASSERT_TRUE(file.SaveSettings(settings));
    EXPECT_EQ(file.BackupPath(), target + ".old");
    EXPECT_EQ(ReadBytes(target + ".old"), kText);
    struct stat st {};
    ASSERT_EQ(::stat((target + ".old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(folder.Path("real")), (Names{"options.ini", "options.ini.old"}));
    // A name already there is never written over.
    OptionsFile again(folder.Path());
    again.KeepOldBytes([](const std::string& name) { return name + ".old"; });
    RecordedStatus messages;
    EXPECT_FALSE(messages.Take(again, again.SaveSettings({{"server", "port", "3"}, {"server", "token", "u"}})));
    EXPECT_EQ(messages.Details(), Names{"File exists: " + target});
    EXPECT_EQ(ReadBytes(target + ".old"), kText);
}

} // namespace
