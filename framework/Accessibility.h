#pragma once

#include <QAccessible>

class QComboBox;
class QWidget;

// What a screen reader is told about our controls beyond Qt's own
// interfaces. Each must be set before anything asks for the widget's
// accessible interface (Qt keeps the first one made).

// The widget is presented with this role and its accessible name: a group
// of controls (Grouping), or a notice that is announced when it is shown
// (Notification).
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// A list named by its label ("Level") whatever it holds, with Qt's own
// behaviour otherwise: its items, the expandable state, its text as the
// value and the action that opens the list.
void NameListByLabel(QComboBox* combo);
