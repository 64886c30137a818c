#pragma once

#include "ConfigApp.h"
#include "OptionsFile.h"
#include "PlatformServices.h"
#include "SaveInvariant.h"
#include "SettingsBlocks.h"
#include "TestSupport.h"
#include "VProperties.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

// A device file with every key the pages save.
inline const std::string kDeviceFile =
    "; device options\r\n"
    "[server]\r\nuuid=U-1\r\ntoken=T-1\r\naddress=10.0.0.1\r\nport=8080\r\n\r\n"
    "[network]\r\nmanaged_nic0=1\r\nmanaged_nic1=0\r\n"
    "nic0_network_type=dhcp\r\nnic0_ip_address=192.168.1.10\r\nnic0_netmask=255.255.255.0\r\n"
    "nic0_gateway=192.168.1.1\r\nnic0_dns=192.168.1.2\r\n"
    "nic1_network_type=static\r\nnic1_ip_address=10.1.0.5\r\nnic1_netmask=255.0.0.0\r\n"
    "nic1_gateway=10.1.0.1\r\nnic1_dns=10.1.0.2\r\n\r\n"
    "[start_up]\r\nprogram0=\\app\\a.exe\r\nprogram1=\r\nprogram2=\r\n\r\n"
    "[db_limite]\r\nnum=5\r\n[zlib]\r\nenable=1\r\n[log_level]\r\nlevel=3\r\n";

struct ShownMessage {
    std::string text;
    std::string caption;
    QWidget* owner;
    MessageIcon icon;
    std::string informative;
};

// A tab, by its caption in the sheet's template (untranslated): tests name
// a tab by what it is, not by where it stands in the row.
using Tab = std::string_view;
inline constexpr Tab kGeneral = "General", kEthernet1 = "Ethernet_1", kEthernet2 = "Ethernet_2", kOthers = "Others",
                     kHelp = "Help";

// The tab of network interface nic, 0 .. kInterfaceCount - 1: Ethernet_1,
// Ethernet_2, and so on, after General and before Others.
inline Tab InterfaceTab(int nic)
{
    static const std::array<std::string, kInterfaceCount> captions = [] {
        std::array<std::string, kInterfaceCount> all;
        for (int n = 0; n < kInterfaceCount; ++n)
            all[size_t(n)] = "Ethernet_" + std::to_string(n + 1);
        return all;
    }();
    return captions.at(size_t(nic));
}

// The captions of the sheet's tabs in their order, in a language: General,
// one tab for each network interface (its name and number), Others, Help.
inline std::vector<std::string> TabCaptions(const std::string& general, const std::string& interface,
                                            const std::string& others, const std::string& help)
{
    std::vector<std::string> captions{general};
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        captions.push_back(interface + std::to_string(nic + 1));
    captions.push_back(others);
    captions.push_back(help);
    return captions;
}

// The ids of a data tab's tab stops, in its template's order.
inline std::vector<int> TemplateTabStops(Tab tab)
{
    for (const SheetTab& row : kSheetTabs) {
        const DialogTemplate& page = FindDialogTemplate(row.templateId);
        if (page.caption.toStdString() != tab)
            continue;
        std::vector<int> ids;
        for (const ControlTemplate& control : page.controls)
            if (control.HasStyle("WS_TABSTOP"))
                ids.push_back(control.id);
        return ids;
    }
    ADD_FAILURE() << "no data tab " << tab;
    return {};
}

// Where the tab of that caption stands in the sheet's row.
inline int TabIndex(const PropertySheet& sheet, Tab tab)
{
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        if (sheet.GetPage(i)->TemplateCaption().toStdString() == tab)
            return i;
    ADD_FAILURE() << "no tab " << tab;
    return -1;
}

// The whole editor on a temporary options.ini, with the platform's message
// boxes, file dialog and sleep replaced by recorders.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformServices services;
        services.messageBox = [this](QWidget* owner, const QString& t, const QString& caption, MessageIcon icon,
                                     const QString& informative) {
            messages.push_back({t.toStdString(), caption.toStdString(), owner, icon, informative.toStdString()});
        };
        services.openFile = [this](QWidget*) {
            std::optional<QString> answer;
            if (!fileAnswers.empty()) {
                answer = fileAnswers.front();
                fileAnswers.pop_front();
            }
            return answer;
        };
        services.sleep = [this](int ms) { sleeps.push_back(ms); };
        services.question = [this](QWidget* owner, const QString& t, const QString& caption, const QString& act,
                                   const QString& keep) {
            questions.push_back({t.toStdString(), caption.toStdString(), owner, MessageIcon::None,
                                 act.toStdString() + " / " + keep.toStdString()});
            if (answers.empty()) {
                ADD_FAILURE() << "a question nobody expected: " << t.toStdString();
                return false;
            }
            const bool discard = answers.front();
            answers.pop_front();
            return discard;
        };
        hooks.Keep(SetPlatformServices, services);
        storeHooks = BeforeRename([this](const std::string&, const OptionsFile::NewText& newText) {
            writes.push_back(newText());
            return failWrite < 0 || int(writes.size()) - 1 != failWrite;
        });
        Open(kDeviceFile);
    }

    void TearDown() override { sheet.reset(); }

    // Starts the program afresh on a file (or none).
    void Open(const std::optional<std::string>& text) { Open(text, true); }
    // The same on whatever is at the file's path now.
    void OpenAsItIs() { Open(std::nullopt, false); }

    void Open(const std::optional<std::string>& text, bool write)
    {
        sheet.reset();
        messages.clear();
        questions.clear();
        answers.clear();
        sleeps.clear();
        writes.clear();
        initialText = text.value_or("");
        if (text && write)
            WriteBytes(folder.Path(), *text);
        else if (write)
            std::remove(folder.Path().c_str());

        sheet = std::make_unique<VProperties>(QStringLiteral("Velora Properties"), nullptr, 0, folder.Path());
        sheet->SetStoreHooks(storeHooks);
        sheet->Create();
        sheet->Window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet->Window()));
    }

    // The caption of the tab shown.
    std::string ShownTab() const
    {
        return sheet->GetPage(sheet->Tabs()->currentIndex())->TemplateCaption().toStdString();
    }

    PropertyPage& Page(Tab tab) { return *sheet->GetPage(TabIndex(*sheet, tab)); }

    void Select(Tab tab)
    {
        sheet->Tabs()->setCurrentIndex(TabIndex(*sheet, tab));
        ASSERT_NE(Page(tab).Window(), nullptr);
    }

    template <class W = QWidget>
    W* Control(Tab tab, int id)
    {
        auto* widget = qobject_cast<W*>(Page(tab).GetDlgItem(id));
        EXPECT_NE(widget, nullptr) << "control " << id << " on tab " << tab;
        return widget;
    }

    QLineEdit* EditOf(Tab tab, int id) { return Control<QLineEdit>(tab, id); }

    // Replaces an edit's text by typing, as the operator does.
    void Type(Tab tab, int id, const QString& text)
    {
        Select(tab);
        QLineEdit* edit = EditOf(tab, id);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(edit, char(ch.unicode()));
            } else { // a key of another keyboard layout
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &press);
                QApplication::sendEvent(edit, &release);
            }
        }
    }

    void Click(Tab tab, int id)
    {
        Select(tab);
        QWidget* button = Control(tab, id);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    void Save(Tab tab = kGeneral) { Click(tab, DataPage::kSave); }

    bool SheetOpen() const { return sheet->Window() && sheet->Window()->isVisible(); }

    std::string FileText() const { return ReadBytes(folder.Path()); }

    static std::string Replace(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    }

    // Which "section/key" each rewrite changed, in order.
    std::vector<std::string> WrittenKeys() const
    {
        std::vector<std::string> keys;
        std::string before = initialText;
        for (const std::string& after : writes) {
            const auto was = save_invariant::AllValues(before);
            for (const auto& [name, value] : save_invariant::AllValues(after)) {
                const auto it = was.find(name);
                if (it == was.end() || it->second != value)
                    keys.push_back(name.first + "/" + name.second + "=" + value);
            }
            before = after;
        }
        return keys;
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : messages)
            texts.push_back(m.text);
        return texts;
    }

    TempFolder folder;
    std::unique_ptr<VProperties> sheet;
    std::vector<ShownMessage> messages;
    // The questions asked (informative: "act / keep") and the answers to
    // give, in turn: true discards.
    std::vector<ShownMessage> questions;
    std::deque<bool> answers;
    std::vector<int> sleeps;
    std::vector<std::string> writes;
    std::deque<std::optional<QString>> fileAnswers;
    int failWrite = -1; // the index of the rewrite to fail, if any
    StoreHooks storeHooks; // the sheet's: every rewrite recorded in writes
    std::string initialText = kDeviceFile;
    ScopedHooks hooks; // put back before the recorders go
};
