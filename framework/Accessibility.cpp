#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace {

const char* const kRole = "veloraAccessibleRole";
const char* const kNamedByLabel = "veloraNamedByLabel";

// Qt names an editable list by its current text on Linux (its label is left
// to a relation). This one keeps its accessible name and, like Qt's, has the
// popup list and the edit field as children, opens the list as its action
// and reports the state expandable (and expanded while the list is shown).
class NamedList : public QAccessibleWidget {
public:
    explicit NamedList(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return Combo()->accessibleName();
        if (t == QAccessible::Value)
            return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->isEditable())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child->object() == Combo()->view())
            return 0;
        if (Combo()->isEditable() && child->object() == Combo()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* edit = Combo()->lineEdit();
        if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y))
            return child(1);
        return nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* Factory(const QString& classname, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(widget);
        combo && classname == QLatin1String("QComboBox") && combo->property(kNamedByLabel).toBool())
        return new NamedList(combo);
    // Only for the widget's own class, so that a named role wins over Qt's.
    const QVariant role = widget->property(kRole);
    if (role.isValid() && classname == QLatin1String(widget->metaObject()->className()))
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    return nullptr;
}

void InstallFactory()
{
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

} // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    InstallFactory();
    widget->setProperty(kRole, int(role));
}

void NameListByLabel(QComboBox* combo)
{
    InstallFactory();
    combo->setProperty(kNamedByLabel, true);
}
