#include "DialogUnits.h"

#include <QFontMetrics>

namespace {

int Scale(int units, int base, int divisor)
{
    return (units * base + divisor / 2) / divisor;
}

} // namespace

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((width / 26 + 1) / 2, metrics.height());
}

QRect DialogUnitsToPixels(const QRect& units, const QSize& base)
{
    return QRect(Scale(units.x(), base.width(), 4), Scale(units.y(), base.height(), 8),
                 Scale(units.width(), base.width(), 4), Scale(units.height(), base.height(), 8));
}

QSize DialogUnitsToPixels(const QSize& units, const QSize& base)
{
    return QSize(Scale(units.width(), base.width(), 4), Scale(units.height(), base.height(), 8));
}

QFont TemplateFont(const QString& name, int points)
{
    QFont font;
    if (name != QLatin1String("MS Shell Dlg"))
        font.setFamily(name);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}
