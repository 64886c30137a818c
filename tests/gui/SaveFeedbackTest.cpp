// What the sheet tells a reader after a Save: a line beside the tabs when
// it saved ("Saved HH:MM:SS", or "Nothing to save"), never a box; after a
// failure the boxes say what was not saved, in the reader's language, and
// no line shows. A hint's words in a line under the tabs.

#include "EditorFixture.h"
#include "ServicePolicy.h"
#include "SystemFile.h"

#include <QAccessible>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>
#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace {

using Strings = std::vector<std::string>;

QLabel* Line(VProperties& sheet, const char* name)
{
    return sheet.Window()->findChild<QLabel*>(QString::fromLatin1(name));
}

TEST_F(EditorTest, ASaveThatWroteSaysSavedAndTheTimeOneThatWroteNothingSaysSo)
{
    QLabel* saved = Line(*sheet, "savedLine");
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->isVisible()) << "no line before a Save";

    Type(kGeneral, General::kToken, "T-2");
    Save(kGeneral);
    EXPECT_TRUE(messages.empty()) << "never a box";
    EXPECT_TRUE(saved->isVisible());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Saved \\d\\d:\\d\\d:\\d\\d$")).match(saved->text()).hasMatch())
        << saved->text().toStdString();
    EXPECT_EQ(saved->accessibleName(), saved->text()) << "a screen reader hears the line's words";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(saved)->role(), QAccessible::Notification)
        << "announced as the notice is";

    Save(kGeneral);
    EXPECT_EQ(saved->text().toStdString(), "Nothing to save");
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(writes.size(), 1u) << "the second Save wrote nothing";

    // The same bytes typed again: no key's bytes change, so nothing was saved.
    Type(kGeneral, General::kToken, "T-3");
    Type(kGeneral, General::kToken, "T-2");
    Save(kGeneral);
    EXPECT_EQ(saved->text().toStdString(), "Nothing to save");

    // A failure keeps its boxes and shows no line.
    Type(kEthernet2, NetworkPage::kNetmask, "255.255.0.0");
    failWrite = int(writes.size());
    Save(kEthernet2);
    EXPECT_EQ(MessageTexts(), (Strings{"Save ERROR", "更改N_NETWORK_MASK_0错误", "Ethernet_2 error"}));
    EXPECT_FALSE(saved->isVisible());
}

struct NotSavedCase {
    std::string name;
    Tab tab;
    int control;        // typed into, or clicked when text is empty
    const char* text;
    std::string pageMessage; // the page's own box, word for word
    std::string english;
    std::string chinese;
};

class NotSaved : public EditorTest, public ::testing::WithParamInterface<NotSavedCase> {};

TEST_P(NotSaved, ThePagesBoxKeepsItsTextAndSaysWhatWasNotSaved)
{
    const NotSavedCase& row = GetParam();
    for (const bool chinese : {false, true}) {
        const std::unique_ptr<QTranslator> translation =
            chinese ? InstallTranslation(QLocale(QStringLiteral("zh_CN"))) : nullptr;
        ASSERT_EQ(translation != nullptr, chinese);
        Open(kDeviceFile);
        if (*row.text)
            Type(row.tab, row.control, QString::fromUtf8(row.text));
        else
            Click(row.tab, row.control);
        failWrite = 0;
        Save(row.tab);
        ASSERT_EQ(messages.size(), 3u) << "the writer's, the page's and the sheet's box";
        EXPECT_EQ(messages[1].text, row.pageMessage) << "the page's message as it always was";
        EXPECT_EQ(messages[1].informative, chinese ? row.chinese : row.english);
        EXPECT_EQ(messages[2].informative, "") << "the sheet's box stays as it was";
        EXPECT_FALSE(Line(*sheet, "savedLine")->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NotSaved,
    ::testing::Values(
        NotSavedCase{"SubnetMaskOfTheSecondInterface", kEthernet2, NetworkPage::kNetmask, "255.255.0.0",
                     "更改N_NETWORK_MASK_0错误", "Ethernet_2: the subnet mask was not saved.",
                     "以太网_2：子网掩码未保存。"},
        NotSavedCase{"AddressingModeOfTheFirstInterface", kEthernet1, NetworkPage::kStatic, "",
                     "更改static错误", "Ethernet_1: the choice between DHCP and a static address was not saved.",
                     "以太网_1：DHCP 与静态地址之间的选择未保存。"},
        NotSavedCase{"StartUpProgram", kOthers, Others::kProgram1, "\\app\\b.exe", "更改START_UP_PROGRAM1错误",
                     "Others: the start-up program Program1 was not saved.", "其他：启动程序“程序1”未保存。"}),
    CaseName());

// The mask the tool and the modules show a token as, typed or pasted as the
// token: refused by the writer, in the reader's language, the file as it was.
TEST_F(EditorTest, TheMaskTypedAsTheTokenIsRefusedAndSaysWhy)
{
    for (const bool chinese : {false, true}) {
        const std::unique_ptr<QTranslator> translation =
            chinese ? InstallTranslation(QLocale(QStringLiteral("zh_CN"))) : nullptr;
        ASSERT_EQ(translation != nullptr, chinese);
        Open(kDeviceFile);
        messages.clear();
        Type(kGeneral, General::kToken, QStringLiteral("********"));
        Save(kGeneral);
        ASSERT_EQ(messages.size(), 2u) << "the writer's and the sheet's box";
        EXPECT_EQ(messages[0].text, chinese ? "写入错误" : "Write ERROR");
        EXPECT_EQ(messages[0].informative,
                  (chinese ? "该值是机密信息显示时所用的掩码，而不是机密信息本身: "
                           : "The value is the mask a secret is shown as, not the secret itself: ") +
                      folder.Path());
        EXPECT_EQ(FileText(), kDeviceFile);
        EXPECT_FALSE(Line(*sheet, "savedLine")->isVisible());
    }
}

struct WhatToDoCase {
    std::string name;
    std::string reason; // as the store or the service gives it
    std::string english;
    std::string chinese;
};

class WhatToDoLine : public ::testing::TestWithParam<WhatToDoCase> {};

TEST_P(WhatToDoLine, FollowsTheReasonInBothLanguages)
{
    const WhatToDoCase& row = GetParam();
    EXPECT_EQ(WhatToDo(row.reason).toStdString(), row.english);
    const std::unique_ptr<QTranslator> chinese = InstallTranslation(QLocale(QStringLiteral("zh_CN")));
    ASSERT_NE(chinese, nullptr);
    EXPECT_EQ(WhatToDo(row.reason).toStdString(), row.chinese);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, WhatToDoLine,
    ::testing::Values(
        WhatToDoCase{"PermissionDenied", ErrnoReason(EACCES),
                     "Save as a user who may write the file and its folder, or ask an administrator for that right.",
                     "请以可以写入该文件及其文件夹的用户身份保存，或向管理员申请该权限。"},
        WhatToDoCase{"NoSpace", ErrnoReason(ENOSPC), "Free some space on that file system, then press Save again.",
                     "请释放该文件系统上的一些空间，然后再次按“保存”。"},
        WhatToDoCase{"ReadOnlyFileSystem", ErrnoReason(EROFS),
                     "Remount that file system read-write, or edit a copy elsewhere with --file.",
                     "请以读写方式重新挂载该文件系统，或用 --file 编辑放在别处的副本。"},
        WhatToDoCase{"NoSuchFile", ErrnoReason(ENOENT),
                     "Check the path given with --file: the editor never creates the file.",
                     "请检查用 --file 给出的路径：编辑器从不创建该文件。"},
        WhatToDoCase{"NoService", ServiceNeededReason("The name is not activatable"),
                     "Install and start the service velora-propertiesd, then press Save again.",
                     "请安装并启动 velora-propertiesd 服务，然后再次按“保存”。"},
        WhatToDoCase{"NotAuthorized", kNotAuthorized,
                     "Ask an administrator to add you to the group velora-config, then log in again.",
                     "请让管理员把您加入 velora-config 组，然后重新登录。"},
        WhatToDoCase{"OthersHaveNone", ErrnoReason(EIO), "", ""}),
    CaseName());

// The C library's own words for a system error, in Chinese, need the
// zh_CN.UTF-8 locale; one is built for the test where the system has none.
class SystemReason : public EditorTest {
protected:
    void TearDown() override
    {
        std::setlocale(LC_ALL, m_locale.c_str());
        if (m_path)
            qputenv("LOCPATH", *m_path);
        else
            qunsetenv("LOCPATH");
        if (m_language)
            qputenv("LANGUAGE", *m_language);
        EditorTest::TearDown();
    }

    // False (and the test skipped) when no zh_CN.UTF-8 locale can be had.
    bool ChineseLocale()
    {
        m_locale = std::setlocale(LC_ALL, nullptr);
        if (qEnvironmentVariableIsSet("LOCPATH"))
            m_path = qgetenv("LOCPATH");
        if (qEnvironmentVariableIsSet("LANGUAGE"))
            m_language = qgetenv("LANGUAGE");
        qunsetenv("LANGUAGE");
        if (std::setlocale(LC_ALL, "zh_CN.UTF-8"))
            return true;
        if (!QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/zh_CN")))
            return false;
        const ProgramResult built =
            RunProgram({"localedef", "-i", "zh_CN", "-f", "UTF-8", m_folder.filePath(QStringLiteral("zh_CN.UTF-8")).toStdString()});
        if (built.exit != 0)
            return false;
        qputenv("LOCPATH", QFile::encodeName(m_folder.path()));
        return std::setlocale(LC_ALL, "zh_CN.UTF-8") != nullptr;
    }

    QTemporaryDir m_folder;
    std::string m_locale;
    std::optional<QByteArray> m_path;
    std::optional<QByteArray> m_language;
};

TEST_F(SystemReason, IsTheCLibrarysOwnInTheReadersLanguage)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo")))
        GTEST_SKIP() << "the C library's Chinese messages are not installed (package libc-l10n)";
    if (!ChineseLocale())
        GTEST_SKIP() << "no zh_CN.UTF-8 locale, and none could be built (package locales)";
    const std::unique_ptr<QTranslator> chinese = InstallTranslation(QLocale(QStringLiteral("zh_CN")));
    Open(kDeviceFile);
    std::remove(folder.Path().c_str());
    Type(kGeneral, General::kAddress, "10.0.0.9");
    Save(kGeneral);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text, "打开错误");
    EXPECT_EQ(messages[0].informative,
              "没有那个文件或目录: " + folder.Path() + "\n请检查用 --file 给出的路径：编辑器从不创建该文件。");
}

TEST_F(EditorTest, QtsOwnButtonsSpeakTheProgramsLanguage)
{
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    if (!QFileInfo::exists(catalogue))
        GTEST_SKIP() << "Qt's translations are not installed (package qt6-translations-l10n)";
    {
        const std::unique_ptr<QTranslator> chinese = InstallTranslation(QLocale(QStringLiteral("zh_CN")));
        QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("x"), QMessageBox::Ok);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "确定");
    }
    {
        // A language the program has not: Qt's texts stay in English too.
        const std::unique_ptr<QTranslator> german = InstallTranslation(QLocale(QStringLiteral("de_DE")));
        QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("x"), QMessageBox::Ok);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')).toStdString(), "OK");
    }
}

TEST_F(EditorTest, AHintsWordsShowUnderTheTabs)
{
    QLabel* line = Line(*sheet, "hintLine");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), "");
    const int height = sheet->Window()->height();

    Type(kGeneral, General::kPort, "80a");
    EXPECT_EQ(line->text().toStdString(), "Port: Expected a port number from 1 to 65535.");
    Type(kGeneral, General::kAddress, "10.0.0");
    EXPECT_EQ(line->text().toStdString(),
              "IP / domain_name: Expected an IPv4 address like 192.168.1.10 or a host name like server.example.com.")
        << "the field with the keyboard";
    EditOf(kGeneral, General::kToken)->setFocus();
    EXPECT_EQ(line->text().toStdString(),
              "IP / domain_name: Expected an IPv4 address like 192.168.1.10 or a host name like server.example.com.")
        << "elsewhere, the page's first hinted field";
    Type(kGeneral, General::kAddress, "10.0.0.1");
    EXPECT_EQ(line->text().toStdString(), "Port: Expected a port number from 1 to 65535.");
    Select(kOthers);
    EXPECT_EQ(line->text().toStdString(), "") << "another page's hints are not this page's";
    Select(kGeneral);
    Type(kGeneral, General::kPort, "8080");
    EXPECT_EQ(line->text().toStdString(), "");
    EXPECT_EQ(sheet->Window()->height(), height) << "the sheet keeps its size";

    // A field that DHCP disables shows none.
    Click(kEthernet1, NetworkPage::kStatic);
    Type(kEthernet1, NetworkPage::kIpAddress, "1.2.3");
    EXPECT_EQ(line->text().toStdString(),
              "IP address: Expected an IPv4 address: four numbers from 0 to 255 separated by dots, like 192.168.1.10.");
    Click(kEthernet1, NetworkPage::kDhcp);
    EXPECT_EQ(line->text().toStdString(), "");
}

// Root's sheet on a file that is not the user's, in a user's folder (its
// path a link of root's to it): the refused step's box names the step and
// both owners, in the reader's language, and the file is left as it was.
TEST_F(EditorTest, ARefusedStepOnTheWaySaysWhoOwnsWhatInTheReadersLanguage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to set up";
    constexpr uid_t kUser = 64002;
    const std::string home = folder.Dir() + "/home", path = folder.Path(), file = home + "/options.ini";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::rename(path.c_str(), file.c_str()), 0);
    ASSERT_EQ(::symlink("home/options.ini", path.c_str()), 0);
    const passwd* entry = ::getpwuid(kUser);
    const std::string user = entry ? entry->pw_name : "uid " + std::to_string(kUser);
    struct Row {
        const char* name;
        bool chinese;
        std::string informative;
    };
    const Row rows[] = {
        {"english", false, "A step from what " + user + " owns to what root owns is refused: " + file + ": " + path},
        {"chinese", true, "拒绝从 " + user + " 所有的对象跨到 root 所有的对象：" + file + ": " + path},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QTranslator> translation =
            row.chinese ? InstallTranslation(QLocale(QStringLiteral("zh_CN"))) : nullptr;
        ASSERT_EQ(translation != nullptr, row.chinese);
        messages.clear();
        Type(kGeneral, General::kAddress, row.chinese ? "10.0.0.8" : "10.0.0.9");
        Save(kGeneral);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].text, row.chinese ? "打开错误" : "Open ERROR");
        EXPECT_EQ(messages[0].informative, row.informative);
        EXPECT_EQ(FileText(), kDeviceFile);
    }
}

} // namespace
