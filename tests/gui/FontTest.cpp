// Every character of every text the program can show, in every language it
// has, is drawn by a font the system has: none shows as a box.

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <set>

namespace {

// Every text the program shows goes through its translation catalogue
// (lupdate collects them from the code and the templates): its source
// texts and their translations are all of them.
QStringList CatalogueTexts()
{
    QStringList texts;
    QFile file(QStringLiteral(VELORA_TRANSLATIONS "/velora-properties_zh_CN.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == QLatin1String("source") || xml.name() == QLatin1String("translation")))
            texts << xml.readElementText();
    }
    return texts;
}

bool SomeFontDraws(char32_t c, const QStringList& families)
{
    for (const QString& family : families)
        if (QFontMetrics(QFont(family)).inFontUcs4(c))
            return true;
    return false;
}

TEST(Fonts, EveryCharacterOfEveryTextIsDrawn)
{
    const QStringList texts = CatalogueTexts();
    ASSERT_GT(texts.size(), 100) << "the catalogue was not read";
    std::set<char32_t> characters;
    for (const QString& text : texts)
        for (const char32_t c : text.toUcs4())
            if (!QChar::isSpace(c))
                characters.insert(c);
    EXPECT_EQ(characters.count(U'错'), 1u) << "the Chinese messages are among the texts";

    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty()) << "no fonts at all";
    std::string missing;
    for (const char32_t c : characters)
        if (!SomeFontDraws(c, families))
            missing += QString::fromUcs4(&c, 1).toStdString();
    EXPECT_EQ(missing, "") << "no installed font draws these (scripts/deps.sh run installs fonts-wqy-microhei)";
}

} // namespace
