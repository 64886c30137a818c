// Every character of every text the program can show is drawn by a font
// the system has: none shows as a box.

#include "DialogTemplate.h"
#include "VProperties.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <set>

namespace {

// The texts no template holds: the sheet's caption and every message.
const char* const kMessages[] = {
    "Velora Properties",
    "Open ERROR", "Write ERROR", "Save ERROR", "ERROR",
    "General error", "Ethernet_1 error", "Ethernet_2 error", "Others error",
    "更改dhcp错误", "更改static错误",
    "更改N_NETWORK_IP_0错误", "更改N_NETWORK_MASK_0错误", "更改N_NETWORK_GATEWAY_0错误", "更改N_NETWORK_DNS_0错误",
    "更改START_UP_PROGRAM0错误", "更改START_UP_PROGRAM1错误", "更改START_UP_PROGRAM2错误",
};

bool SomeFontDraws(char32_t c, const QStringList& families)
{
    for (const QString& family : families)
        if (QFontMetrics(QFont(family)).inFontUcs4(c))
            return true;
    return false;
}

TEST(Fonts, EveryCharacterOfEveryTextIsDrawn)
{
    const VProperties sheet(QStringLiteral("Velora Properties"), nullptr, 0); // installs the templates
    QStringList texts;
    for (const char* message : kMessages)
        texts << QString::fromUtf8(message);
    for (const int id : {101, 103, 104, 105, 106}) {
        const DialogTemplate& dialog = FindDialogTemplate(id);
        texts << dialog.caption;
        for (const ControlTemplate& control : dialog.controls)
            texts << control.text;
    }

    std::set<char32_t> characters;
    for (const QString& text : texts)
        for (const char32_t c : text.toUcs4())
            if (c != U' ')
                characters.insert(c);
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty()) << "no fonts at all";
    std::string missing;
    for (const char32_t c : characters)
        if (!SomeFontDraws(c, families))
            missing += QString::fromUcs4(&c, 1).toStdString();
    EXPECT_EQ(missing, "") << "no installed font draws these (scripts/deps.sh run installs fonts-wqy-microhei)";
    EXPECT_EQ(characters.count(U'错'), 1u) << "the Chinese messages are among the texts";
}

} // namespace
