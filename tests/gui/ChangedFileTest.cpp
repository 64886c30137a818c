// options.ini changed by another program while the sheet is open: a notice
// on the sheet, Reload taking the new values into every field the operator
// left alone, Dismiss keeping what is shown; the sheet's own saves raise none.

#include "EditorFixture.h"

#include <QFrame>
#include <QPushButton>

#include <cstdio>

namespace {

using Strings = std::vector<std::string>;

class ChangedFileTest : public EditorTest {
protected:
    QFrame* Notice() { return sheet->Window()->findChild<QFrame*>(QStringLiteral("changedNotice")); }

    bool NoticeShown(int milliseconds = 3000)
    {
        return QTest::qWaitFor([this] { return Notice()->isVisible(); }, milliseconds);
    }

    void Press(const char* button)
    {
        auto* widget = sheet->Window()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Another program writes the file, in place or by a replace.
    void ChangeElsewhere(const std::string& text, bool replace)
    {
        if (replace) {
            WriteBytes(folder.Path("options.new"), text);
            ASSERT_EQ(std::rename(folder.Path("options.new").c_str(), folder.Path().c_str()), 0);
        } else {
            WriteBytes(folder.Path(), text);
        }
    }
};

TEST_F(ChangedFileTest, ReloadTakesTheNewValuesWhereTheOperatorTypedNothing)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "written in place");
        Open(kDeviceFile);
        ASSERT_FALSE(Notice()->isVisible());
        Type(kGeneral, General::kAddress, "typed.example"); // the operator's own change
        Select(kEthernet1);

        std::string theirs = Replace(kDeviceFile, "address=10.0.0.1", "address=10.9.9.9");
        theirs = Replace(theirs, "port=8080", "port=9000");
        theirs = Replace(theirs, "nic0_network_type=dhcp", "nic0_network_type=static");
        theirs = Replace(theirs, "nic0_dns=192.168.1.2", "nic0_dns=1.1.1.1");
        ChangeElsewhere(theirs, replace);
        ASSERT_TRUE(NoticeShown()) << "no notice of the other program's change";
        EXPECT_TRUE(messages.empty()) << "a notice on the sheet, not a box";

        Press("reloadButton");
        EXPECT_FALSE(Notice()->isVisible());
        EXPECT_EQ(EditOf(kGeneral, General::kAddress)->text(), "typed.example") << "the operator's text stays";
        EXPECT_EQ(EditOf(kGeneral, General::kPort)->text(), "9000");
        EXPECT_EQ(EditOf(kEthernet1, NetworkPage::kDns)->text(), "1.1.1.1");
        EXPECT_TRUE(Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic)->isChecked()) << "the mode follows the file";
        EXPECT_TRUE(EditOf(kEthernet1, NetworkPage::kIpAddress)->isEnabled());

        // The next Save writes only the operator's change into their text.
        writes.clear();
        initialText = theirs;
        Save(kGeneral);
        EXPECT_EQ(WrittenKeys(), Strings{"server/address=typed.example"});
        EXPECT_EQ(FileText(), Replace(theirs, "address=10.9.9.9", "address=typed.example"));
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(ChangedFileTest, ClickedControlsAndPagesNotYetShownKeepTheOperatorsChoice)
{
    Click(kEthernet1, NetworkPage::kStatic); // Static, by the operator
    Click(kEthernet2, NetworkPage::kEnable); // managed_nic1 0 -> 1
    std::string theirs = Replace(kDeviceFile, "managed_nic1=0", "managed_nic1=0\r\n; touched");
    theirs = Replace(theirs, "program0=\\app\\a.exe", "program0=\\app\\new.exe");
    theirs = Replace(theirs, "level=3", "level=1");
    ChangeElsewhere(theirs, false);
    ASSERT_TRUE(NoticeShown());
    Press("reloadButton");
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic)->isChecked());
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet2, NetworkPage::kEnable)->isChecked());
    Select(kOthers); // first shown after the reload: the new values
    EXPECT_EQ(EditOf(kOthers, Others::kProgram0)->text(), "\\app\\new.exe");
    EXPECT_EQ(Control<QComboBox>(kOthers, Others::kLevel)->currentText(), "1");

    writes.clear();
    initialText = theirs;
    Save(kOthers);
    EXPECT_EQ(WrittenKeys(), (Strings{"network/nic0_network_type=static", "network/managed_nic1=1"}));
}

TEST_F(ChangedFileTest, DismissKeepsWhatIsShownAndSaveBehavesAsBefore)
{
    Type(kGeneral, General::kToken, "T-2");
    const std::string theirs = Replace(kDeviceFile, "port=8080", "port=9000");
    ChangeElsewhere(theirs, true);
    ASSERT_TRUE(NoticeShown());
    Press("dismissButton");
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(EditOf(kGeneral, General::kPort)->text(), "8080") << "nothing shown changes";

    writes.clear();
    initialText = theirs;
    Save(kGeneral);
    EXPECT_EQ(WrittenKeys(), Strings{"server/token=T-2"});
    EXPECT_NE(FileText().find("port=9000"), std::string::npos) << "their port stays: the field was not edited";
    EXPECT_FALSE(NoticeShown(300)) << "a dismissed change is not announced again";
}

TEST_F(ChangedFileTest, TheSheetsOwnSavesRaiseNoNotice)
{
    Type(kGeneral, General::kPort, "9191");
    Click(kEthernet2, NetworkPage::kDhcp);
    Save(kGeneral);
    ASSERT_FALSE(writes.empty());
    EXPECT_FALSE(NoticeShown(500));
}

} // namespace

namespace {

// Another program changes a flag the operator never touched: a Save keeps
// its value, whether the notice is already shown or the change came just
// before the Save (the watcher's signal not yet delivered), and whatever
// else the operator edited.
TEST_F(ChangedFileTest, SaveKeepsAFlagAnotherProgramChanged)
{
    struct Flag {
        const char* line; // as loaded
        const char* theirs;
    };
    const Flag flags[] = {
        {"nic0_network_type=dhcp", "nic0_network_type=static"},
        {"nic1_network_type=static", "nic1_network_type=dhcp"},
        {"managed_nic0=1", "managed_nic0=0"},
        {"managed_nic1=0", "managed_nic1=1"},
    };
    enum Timing { kNoticeShown, kJustBeforeSave };
    enum Touch { kNothing, kToken, kEthernet2Dns };
    for (const Flag& flag : flags) {
        for (const Timing timing : {kNoticeShown, kJustBeforeSave}) {
            for (const Touch touch : {kNothing, kToken, kEthernet2Dns}) {
                SCOPED_TRACE(std::string(flag.theirs) + (timing == kNoticeShown ? ", notice shown" : ", just before Save") +
                             ", touched " + std::to_string(touch));
                Open(kDeviceFile);
                Select(kEthernet1);
                Select(kEthernet2); // the pages shown do not matter
                std::string expected = Replace(kDeviceFile, flag.line, flag.theirs);
                if (touch == kToken) {
                    Type(kGeneral, General::kToken, "T-2");
                    expected = Replace(expected, "token=T-1", "token=T-2");
                } else if (touch == kEthernet2Dns) {
                    Type(kEthernet2, NetworkPage::kDns, "10.1.0.3");
                    expected = Replace(expected, "nic1_dns=10.1.0.2", "nic1_dns=10.1.0.3");
                }
                ChangeElsewhere(Replace(kDeviceFile, flag.line, flag.theirs), true);
                if (timing == kNoticeShown) {
                    ASSERT_TRUE(NoticeShown());
                    Save(kGeneral);
                } else {
                    // Pressed before the event loop runs again.
                    Control<QAbstractButton>(kGeneral, DataPage::kSave)->click();
                    EXPECT_TRUE(Notice()->isVisible()) << "the change not shown yet is announced after the Save";
                }
                EXPECT_EQ(FileText(), expected);
                EXPECT_TRUE(messages.empty());
                EXPECT_TRUE(NoticeShown(0)) << "other values may be newer than shown";
            }
        }
    }
}

// A stored value that a Save would write in its own form ("yes" as 1) is so
// written only while the file still holds it; a choice the operator made is
// written once, and a later change by another program then stands too.
TEST_F(ChangedFileTest, OnlyTheOperatorsOwnChoiceOverridesAnotherProgram)
{
    const std::string yes = Replace(kDeviceFile, "managed_nic0=1", "managed_nic0=yes");
    Open(yes);
    ChangeElsewhere(Replace(yes, "managed_nic0=yes", "managed_nic0=0"), false);
    ASSERT_TRUE(NoticeShown());
    Save(kGeneral);
    EXPECT_NE(FileText().find("managed_nic0=0\r\n"), std::string::npos) << "their 0 stands, though yes would become 1";

    Open(kDeviceFile);
    Click(kEthernet1, NetworkPage::kStatic); // Static, by the operator
    Click(kEthernet2, NetworkPage::kEnable); // managed_nic1 0 -> 1
    ChangeElsewhere(Replace(Replace(kDeviceFile, "nic0_network_type=dhcp", "nic0_network_type=DHCP"),
                            "managed_nic1=0", "managed_nic1="), false);
    ASSERT_TRUE(NoticeShown());
    Save(kGeneral);
    EXPECT_NE(FileText().find("nic0_network_type=static\r\n"), std::string::npos) << "the operator's choice wins";
    EXPECT_NE(FileText().find("managed_nic1=1\r\n"), std::string::npos);

    Press("dismissButton");
    const std::string later = Replace(Replace(FileText(), "nic0_network_type=static", "nic0_network_type=dhcp"),
                                      "managed_nic1=1", "managed_nic1=0");
    ChangeElsewhere(later, true);
    ASSERT_TRUE(NoticeShown());
    Press("dismissButton");
    Type(kGeneral, General::kPort, "9000");
    Save(kGeneral);
    EXPECT_EQ(FileText(), Replace(later, "port=8080", "port=9000")) << "a choice already saved is not written again";
}

} // namespace
