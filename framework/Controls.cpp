#include "Controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

void Wnd::EnableWindow(bool enable)
{
    if (m_widget)
        m_widget->setEnabled(enable);
}

QLineEdit* Edit::LineEdit() const
{
    return qobject_cast<QLineEdit*>(m_widget.data());
}

void Edit::SetWindowText(const QString& text)
{
    if (QLineEdit* edit = LineEdit()) {
        edit->setText(text);
        edit->setCursorPosition(0); // show a long text from its start
    }
}

QAbstractButton* Button::Control() const
{
    return qobject_cast<QAbstractButton*>(m_widget.data());
}

int Button::GetCheck() const
{
    const QAbstractButton* button = Control();
    return button && button->isChecked() ? 1 : 0;
}

void Button::SetCheck(int check)
{
    QAbstractButton* button = Control();
    if (!button || button->isChecked() == (check != 0))
        return;
    // An exclusive group does not let its checked button be cleared directly.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && check == 0)
        group->setExclusive(false);
    button->setChecked(check != 0);
    if (exclusive && check == 0)
        group->setExclusive(true);
}

QComboBox* ComboBox::Combo() const
{
    return qobject_cast<QComboBox*>(m_widget.data());
}

int ComboBox::AddString(const QString& text)
{
    QComboBox* combo = Combo();
    if (!combo)
        return -1;
    int index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    const int selected = combo->currentIndex();
    combo->insertItem(index, text);
    // Adding an item selects nothing.
    combo->setCurrentIndex(selected < 0 ? -1 : (selected >= index ? selected + 1 : selected));
    return index;
}

int ComboBox::GetCurSel() const
{
    const QComboBox* combo = Combo();
    return combo ? combo->currentIndex() : -1;
}

void ComboBox::SetCurSel(int index)
{
    if (QComboBox* combo = Combo())
        combo->setCurrentIndex(index);
}

int ComboBox::FindStringExact(int startAfter, const QString& text) const
{
    const QComboBox* combo = Combo();
    if (!combo)
        return -1;
    const int from = std::max(startAfter + 1, 0);
    if (from == 0)
        return combo->findText(text, Qt::MatchFixedString); // whole text, any case
    // The same search as findText's, from the item after startAfter.
    if (from >= combo->count())
        return -1;
    const QModelIndexList found = combo->model()->match(combo->model()->index(from, combo->modelColumn()),
                                                        Qt::DisplayRole, text, 1, Qt::MatchFixedString);
    return found.isEmpty() ? -1 : found.first().row();
}

QString ComboBox::GetLBText(int index) const
{
    const QComboBox* combo = Combo();
    return combo ? combo->itemText(index) : QString();
}
