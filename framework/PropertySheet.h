#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <vector>

class PropertyPage;
class QTabWidget;
class QWidget;

// A modal tabbed sheet. It has no OK, Apply or Cancel button of its own:
// the pages carry their own buttons. Escape and the window's close button
// close it, as a page's EndDialog does, once QueryClose agrees. Enter
// presses the focused push button, or else the shown page's default one.
// A sheet taller than its screen scrolls each page above its foot row
// (PropertyPage::Foot), which stays in view; it opens with its title bar
// on the screen.
class PropertySheet {
public:
    PropertySheet(QString caption, QWidget* parent, int firstPage);
    virtual ~PropertySheet();

    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // Adds a tab; the tab order is the order of the calls.
    void AddPage(PropertyPage* page);
    PropertyPage* GetPage(int index) const { return m_pages.at(size_t(index)); }
    int GetPageCount() const { return int(m_pages.size()); }

    // Shows the sheet and returns its result when it closes.
    int DoModal();
    // Shows the sheet without waiting: the window, the tabs and the first
    // page. DoModal does this first.
    void Create();
    // Closes the sheet with a result, unless QueryClose says no.
    void EndDialog(int result);
    // Whether the sheet may close now; asked once for each way of closing it.
    virtual bool QueryClose() { return true; }
    // Fits the sheet to its screen (again after every resize of the shown
    // window: a notice came): the pages scroll where it is too tall, and a
    // sheet that reaches below the screen is placed afresh.
    void FitToScreen();

    QDialog* Window() const { return m_window; }
    QTabWidget* Tabs() const { return m_tabs; }
    void SetActivePage(int index);
    // Puts the keyboard on a page: on the control last focused there, or on
    // its first tab stop that is enabled.
    void FocusPage(int index);

    // Where Tab (next) or Shift+Tab goes from a widget: the sheet's own
    // controls (AddTabStop) that are shown, the tab bar, then every enabled
    // tab stop of the shown page in template order, round again. Nothing
    // when the widget is in none of them.
    QWidget* NextInTabOrder(const QWidget* from, bool next) const;
    // The widget is on a page whose tab is no longer the current one.
    bool LeavingPage(const QWidget* focus) const;
    // A control of the sheet's own, above its tabs, that Tab visits first.
    void AddTabStop(QWidget* control) { m_tabStops.push_back(control); }

protected:
    // Runs once the window, the tabs and the first page exist, before the
    // window is shown.
    virtual void OnCreated() {}
    // Runs each time a page's tab is selected, its window created.
    virtual void OnPageShown(PropertyPage&) {}

private:
    void PageSelected(int index);
    // Where the window opens: its title bar on the screen, the whole of it
    // there if it fits.
    void Place();

    QString m_caption;
    QWidget* m_parent;
    int m_firstPage;
    std::vector<PropertyPage*> m_pages;
    QPointer<QDialog> m_window;
    QTabWidget* m_tabs = nullptr;
    std::vector<QWidget*> m_tabStops;
    bool m_limited = false; // the pages scroll above their foot rows
    int m_height = 0;       // the window's height as last fitted
};
