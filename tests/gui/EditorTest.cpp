#include "EditorFixture.h"
#include "SystemFile.h"

#include <QDialog>
#include <QLocale>
#include <QTranslator>
#include <QTimer>

#include <functional>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

TEST_F(EditorTest, OpensOnGeneralWithItsTabsAndReadsNothingMore)
{
    EXPECT_EQ(sheet->Window()->windowTitle(), "Velora Properties");
    QTabWidget* tabs = sheet->Tabs();
    const Strings labels = TabCaptions("General", "Ethernet_", "Others", "Help");
    ASSERT_EQ(tabs->count(), int(labels.size()));
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i).toStdString(), labels[size_t(i)]);
    EXPECT_EQ(ShownTab(), kGeneral);
    EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text(), "10.0.0.1");
    EXPECT_EQ(EditOf(kGeneral, General::kPort)->text(), "8080");
    EXPECT_EQ(EditOf(kGeneral, General::kSeries)->text(), "U-1");
    EXPECT_EQ(EditOf(kGeneral, General::kToken)->text(), "T-1");
    for (Tab tab : {kEthernet1, kEthernet2, kOthers, kHelp})
        EXPECT_EQ(Page(tab).Window(), nullptr) << "created only when first selected";

    // Later tabs show what the start loaded, even when the file changed since.
    WriteBytes(folder.Path(), Replace(kDeviceFile, "nic0_dns=192.168.1.2", "nic0_dns=9.9.9.9"));
    Select(kEthernet1);
    EXPECT_EQ(EditOf(kEthernet1, NetworkPage::kDns)->text(), "192.168.1.2");

    Select(kHelp);
    const auto labelsOnHelp = Page(kHelp).Window()->findChildren<QLabel*>();
    ASSERT_EQ(labelsOnHelp.size(), 2);
    EXPECT_EQ(labelsOnHelp[0]->text(), "Help:");
    EXPECT_EQ(labelsOnHelp[1]->text(), "Save it and open it again to see if you haven't saved it");
    EXPECT_TRUE(Page(kHelp).Window()->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(EditorTest, SaveWithoutChangesRewritesNothing)
{
    Save(kGeneral);
    EXPECT_TRUE(writes.empty()) << "the managed and mode lines already hold what a save writes";
    EXPECT_EQ(FileText(), kDeviceFile);
    EXPECT_EQ(sleeps, std::vector<int>{2}) << "the pause after the DHCP interface's mode";
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(SheetOpen());
}

TEST_F(EditorTest, SaveOnAnyTabSavesAllFourPagesInOrder)
{
    Type(kGeneral, General::kToken, "T-2");    // token
    Type(kGeneral, General::kAddress, "host.example"); // address
    Select(kEthernet1);
    Click(kEthernet1, NetworkPage::kStatic); // static
    Type(kEthernet1, NetworkPage::kGateway, "192.168.1.254");
    Type(kEthernet2, NetworkPage::kNetmask, "255.255.0.0");
    Type(kOthers, Others::kProgram1, "\\app\\b.exe");

    Save(kOthers);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(WrittenKeys(), (Strings{
                                 "server/token=T-2",
                                 "server/address=host.example",
                                 "network/nic0_network_type=static",
                                 "network/nic0_gateway=192.168.1.254",
                                 "network/nic1_netmask=255.255.0.0",
                                 "start_up/program1=\\app\\b.exe",
                             }));
    std::string expected = kDeviceFile;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"token=T-1", "token=T-2"},
             {"address=10.0.0.1", "address=host.example"},
             {"nic0_network_type=dhcp", "nic0_network_type=static"},
             {"nic0_gateway=192.168.1.1", "nic0_gateway=192.168.1.254"},
             {"nic1_netmask=255.0.0.0", "nic1_netmask=255.255.0.0"},
             {"program1=\r\n", "program1=\\app\\b.exe\r\n"},
         })
        expected = Replace(expected, from, to);
    EXPECT_EQ(FileText(), expected);
    EXPECT_EQ(sleeps, (std::vector<int>{1, 1, 1})) << "before each changed address and program";

    // A second press writes nothing new: the loaded values follow the file.
    writes.clear();
    Save(kEthernet2);
    EXPECT_TRUE(writes.empty());
}

TEST_F(EditorTest, PagesNeverOpenedSaveWhatWasLoaded)
{
    Type(kGeneral, General::kPort, "9090");
    Save(kGeneral);
    EXPECT_EQ(WrittenKeys(), Strings{"server/port=9090"});
    EXPECT_EQ(FileText(), Replace(kDeviceFile, "port=8080", "port=9090"));
}

TEST_F(EditorTest, CancelEscapeAndCloseEndWithoutWriting)
{
    // Each way of closing, with an edit not saved: asked once, Discard
    // closes, Keep editing leaves the sheet open with the typed value.
    for (const bool discard : {true, false}) {
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE("way " + std::to_string(way) + (discard ? ", Discard" : ", Keep editing"));
            Open(kDeviceFile);
            Type(kGeneral, General::kAddress, "typed but not saved");
            answers = {discard};
            if (way == 0)
                Click(kEthernet2, DataPage::kCancel);
            else if (way == 1)
                QTest::keyClick(EditOf(kGeneral, General::kAddress), Qt::Key_Escape);
            else
                sheet->Window()->close();
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].text, "Discard your changes?");
            EXPECT_EQ(questions[0].informative, "Discard / Keep editing");
            EXPECT_EQ(questions[0].owner, sheet->Window());
            EXPECT_EQ(questions[0].caption, "Velora Properties");
            EXPECT_EQ(SheetOpen(), !discard);
            if (discard)
                EXPECT_EQ(sheet->Window()->result(), 0);
            else
                EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text(), "typed but not saved");
            EXPECT_EQ(FileText(), kDeviceFile);
            EXPECT_TRUE(writes.empty());
        }
    }
}

TEST_F(EditorTest, ProgramRunEndsWhenTheSheetCloses)
{
    sheet.reset();
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
    });
    ConfigApp app;
    app.SetFile(folder.Path());
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(FileText(), kDeviceFile);
}

// Each sheet works on its own file, values and blocks: a second sheet open
// on another file shows, edits and saves only that file's, and the first
// one's saves stay with its own file.
TEST_F(EditorTest, TwoSheetsKeepToTheirOwnFiles)
{
    TempFolder otherFolder;
    const std::string otherText = Replace(kDeviceFile, "address=10.0.0.1\r\n", "address=10.9.9.9\r\n");
    WriteBytes(otherFolder.Path(), otherText);
    VProperties other(QStringLiteral("Velora Properties"), nullptr, 0, otherFolder.Path());
    other.Create();
    auto* otherAddress = qobject_cast<QLineEdit*>(other.GetPage(TabIndex(other, kGeneral))->GetDlgItem(General::kAddress));
    ASSERT_NE(otherAddress, nullptr);
    EXPECT_EQ(otherAddress->text(), "10.9.9.9");
    EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text(), "10.0.0.1");

    otherAddress->setText(QStringLiteral("10.9.9.10"));
    EXPECT_TRUE(other.HasUnsavedChanges());
    EXPECT_FALSE(sheet->HasUnsavedChanges());
    other.SaveAllPages();
    const std::string otherSaved = Replace(otherText, "address=10.9.9.9\r\n", "address=10.9.9.10\r\n");
    EXPECT_EQ(ReadBytes(otherFolder.Path()), otherSaved);
    EXPECT_EQ(FileText(), kDeviceFile);

    Type(kGeneral, General::kPort, QStringLiteral("9090"));
    Save();
    EXPECT_EQ(WrittenKeys(), Strings{"server/port=9090"});
    EXPECT_EQ(FileText(), Replace(kDeviceFile, "port=8080\r\n", "port=9090\r\n"));
    EXPECT_EQ(ReadBytes(otherFolder.Path()), otherSaved);
    EXPECT_TRUE(messages.empty());
}

TEST_F(EditorTest, AddressingModesShowAndSaveAsStored)
{
    // Interface 0 stored as DHCP, interface 1 as static.
    Select(kEthernet1);
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet1, NetworkPage::kDhcp)->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic)->isChecked());
    for (int id : {NetworkPage::kIpAddress, NetworkPage::kNetmask, NetworkPage::kGateway, NetworkPage::kDns})
        EXPECT_FALSE(EditOf(kEthernet1, id)->isEnabled()) << id;
    EXPECT_EQ(EditOf(kEthernet1, NetworkPage::kIpAddress)->text(), "192.168.1.10");
    Select(kEthernet2);
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet2, NetworkPage::kStatic)->isChecked());
    for (int id : {NetworkPage::kIpAddress, NetworkPage::kNetmask, NetworkPage::kGateway, NetworkPage::kDns})
        EXPECT_TRUE(EditOf(kEthernet2, id)->isEnabled()) << id;

    // DHCP then Static: the edits come back with their texts.
    Click(kEthernet2, NetworkPage::kDhcp);
    EXPECT_FALSE(EditOf(kEthernet2, NetworkPage::kIpAddress)->isEnabled());
    Click(kEthernet2, NetworkPage::kStatic);
    EXPECT_TRUE(EditOf(kEthernet2, NetworkPage::kIpAddress)->isEnabled());
    EXPECT_EQ(EditOf(kEthernet2, NetworkPage::kIpAddress)->text(), "10.1.0.5");

    // Static to DHCP: the mode is written, the addresses stay.
    Type(kEthernet2, NetworkPage::kIpAddress, "10.1.0.99");
    Click(kEthernet2, NetworkPage::kDhcp);
    Save(kEthernet2);
    EXPECT_EQ(WrittenKeys(), Strings{"network/nic1_network_type=dhcp"});
    EXPECT_EQ(sleeps, (std::vector<int>{2, 2}));
}

TEST_F(EditorTest, UndecidedModeKeepsTheStoredType)
{
    const std::string file = Replace(kDeviceFile, "nic0_network_type=dhcp", "nic0_network_type=DHCP");
    Open(file);
    Select(kEthernet1);
    EXPECT_FALSE(Control<QAbstractButton>(kEthernet1, NetworkPage::kDhcp)->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic)->isChecked());
    EXPECT_TRUE(EditOf(kEthernet1, NetworkPage::kNetmask)->isEnabled());

    Type(kEthernet1, NetworkPage::kNetmask, "255.255.255.128");
    Save(kEthernet1);
    EXPECT_EQ(WrittenKeys(), Strings{"network/nic0_netmask=255.255.255.128"});
    EXPECT_NE(FileText().find("nic0_network_type=DHCP\r\n"), std::string::npos);

    // Once the operator chooses, the choice is written.
    Click(kEthernet1, NetworkPage::kStatic);
    writes.clear();
    initialText = FileText();
    Save(kEthernet1);
    EXPECT_EQ(WrittenKeys(), Strings{"network/nic0_network_type=static"});
}

TEST_F(EditorTest, ManagedCheckBox)
{
    struct Case {
        const char* stored; // nullptr: no line at all
        bool shownChecked;
        bool click;
        Strings written;
    };
    const Case cases[] = {
        {"0", false, false, {}},                               // written, but already "0"
        {"yes", true, false, {"network/managed_nic0=1"}},       // stored text becomes 1
        {"1", true, true, {"network/managed_nic0=0"}},
        {"", true, false, {}},                                 // no value: not written untouched
        {"", true, true, {"network/managed_nic0=0"}},           // but a click is not lost
        {nullptr, true, true, {"network/managed_nic0=0"}},
        {nullptr, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        std::string file = c.stored ? Replace(kDeviceFile, "managed_nic0=1", std::string("managed_nic0=") + c.stored)
                                    : Replace(kDeviceFile, "managed_nic0=1\r\n", "");
        Open(file);
        Select(kEthernet1);
        EXPECT_EQ(Control<QAbstractButton>(kEthernet1, NetworkPage::kEnable)->isChecked(), c.shownChecked);
        if (c.click)
            Click(kEthernet1, NetworkPage::kEnable);
        EXPECT_TRUE(EditOf(kEthernet1, NetworkPage::kIpAddress)->isEnabled() == false) << "the check box changes no other control";
        Save(kEthernet1);
        EXPECT_EQ(WrittenKeys(), c.written);
    }
}

TEST_F(EditorTest, FailedWriteShowsThreeBoxesAndStopsTheSave)
{
    Type(kGeneral, General::kSeries, "U-2");
    Click(kEthernet1, NetworkPage::kStatic);
    Type(kEthernet1, NetworkPage::kIpAddress, "abc");
    Type(kEthernet1, NetworkPage::kGateway, "192.168.1.254");
    Type(kOthers, Others::kProgram0, "\\app\\c.exe");
    failWrite = 3; // uuid, type, ip address, then the gateway fails

    Save(kGeneral);
    EXPECT_EQ(MessageTexts(), (Strings{"Save ERROR", "更改N_NETWORK_GATEWAY_0错误", "Ethernet_1 error"}));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].caption, "ERROR");
    EXPECT_EQ(messages[0].owner, nullptr);
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
    EXPECT_EQ(messages[1].owner, Page(kEthernet1).Window());
    EXPECT_EQ(messages[1].caption, "Velora Properties") << "the sheet's caption";
    EXPECT_EQ(messages[1].icon, MessageIcon::Error);
    EXPECT_EQ(messages[2].owner, sheet->Window());
    EXPECT_EQ(messages[2].icon, MessageIcon::Error);

    const std::string text = FileText();
    EXPECT_NE(text.find("uuid=U-2"), std::string::npos) << "written before the failure";
    EXPECT_NE(text.find("nic0_ip_address=abc"), std::string::npos);
    EXPECT_NE(text.find("nic0_gateway=192.168.1.1\r\n"), std::string::npos) << "the failed write left the file whole";
    EXPECT_NE(text.find("program0=\\app\\a.exe"), std::string::npos) << "pages after the failing one are not saved";
    EXPECT_TRUE(SheetOpen());

    // The next press retries what failed and goes on.
    failWrite = -1;
    messages.clear();
    Save(kGeneral);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(FileText().find("nic0_gateway=192.168.1.254"), std::string::npos);
    EXPECT_NE(FileText().find("program0=\\app\\c.exe"), std::string::npos);
}

TEST_F(EditorTest, GeneralFailureStopsBeforeTheNetwork)
{
    Type(kGeneral, General::kToken, "T-9");
    Click(kEthernet2, NetworkPage::kDhcp);
    failWrite = 0;
    Save(kEthernet2);
    EXPECT_EQ(MessageTexts(), (Strings{"Save ERROR", "General error"}));
    EXPECT_EQ(FileText(), kDeviceFile);
    EXPECT_EQ(writes.size(), 1u) << "nothing after the failing page";
}

TEST_F(EditorTest, FailedProgramWriteIsRetried)
{
    Type(kOthers, Others::kProgram1, "\\app\\b.exe");
    failWrite = 0;
    Save(kOthers);
    EXPECT_EQ(MessageTexts(), (Strings{"Save ERROR", "更改START_UP_PROGRAM1错误", "Others error"}));
    EXPECT_EQ(messages[1].owner, Page(kOthers).Window());

    failWrite = -1;
    messages.clear();
    Save(kOthers);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(FileText().find("program1=\\app\\b.exe\r\n"), std::string::npos);
}

TEST_F(EditorTest, MissingFileOpensEmptyAndReportsOpenError)
{
    // Gone after the sheet read it: the writer's box says why, and what to do.
    std::remove(folder.Path().c_str());
    Type(kGeneral, General::kAddress, "10.0.0.9");
    Save(kGeneral);
    EXPECT_EQ(MessageTexts(), (Strings{"Open ERROR", "General error"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].informative, "No such file or directory: " + folder.Path() +
                                           "\nCheck the path given with --file: the editor never creates the file.")
        << "the box says why";
    EXPECT_EQ(messages[1].informative, "") << "the sheet's box stays as it was";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.Path()))) << "no file is created";
}

// A file that cannot be read is named at once, with why; nothing can be
// edited or saved until it is read. An empty file is read as any other.
struct UnreadCase {
    std::string name;
    std::function<void(const std::string& path)> make; // the file at path, before the sheet opens
    bool asAnotherUser;                                  // opened by a user who may not read the file
    int error;                                           // the notice's reason; 0: no notice
};

class Unread : public EditorTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(Unread, TheNoticeNamesTheFileAndWhyAndNothingCanBeEdited)
{
    const UnreadCase& row = GetParam();
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        const std::unique_ptr<QTranslator> translation =
            chinese ? InstallTranslation(QLocale(QStringLiteral("zh_CN"))) : nullptr;
        ASSERT_EQ(translation != nullptr, chinese);
        Open(std::nullopt);
        row.make(folder.Path());
        // Root reads every file: the sheet opens as nobody for this one.
        const bool drop = row.asAnotherUser && ::geteuid() == 0;
        if (row.asAnotherUser && !drop) {
            ASSERT_EQ(::chmod(folder.Path().c_str(), 0), 0);
        }
        if (drop) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        OpenAsItIs();
        if (drop) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        auto* notice = sheet->Window()->findChild<QLabel*>(QStringLiteral("unreadableNotice"));
        const bool read = row.error == 0;
        ASSERT_EQ(notice != nullptr, !read);
        if (!read) {
            // The reason in the system's words, as the writer's boxes give it.
            const std::string reason = ErrnoReason(row.error);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_EQ(notice->text().toStdString(), chinese ? "无法读取 " + folder.Path() + "：" + reason + "。"
                                                            : folder.Path() + " cannot be read: " + reason + ".")
                << "no group is named for a file that is not the packaged one";
            EXPECT_EQ(notice->accessibleName(), notice->text());
        }
        for (Tab tab : {kGeneral, kEthernet1, kEthernet2, kOthers}) {
            Select(tab);
            for (const auto& [id, control] : Page(tab).Controls())
                EXPECT_EQ(control->isEnabled(), read || id == DataPage::kCancel) << "control " << id << " on tab " << tab;
        }
        EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text(), "");
        QTest::keyClick(Control(kGeneral, General::kAddress), Qt::Key_Return);
        QTest::keyClick(Control(kGeneral, General::kAddress), Qt::Key_S, Qt::AltModifier);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(writes.empty());
        if (drop || row.asAnotherUser)
            ::chmod(folder.Path().c_str(), 0644);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unread,
    ::testing::Values(
        UnreadCase{"Missing", [](const std::string&) {}, false, ENOENT},
        UnreadCase{"AFolder", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, false, EISDIR},
        UnreadCase{"NotThisUsersToRead", [](const std::string& path) { WriteBytes(path, kDeviceFile); }, true, EACCES},
        UnreadCase{"EmptyIsReadAsAnyOther", [](const std::string& path) { WriteBytes(path, ""); }, false, 0}),
    CaseName());

TEST_F(EditorTest, MissingFileAndNothingToWriteShowsNothing)
{
    Open(std::nullopt);
    Save(kGeneral);
    EXPECT_TRUE(messages.empty()) << "a box for a save that had nothing to write";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.Path()))) << "no file is created";
}

TEST_F(EditorTest, ChangedBackAfterASaveIsSavedAgain)
{
    Type(kGeneral, General::kAddress, "10.0.0.2");
    Save(kGeneral);
    Type(kGeneral, General::kAddress, "10.0.0.1");
    Save(kGeneral);
    EXPECT_EQ(FileText(), kDeviceFile);
    EXPECT_EQ(WrittenKeys(), (Strings{"server/address=10.0.0.2", "server/address=10.0.0.1"}));

    // The same on a network page and with the Others page.
    Type(kEthernet2, NetworkPage::kDns, "8.8.8.8");
    Type(kOthers, Others::kProgram0, "\\x.exe");
    Save(kGeneral);
    Type(kEthernet2, NetworkPage::kDns, "10.1.0.2");
    Type(kOthers, Others::kProgram0, "\\app\\a.exe");
    Save(kGeneral);
    EXPECT_EQ(FileText(), kDeviceFile);
}

TEST_F(EditorTest, BrowseFillsTheFieldOrChangesNothing)
{
    fileAnswers = {std::nullopt, QStringLiteral("/opt/velora/bin/monitor")};
    Click(kOthers, Others::kBrowse1);
    EXPECT_EQ(EditOf(kOthers, Others::kProgram1)->text(), "");
    Save(kOthers);
    EXPECT_TRUE(writes.empty());

    Click(kOthers, Others::kBrowse1);
    EXPECT_EQ(EditOf(kOthers, Others::kProgram1)->text(), "/opt/velora/bin/monitor");
    Save(kOthers);
    EXPECT_EQ(WrittenKeys(), Strings{"start_up/program1=/opt/velora/bin/monitor"});
}

TEST_F(EditorTest, LevelList)
{
    Select(kOthers);
    auto* combo = Control<QComboBox>(kOthers, Others::kLevel);
    ASSERT_EQ(combo->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(combo->itemText(i), QString::number(i + 1));
    EXPECT_EQ(combo->currentText(), "3");

    // Typing into the field is no choice; picking an item is.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "9");
    Save(kOthers);
    EXPECT_TRUE(writes.empty());
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentText(), "2");
    Save(kOthers);
    EXPECT_EQ(WrittenKeys(), Strings{"log_level/level=2"});

    for (const char* stored : {"7", "", " 3 "}) {
        Open(Replace(kDeviceFile, "level=3", std::string("level=") + stored));
        Select(kOthers);
        EXPECT_EQ(Control<QComboBox>(kOthers, Others::kLevel)->currentIndex(), std::string(stored) == " 3 " ? 2 : -1) << stored;
        Save(kOthers);
        EXPECT_TRUE(writes.empty()) << stored;
    }
}

// The controls' names are checked in KeyboardTest's table.
TEST_F(EditorTest, KeyboardChangesTabsAndPressesTheFocusedButton)
{
    QTest::keyClick(EditOf(kGeneral, General::kAddress), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ShownTab(), kEthernet1);
    QTest::keyClick(sheet->Tabs()->currentWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ShownTab(), kGeneral);

    // Tab order follows the template: from the stop before Save (the last
    // field) to Save; Space presses the focused button.
    Type(kGeneral, General::kToken, "T-3");
    const std::vector<int> stops = TemplateTabStops(kGeneral);
    const auto save = std::find(stops.begin(), stops.end(), int(DataPage::kSave));
    ASSERT_TRUE(save != stops.begin() && save != stops.end());
    QWidget* last = Control(kGeneral, *(save - 1));
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control(kGeneral, DataPage::kSave));
    QTest::keyClick(Control(kGeneral, DataPage::kSave), Qt::Key_Space);
    EXPECT_EQ(WrittenKeys(), Strings{"server/token=T-3"});
}

TEST_F(EditorTest, TextIsUtf8AndForeignBytesSurvive)
{
    Open(Replace(Replace(kDeviceFile, "token=T-1", "token=\xE9t\xE9"), "uuid=U-1", "uuid=caf\xC3\xA9"));
    EXPECT_EQ(EditOf(kGeneral, General::kToken)->text(), QString::fromLatin1("\xE9t\xE9")) << "one byte a character";
    EXPECT_EQ(EditOf(kGeneral, General::kSeries)->text(), QString::fromUtf8("café"));
    Type(kGeneral, General::kAddress, QString::fromUtf8("hôte"));
    Save(kGeneral);
    EXPECT_EQ(WrittenKeys(), Strings{"server/address=h\xC3\xB4te"});
    EXPECT_NE(FileText().find("token=\xE9t\xE9\r\n"), std::string::npos);
}

} // namespace

namespace {

QLabel* HintMarkOf(QWidget* page, int id)
{
    return page->findChild<QLabel*>(QStringLiteral("hint%1").arg(id));
}

} // namespace

// A mistyped address gets a warning mark that says what is expected; the
// text is saved exactly as typed all the same.
TEST_F(EditorTest, HintsMarkMistypedAddressesButSaveWhatWasTyped)
{
    struct Case {
        Tab tab;
        int id;
        const char* text;
        bool hinted;
    };
    const Case cases[] = {
        {kEthernet2, NetworkPage::kIpAddress, "192.168.1.300", true}, {kEthernet2, NetworkPage::kIpAddress, "10.1.0.6", false},
        {kEthernet2, NetworkPage::kNetmask, "255.0.255.0", true},   {kEthernet2, NetworkPage::kNetmask, "255.255.0.0", false},
        {kEthernet2, NetworkPage::kGateway, "", false},             {kGeneral, General::kPort, "80a", true},
        {kGeneral, General::kPort, "8081", false},           {kGeneral, General::kAddress, "host name", true},
        {kGeneral, General::kAddress, "hub.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
        Type(c.tab, c.id, QString::fromLatin1(c.text));
        QLabel* mark = HintMarkOf(Page(c.tab).Window(), c.id);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->isVisible(), c.hinted);
        EXPECT_EQ(mark->toolTip().startsWith("Expected "), c.hinted);
        EXPECT_EQ(EditOf(c.tab, c.id)->accessibleDescription(), mark->toolTip()) << "a screen reader hears it too";
    }
    Type(kEthernet2, NetworkPage::kIpAddress, "192.168.1.300");
    Save(kEthernet2);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(FileText().find("nic1_ip_address=192.168.1.300\r\n"), std::string::npos) << "saved as typed";
    EXPECT_NE(FileText().find("port=8081\r\n"), std::string::npos);

    // A disabled field shows no hint: DHCP on interface 0, whose addresses are kept.
    Select(kEthernet1);
    Click(kEthernet1, NetworkPage::kStatic);
    Type(kEthernet1, NetworkPage::kIpAddress, "1.2.3");
    EXPECT_TRUE(HintMarkOf(Page(kEthernet1).Window(), NetworkPage::kIpAddress)->isVisible());
    Click(kEthernet1, NetworkPage::kDhcp);
    EXPECT_FALSE(HintMarkOf(Page(kEthernet1).Window(), NetworkPage::kIpAddress)->isVisible());
}

namespace {

// Keys pressed where the keyboard is, from the sheet as it opens (on the
// address field, its text selected).
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct KeysCase {
    std::string name;
    std::vector<Key> keys;
    std::deque<bool> answers; // to the questions expected, in turn: true discards
    Strings written;          // WrittenKeys()
    bool open;
    bool savedShown;
    std::string address; // the address field's text at the end
    bool chinese = false;
};

class Keys : public EditorTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(Keys, DoWhatAKeyboardUserExpects)
{
    const KeysCase& row = GetParam();
    const std::unique_ptr<QTranslator> chinese =
        row.chinese ? InstallTranslation(QLocale(QStringLiteral("zh_CN"))) : nullptr;
    ASSERT_EQ(chinese != nullptr, row.chinese);
    Open(kDeviceFile);
    ASSERT_EQ(QApplication::focusWidget(), EditOf(kGeneral, General::kAddress));
    answers = row.answers;
    const auto noButtonDown = [this] {
        const QList<QAbstractButton*> buttons = sheet->Window()->findChildren<QAbstractButton*>();
        return std::none_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) { return b->isDown(); });
    };
    for (const Key& key : row.keys) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key.key, key.modifiers);
        // A mnemonic presses its button as a click does, shown down first.
        ASSERT_TRUE(QTest::qWaitFor(noButtonDown));
    }
    EXPECT_TRUE(answers.empty()) << "a question that was not asked";
    EXPECT_EQ(questions.size(), row.answers.size());
    EXPECT_EQ(WrittenKeys(), row.written);
    EXPECT_EQ(SheetOpen(), row.open);
    auto* saved = sheet->Window()->findChild<QLabel*>(QStringLiteral("savedLine"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->isVisibleTo(sheet->Window()), row.savedShown);
    EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text().toStdString(), row.address);
}

const Key kEnd{Qt::Key_End}, kNine{Qt::Key_9}, kEnter{Qt::Key_Return}, kEscape{Qt::Key_Escape},
    kAltS{Qt::Key_S, Qt::AltModifier}, kAltC{Qt::Key_C, Qt::AltModifier},
    kBacktab{Qt::Key_Backtab, Qt::ShiftModifier};
const Strings kNothing{};
const Strings kAddress19{"server/address=10.0.0.19"};

INSTANTIATE_TEST_SUITE_P(
    Editor, Keys,
    ::testing::Values(
        KeysCase{"AltSSavesAndTypesNoS", {kEnd, kNine, kAltS}, {}, kAddress19, true, true, "10.0.0.19"},
        KeysCase{"AltSSavesInChinese", {kEnd, kNine, kAltS}, {}, kAddress19, true, true, "10.0.0.19", true},
        KeysCase{"AltWithALetterNoButtonAnswersTypesNothing",
                 {kEnd, {Qt::Key_X, Qt::AltModifier}, {Qt::Key_X, Qt::AltModifier | Qt::KeypadModifier}, kEscape},
                 {}, kNothing, false, false, "10.0.0.1"},
        // AltGr's characters come without the Alt modifier.
        KeysCase{"AltGrCharactersType", {kEnd, {Qt::Key_At}, {Qt::Key_Bar}, kEnter}, {},
                 {"server/address=10.0.0.1@|"}, true, true, "10.0.0.1@|"},
        KeysCase{"EnterInAFieldSaves", {kEnd, kNine, kEnter}, {}, kAddress19, true, true, "10.0.0.19"},
        KeysCase{"EnterOnTheKeypadSaves", {kEnd, kNine, {Qt::Key_Enter, Qt::KeypadModifier}}, {}, kAddress19, true,
                 true, "10.0.0.19"},
        KeysCase{"EnterOnAnotherPageSavesFromThere",
                 {{Qt::Key_Tab, Qt::ControlModifier}, {Qt::Key_Tab, Qt::ControlModifier}, kEnter}, {}, kNothing,
                 true, true, "10.0.0.1"},
        // Shift+Tab from the first field: the tabs, then the page's last stop, Cancel.
        KeysCase{"EnterOnTheFocusedCancelPressesCancel", {kBacktab, kBacktab, kEnter}, {}, kNothing, false, false,
                 "10.0.0.1"},
        KeysCase{"ANewEditClearsTheSavedLine", {kEnd, kNine, kEnter, {Qt::Key_8}}, {}, kAddress19, true, false,
                 "10.0.0.198"},
        KeysCase{"AnotherSaveShowsItAgain", {kEnd, kNine, kEnter, {Qt::Key_8}, {Qt::Key_Backspace}, kEnter}, {},
                 kAddress19, true, true, "10.0.0.19"},
        KeysCase{"EscapeWithoutEditsEndsAtOnce", {kEscape}, {}, kNothing, false, false, "10.0.0.1"},
        KeysCase{"EscapeAfterASaveEndsAtOnce", {kEnd, kNine, kEnter, kEscape}, {}, kAddress19, false, true,
                 "10.0.0.19"},
        KeysCase{"AnEditTypedBackIsNoChange", {kEnd, kNine, {Qt::Key_Backspace}, kEscape}, {}, kNothing, false, false,
                 "10.0.0.1"},
        KeysCase{"EscapeWithAnEditAsksAndDiscards", {kEnd, kNine, kEscape}, {true}, kNothing, false, false,
                 "10.0.0.19"},
        KeysCase{"EscapeWithAnEditAsksAndKeepsEditing", {kEnd, kNine, kEscape, kEnter}, {false}, kAddress19, true,
                 true, "10.0.0.19"},
        KeysCase{"AltCWithAnEditAsksOnce", {kEnd, kNine, kAltC}, {true}, kNothing, false, false, "10.0.0.19"}),
    CaseName());

} // namespace
