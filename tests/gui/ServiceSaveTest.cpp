// The sheet saving the packaged file through the settings service, with the
// real client on a real system bus. Run by tests/service/service-test.sh
// inside its namespaces, as a member of velora-config or as another user,
// with VELORA_SERVICE_TEST_FILE naming the packaged file; skipped elsewhere.

#include "EditorFixture.h"
#include "General.h"
#include "ServiceSaver.h"

#include <QLabel>

#include <cstdlib>

namespace {

class ServiceSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* file = std::getenv("VELORA_SERVICE_TEST_FILE");
        if (!file)
            GTEST_SKIP() << "run by tests/service/service-test.sh on its system bus";
        path = file;
        PlatformServices services;
        services.messageBox = [this](QWidget* owner, const QString& t, const QString& caption, MessageIcon icon,
                                     const QString& informative) {
            messages.push_back({t.toStdString(), caption.toStdString(), owner, icon, informative.toStdString()});
        };
        services.sleep = [](int) {};
        hooks.Keep(SetPlatformServices, services);
        sheet = std::make_unique<VProperties>(QStringLiteral("Velora Properties"), nullptr, 0, path);
        sheet->SetRemoteSaver(&service);
        sheet->Create();
        sheet->Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->Window()));
    }

    void TearDown() override { sheet.reset(); }

    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(sheet->GetPage(TabIndex(*sheet, kGeneral))->GetDlgItem(id)); }

    void Type(int id, const QString& text)
    {
        QLineEdit* edit = Edit(id);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    void Save()
    {
        QWidget* button = sheet->GetPage(TabIndex(*sheet, kGeneral))->GetDlgItem(DataPage::kSave);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : messages)
            texts.push_back(m.text);
        return texts;
    }

    std::string path;
    ServiceSaver service;
    std::unique_ptr<VProperties> sheet;
    std::vector<ShownMessage> messages;
    ScopedHooks hooks;
};

TEST_F(ServiceSave, AMemberSavesThroughTheService)
{
    EXPECT_EQ(sheet->Window()->findChild<QLabel*>(QStringLiteral("unreadableNotice")), nullptr);
    EXPECT_FALSE(Edit(General::kAddress)->text().isEmpty()) << "a member reads the file";
    Type(General::kAddress, QStringLiteral("10.77.0.1"));
    Type(General::kToken, QStringLiteral("T-77"));
    Save();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text + " " + messages[0].informative);
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find("address=10.77.0.1\r\n"), std::string::npos);
    EXPECT_NE(text.find("token=T-77\r\n"), std::string::npos);
}

TEST_F(ServiceSave, ASaveOfWhatTheFileHoldsSaysNothingToSave)
{
    // Another writer saves the address first; the sheet's Save of the same
    // address then replaces nothing, and says so as a direct save does.
    OptionsFile other(path, &service);
    ASSERT_TRUE(other.SaveString("server", "address", "10.77.0.9")) << other.ErrorString();
    Type(General::kAddress, QStringLiteral("10.77.0.9"));
    Save();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text + " " + messages[0].informative);
    auto* saved = sheet->Window()->findChild<QLabel*>(QStringLiteral("savedLine"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->text().toStdString(), "Nothing to save");
    EXPECT_NE(ReadBytes(path).find("address=10.77.0.9\r\n"), std::string::npos);
}

TEST_F(ServiceSave, AMemberIsToldTheFileIsGoneAndCannotSave)
{
    auto* notice = sheet->Window()->findChild<QLabel*>(QStringLiteral("unreadableNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().toStdString(), path + " cannot be read: No such file or directory.");
    EXPECT_FALSE(sheet->GetPage(TabIndex(*sheet, kGeneral))->GetDlgItem(DataPage::kSave)->isEnabled());
    Type(General::kAddress, QStringLiteral("10.77.0.2"));
    Save();
    EXPECT_TRUE(messages.empty()) << "nothing to save through the service";
}

TEST_F(ServiceSave, AnotherUserReadsNothingAndIsNotAuthorized)
{
    auto* notice = sheet->Window()->findChild<QLabel*>(QStringLiteral("unreadableNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(),
              path + " cannot be read: Permission denied. Members of velora-config may edit it.");
    EXPECT_EQ(Edit(General::kAddress)->text(), "") << "the fields stay empty";
    // Nothing was read: nothing can be edited or saved.
    EXPECT_FALSE(Edit(General::kAddress)->isEnabled());
    auto* save = qobject_cast<QWidget*>(sheet->GetPage(TabIndex(*sheet, kGeneral))->GetDlgItem(DataPage::kSave));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(sheet->GetPage(TabIndex(*sheet, kGeneral))->GetDlgItem(DataPage::kCancel)->isEnabled());
}

} // namespace
