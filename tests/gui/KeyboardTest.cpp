// The sheet by keyboard alone and as a screen reader sees it: roles and
// names of every control, the Tab order of every page, arrows between the
// radio buttons, and where the focus is when the sheet opens.

#include "EditorFixture.h"

#include <QAccessible>
#include <QTabBar>

#include <cstring>

namespace {

using Names = std::vector<std::string>;

// A control as FocusName names it.
std::string Id(int id)
{
    return std::to_string(id);
}

class KeyboardTest : public EditorTest {
protected:
    // Who has the keyboard, as the test names it: a control of the tab's
    // page as Id names it, "tabs", or the class of whatever else has it.
    std::string FocusName(Tab tab)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return "nothing";
        if (focus == sheet->Tabs()->tabBar())
            return "tabs";
        QWidget* page = Page(tab).Window();
        for (QWidget* w = focus; page && page->isAncestorOf(focus) && w != page; w = w->parentWidget()) {
            // The framework names each control "control" and its id.
            bool number = false;
            const int id = w->objectName().mid(int(std::strlen("control"))).toInt(&number);
            if (w->objectName().startsWith(QLatin1String("control")) && number && Page(tab).GetDlgItem(id) == w)
                return Id(id);
        }
        return focus->metaObject()->className();
    }

    // Presses Tab (or Shift+Tab) from the tab bar round to it again.
    Names TabRound(Tab tab, bool forward)
    {
        sheet->Tabs()->tabBar()->setFocus(Qt::OtherFocusReason);
        Names visited;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            const std::string name = FocusName(tab);
            if (name == "tabs")
                return visited;
            visited.push_back(name);
        }
        visited.push_back("(no way back to the tabs)");
        return visited;
    }
};

Names Reversed(Names names)
{
    std::reverse(names.begin(), names.end());
    return names;
}

QAccessibleInterface* Accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

TEST_F(KeyboardTest, TabVisitsEveryTabStopInTemplateOrderWhicheverRadioIsChecked)
{
    const Names addresses{Id(NetworkPage::kIpAddress), Id(NetworkPage::kNetmask), Id(NetworkPage::kGateway), Id(NetworkPage::kDns)};
    struct Case {
        const char* type; // nic0_network_type as stored
        bool editsEnabled;
    };
    for (const Case& c : {Case{"dhcp", false}, Case{"static", true}, Case{"", true}}) {
        SCOPED_TRACE(std::string("network type \"") + c.type + "\"");
        Open(Replace(kDeviceFile, "nic0_network_type=dhcp", std::string("nic0_network_type=") + c.type));
        Select(kEthernet1);
        Names expected{Id(NetworkPage::kDhcp), Id(NetworkPage::kStatic), Id(NetworkPage::kEnable)};
        if (c.editsEnabled)
            expected.insert(expected.end(), addresses.begin(), addresses.end());
        expected.insert(expected.end(), {Id(DataPage::kSave), Id(DataPage::kCancel)});
        EXPECT_EQ(TabRound(kEthernet1, true), expected);
        EXPECT_EQ(TabRound(kEthernet1, false), Reversed(expected)) << "Shift+Tab goes back the same way";
    }
    // General and Others: each enabled stop, as the template orders them.
    for (Tab tab : {kGeneral, kOthers}) {
        SCOPED_TRACE(tab);
        Select(tab);
        Names expected;
        for (int id : TemplateTabStops(tab))
            expected.push_back(Id(id));
        EXPECT_EQ(TabRound(tab, true), expected);
    }
}

TEST_F(KeyboardTest, ArrowsMoveBetweenTheRadioButtonsAndChoose)
{
    Select(kEthernet1); // stored as DHCP
    auto* dhcp = Control<QAbstractButton>(kEthernet1, NetworkPage::kDhcp);
    auto* fixed = Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic);
    dhcp->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dhcp, Qt::Key_Down);
    EXPECT_TRUE(fixed->hasFocus());
    EXPECT_TRUE(fixed->isChecked());
    EXPECT_FALSE(dhcp->isChecked());
    EXPECT_TRUE(EditOf(kEthernet1, NetworkPage::kIpAddress)->isEnabled()) << "choosing Static by arrow enables the addresses";
    QTest::keyClick(fixed, Qt::Key_Up);
    EXPECT_TRUE(dhcp->isChecked());
    EXPECT_FALSE(EditOf(kEthernet1, NetworkPage::kIpAddress)->isEnabled());
    Save(kEthernet1);
    EXPECT_TRUE(WrittenKeys().empty()) << "back to DHCP, as stored";

    // Space on the focused Static button chooses it.
    fixed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fixed, Qt::Key_Space);
    EXPECT_TRUE(fixed->isChecked());
    Save(kEthernet1);
    EXPECT_EQ(WrittenKeys(), Names{"network/nic0_network_type=static"});
}

TEST_F(KeyboardTest, TheSheetOpensWithTheKeyboardOnTheFirstField)
{
    EXPECT_EQ(FocusName(kGeneral), Id(General::kAddress));
}

TEST_F(KeyboardTest, EveryControlHasItsRoleAndTheNameOfItsLabel)
{
    struct Expected {
        Tab tab;
        int id;
        QAccessible::Role role;
        const char* name;
    };
    const Expected controls[] = {
        {kGeneral, General::kAddress, QAccessible::EditableText, "IP / domain_name"},
        {kGeneral, General::kPort, QAccessible::EditableText, "Port"},
        {kGeneral, General::kSeries, QAccessible::EditableText, "Series"},
        {kGeneral, General::kToken, QAccessible::EditableText, "Token"},
        {kGeneral, DataPage::kSave, QAccessible::Button, "Save"},
        {kGeneral, DataPage::kCancel, QAccessible::Button, "Cancel"},
        {kEthernet1, NetworkPage::kDhcp, QAccessible::RadioButton, "Obtain an IP address automatically (DHCP)"},
        {kEthernet1, NetworkPage::kStatic, QAccessible::RadioButton, "Use the following IP address (Static)"},
        {kEthernet1, NetworkPage::kEnable, QAccessible::CheckBox, "Enable following configuration"},
        {kEthernet1, NetworkPage::kIpAddress, QAccessible::EditableText, "IP address"},
        {kEthernet1, NetworkPage::kNetmask, QAccessible::EditableText, "Subnet mask"},
        {kEthernet1, NetworkPage::kGateway, QAccessible::EditableText, "Default Gateway"},
        {kEthernet1, NetworkPage::kDns, QAccessible::EditableText, "DNS server"},
        {kEthernet2, NetworkPage::kStatic, QAccessible::RadioButton, "Use the following IP address (Static)"},
        {kEthernet2, NetworkPage::kDns, QAccessible::EditableText, "DNS server"},
        {kOthers, Others::kProgram0, QAccessible::EditableText, "Program0"},
        {kOthers, Others::kProgram1, QAccessible::EditableText, "Program1"},
        {kOthers, Others::kProgram2, QAccessible::EditableText, "Program2"},
        {kOthers, Others::kLevel, QAccessible::ComboBox, "Level"},
        {kOthers, Others::kBrowse0, QAccessible::Button, "Browse Program0"},
        {kOthers, Others::kBrowse1, QAccessible::Button, "Browse Program1"},
        {kOthers, Others::kBrowse2, QAccessible::Button, "Browse Program2"},
    };
    for (const Expected& e : controls) {
        SCOPED_TRACE("tab " + std::string(e.tab) + " control " + std::to_string(e.id));
        Select(e.tab);
        QAccessibleInterface* control = Accessible(Control(e.tab, e.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), e.role);
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), e.name);
    }

    // The list is named by its label whatever it holds, and so is its field.
    auto* level = Control<QComboBox>(kOthers, Others::kLevel);
    EXPECT_EQ(level->currentText(), "3");
    EXPECT_EQ(Accessible(level->lineEdit())->text(QAccessible::Name).toStdString(), "Level");
    // Each field's label points at it, for the keyboard too.
    for (QLabel* label : Page(kEthernet1).Window()->findChildren<QLabel*>()) {
        if (label->text() == "Subnet mask:") {
            EXPECT_EQ(label->buddy(), EditOf(kEthernet1, NetworkPage::kNetmask));
        }
    }
}

} // namespace

namespace {

// Every way of changing tabs puts the keyboard on the new page: on the
// control last focused there, or on its first tab stop; the arrow keys on
// the focused tab bar leave it there.
TEST_F(KeyboardTest, ChangingTabsPutsTheKeyboardOnThePage)
{
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Tab tab;
        std::string focus;
    };
    // From General through every interface's tab to Others and back.
    const Tab lastInterface = InterfaceTab(kInterfaceCount - 1);
    std::vector<Step> steps{{Qt::Key_Tab, Qt::ControlModifier, InterfaceTab(0), Id(NetworkPage::kDhcp)}};
    for (int nic = 1; nic < kInterfaceCount; ++nic)
        steps.push_back({Qt::Key_PageDown, Qt::ControlModifier, InterfaceTab(nic), Id(NetworkPage::kDhcp)});
    steps.push_back({Qt::Key_PageDown, Qt::ControlModifier, kOthers, Id(Others::kProgram0)});
    steps.push_back({Qt::Key_Tab, Qt::NoModifier, kOthers, Id(Others::kProgram1)});
    steps.push_back({Qt::Key_PageUp, Qt::ControlModifier, lastInterface, Id(NetworkPage::kDhcp)});
    for (int nic = kInterfaceCount - 2; nic >= 0; --nic)
        steps.push_back({Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, InterfaceTab(nic), Id(NetworkPage::kDhcp)});
    steps.push_back({Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, kGeneral, Id(General::kAddress)});
    steps.push_back({Qt::Key_PageUp, Qt::ControlModifier, kHelp, "QLabel"});                 // Help's text
    steps.push_back({Qt::Key_PageUp, Qt::ControlModifier, kOthers, Id(Others::kProgram1)}); // where it was on Others
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(ShownTab(), step.tab);
        EXPECT_EQ(FocusName(step.tab), step.focus);
    }

    // A click on a tab takes the keyboard along.
    QTabBar* bar = sheet->Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(TabIndex(*sheet, lastInterface)).center());
    EXPECT_EQ(FocusName(lastInterface), Id(NetworkPage::kDhcp));
    // The arrow keys on the focused tab bar leave the keyboard there.
    bar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(ShownTab(), kOthers);
    EXPECT_EQ(FocusName(kOthers), "tabs");
}

} // namespace
