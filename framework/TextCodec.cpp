#include "TextCodec.h"

#include <QStringDecoder>

QString WidenText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QString text = utf8.decode(view);
    if (utf8.hasError())
        return QString::fromLatin1(view);
    return text;
}

std::string NarrowText(const QString& text)
{
    return text.toStdString();
}

std::string NarrowTextKeeping(const QString& text, const std::string& shownFrom)
{
    if (text == WidenText(shownFrom))
        return shownFrom;
    return NarrowText(text);
}
