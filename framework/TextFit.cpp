#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

bool RunningText(const QLabel& label)
{
    // More than a line and a half high: room for a second line (a font's
    // line spacing may be less than its height).
    return label.wordWrap() &&
           (label.text().contains(QLatin1Char('\n')) || 2 * label.height() > 3 * QFontMetrics(label.font()).height());
}

QRect TextArea(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        const int margin = label->margin();
        return label->contentsRect().adjusted(margin, margin, -margin, -margin);
    }
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    if (!button)
        return {};
    // The option each button kind draws itself with (their initStyleOption
    // is not public); the style answers from it.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button))
        element = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        element = QStyle::SE_CheckBoxContents;
    if (element != QStyle::SE_PushButtonContents)
        option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    QRect area = button->style()->subElementRect(element, &option, button);
    if (element == QStyle::SE_PushButtonContents) {
        // The frame's own width is inside the contents rect of some styles.
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        area.adjust(frame, 0, -frame, 0);
    }
    return area;
}

QSize TextNeeds(const QWidget* control)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
        if (!text.isEmpty() && RunningText(*label)) {
            const QRect area = TextArea(label);
            const QRect lines = QFontMetrics(label->font()).boundingRect(QRect(0, 0, area.width(), 1 << 20),
                                                                         Qt::TextWordWrap | int(label->alignment()), text);
            return QSize(std::min(lines.width(), area.width()), lines.height());
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // A button draws its mnemonic's "&" as an underline, not as a character.
        const QFontMetrics metrics(control->font());
        text = button->text();
        return text.isEmpty() ? QSize() : metrics.size(Qt::TextShowMnemonic, text);
    }
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics(control->font());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

bool TextFits(const QWidget* control)
{
    const QSize needs = TextNeeds(control);
    const QRect area = TextArea(control);
    return needs.isEmpty() || (needs.width() <= area.width() && needs.height() <= area.height());
}
