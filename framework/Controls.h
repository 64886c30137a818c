#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLineEdit;

// A control of a page, bound to its window by data exchange. Before the
// binding (the page has no window yet) every operation does nothing.
class Wnd {
public:
    virtual ~Wnd() = default;

    void Attach(QWidget* widget) { m_widget = widget; }
    QWidget* Widget() const { return m_widget; }

    void EnableWindow(bool enable);

protected:
    QPointer<QWidget> m_widget;
};

class Edit : public Wnd {
public:
    // Replaces the text; the edit reports the change like a typed one.
    void SetWindowText(const QString& text);

private:
    QLineEdit* LineEdit() const;
};

// Push button, radio button or check box.
class Button : public Wnd {
public:
    // 1 checked, 0 unchecked.
    int GetCheck() const;
    void SetCheck(int check);

private:
    QAbstractButton* Control() const;
};

// A drop-down list with an editable field; the list is kept sorted.
class ComboBox : public Wnd {
public:
    // Adds an item in its sorted place and returns its index.
    int AddString(const QString& text);
    // The selected item, or -1.
    int GetCurSel() const;
    // Selects an item, or clears the selection with -1. Raises no
    // selection change: only the operator's choice does.
    void SetCurSel(int index);
    // The item after startAfter whose whole text equals text, ignoring case; -1 if none.
    int FindStringExact(int startAfter, const QString& text) const;
    QString GetLBText(int index) const;

private:
    QComboBox* Combo() const;
};
