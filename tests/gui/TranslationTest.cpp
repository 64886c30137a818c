// The program's texts in Simplified Chinese where the locale asks for it,
// and exactly as they are in any other locale.

#include "EditorFixture.h"

#include <QDir>
#include <QLocale>

namespace {

using Strings = std::vector<std::string>;

std::vector<std::string> TabTexts(QTabWidget* tabs)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.push_back(tabs->tabText(i).toStdString());
    return texts;
}

TEST_F(EditorTest, ChineseWhereTheLocaleAsksForIt)
{
    const std::unique_ptr<QTranslator> chinese = InstallTranslation(QLocale(QStringLiteral("zh_CN")));
    ASSERT_NE(chinese, nullptr) << "no zh_CN translation in the program";
    Open(kDeviceFile);
    EXPECT_EQ(TabTexts(sheet->Tabs()), TabCaptions("常规", "以太网_", "其他", "帮助"));
    const QList<QLabel*> labels = Page(kGeneral).Window()->findChildren<QLabel*>();
    std::vector<std::string> texts;
    for (QLabel* label : labels)
        texts.push_back(label->text().toStdString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "IP / 域名："), texts.end());
    EXPECT_EQ(WithoutMnemonic(Control<QAbstractButton>(kGeneral, DataPage::kSave)->text()), "保存");
    EXPECT_EQ(Control<QAbstractButton>(kGeneral, DataPage::kSave)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    EXPECT_EQ(EditOf(kGeneral, General::kPort)->accessibleName(), "端口") << "names follow their labels";
    Select(kEthernet1);
    EXPECT_EQ(Control<QAbstractButton>(kEthernet1, NetworkPage::kStatic)->text(), "使用下面的 IP 地址（静态）");

    // The messages of a failed save, in turn.
    Type(kGeneral, General::kToken, "T-2");
    failWrite = 0;
    Save(kGeneral);
    EXPECT_EQ(MessageTexts(), (Strings{"保存错误", "常规页错误"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "错误");
    EXPECT_EQ(messages[0].informative, "保存在替换文件之前被中止: " + folder.Path());

    // And the saved bytes do not depend on the language.
    failWrite = -1;
    messages.clear();
    Save(kGeneral);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FileText(), Replace(kDeviceFile, "token=T-1", "token=T-2"));
}

// Whether the program carries a translation for the locale: one for its
// whole name or for its language alone, as QTranslator looks them up.
bool HasTranslationFor(const QLocale& locale)
{
    const QStringList files = QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("velora-properties_*.qm")});
    for (const QString& name : {locale.name(), QLocale::languageToCode(locale.language())})
        if (files.contains(QStringLiteral("velora-properties_%1.qm").arg(name)))
            return true;
    return false;
}

TEST_F(EditorTest, OtherLocalesKeepEveryTextAsItIs)
{
    // A locale gets a translation exactly when the program has one for it:
    // adding a language changes which, not this check.
    ASSERT_TRUE(HasTranslationFor(QLocale(QStringLiteral("zh_CN"))));
    for (const char* name : {"C", "en_US", "de_DE", "zh_TW", "zh_CN"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_EQ(InstallTranslation(locale) != nullptr, HasTranslationFor(locale)) << name;
    }
    EXPECT_EQ(TabTexts(sheet->Tabs()), TabCaptions("General", "Ethernet_", "Others", "Help"));
    EXPECT_EQ(WithoutMnemonic(Control<QAbstractButton>(kGeneral, DataPage::kCancel)->text()), "Cancel");
}

TEST_F(EditorTest, EveryReasonASaveGivesHasItsChineseText)
{
    const std::unique_ptr<QTranslator> chinese = InstallTranslation(QLocale(QStringLiteral("zh_CN")));
    ASSERT_NE(chinese, nullptr);
    for (const char* reason : {"Not a regular file", "Too large to read into memory", "The file is empty",
                               "Another save of this file has not ended",
                               "Another program kept changing the file during the save",
                               "The new text is in place but may not survive a power cut",
                               "A symbolic link on the way belongs to another user, in a folder that others may write",
                               "The save was stopped before the replace"}) {
        const QString shown = QCoreApplication::translate("OptionsFile", reason);
        EXPECT_NE(shown.toStdString(), reason);
        EXPECT_FALSE(shown.isEmpty()) << reason;
    }
}

} // namespace
