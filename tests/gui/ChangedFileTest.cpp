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
        Type(kGeneral, 1003, "typed.example"); // the operator's own change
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
        EXPECT_EQ(EditOf(kGeneral, 1003)->text(), "typed.example") << "the operator's text stays";
        EXPECT_EQ(EditOf(kGeneral, 1004)->text(), "9000");
        EXPECT_EQ(EditOf(kEthernet1, 1006)->text(), "1.1.1.1");
        EXPECT_TRUE(Control<QAbstractButton>(kEthernet1, 1001)->isChecked()) << "the mode follows the file";
        EXPECT_TRUE(EditOf(kEthernet1, 1003)->isEnabled());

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
    Click(kEthernet1, 1001); // Static, by the operator
    Click(kEthernet2, 1002); // managed_nic1 0 -> 1
    std::string theirs = Replace(kDeviceFile, "managed_nic1=0", "managed_nic1=0\r\n; touched");
    theirs = Replace(theirs, "program0=\\app\\a.exe", "program0=\\app\\new.exe");
    theirs = Replace(theirs, "level=3", "level=1");
    ChangeElsewhere(theirs, false);
    ASSERT_TRUE(NoticeShown());
    Press("reloadButton");
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet1, 1001)->isChecked());
    EXPECT_TRUE(Control<QAbstractButton>(kEthernet2, 1002)->isChecked());
    Select(kOthers); // first shown after the reload: the new values
    EXPECT_EQ(EditOf(kOthers, 1003)->text(), "\\app\\new.exe");
    EXPECT_EQ(Control<QComboBox>(kOthers, 1015)->currentText(), "1");

    writes.clear();
    initialText = theirs;
    Save(kOthers);
    EXPECT_EQ(WrittenKeys(), (Strings{"network/nic0_network_type=static", "network/managed_nic1=1"}));
}

TEST_F(ChangedFileTest, DismissKeepsWhatIsShownAndSaveBehavesAsBefore)
{
    Type(kGeneral, 1006, "T-2");
    const std::string theirs = Replace(kDeviceFile, "port=8080", "port=9000");
    ChangeElsewhere(theirs, true);
    ASSERT_TRUE(NoticeShown());
    Press("dismissButton");
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(EditOf(kGeneral, 1004)->text(), "8080") << "nothing shown changes";

    writes.clear();
    initialText = theirs;
    Save(kGeneral);
    EXPECT_EQ(WrittenKeys(), Strings{"server/token=T-2"});
    EXPECT_NE(FileText().find("port=9000"), std::string::npos) << "their port stays: the field was not edited";
    EXPECT_FALSE(NoticeShown(300)) << "a dismissed change is not announced again";
}

TEST_F(ChangedFileTest, TheSheetsOwnSavesRaiseNoNotice)
{
    Type(kGeneral, 1004, "9191");
    Click(kEthernet2, 1000);
    Save(kGeneral);
    ASSERT_FALSE(writes.empty());
    EXPECT_FALSE(NoticeShown(500));
}

} // namespace
