#include "PropertySheet.h"

#include "PropertyPage.h"

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

// The sheet's window. Tab follows the templates: Qt's own order would pass
// over a radio button of a group that is not the checked one, where the
// template makes each a tab stop.
class SheetWindow : public QDialog {
public:
    SheetWindow(const PropertySheet& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {}

protected:
    bool focusNextPrevChild(bool next) override
    {
        // The page that has the keyboard is being hidden for another tab:
        // the tab widget puts the keyboard on the new page next, and a stop
        // on the way (the tab bar) would be announced for nothing.
        if (m_sheet.LeavingPage(QApplication::focusWidget()))
            return true;
        if (QWidget* target = m_sheet.NextInTabOrder(QApplication::focusWidget(), next)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return QDialog::focusNextPrevChild(next);
    }

private:
    const PropertySheet& m_sheet;
};

// Holds a tab's page. The page's window is built when the tab is first shown,
// before the tab widget moves the keyboard focus onto the page: so the focus
// lands on the page's first tab stop, not on an empty holder.
class PageHolder : public QWidget {
public:
    explicit PageHolder(std::function<void()> firstShown) : m_firstShown(std::move(firstShown)) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        if (m_firstShown)
            std::exchange(m_firstShown, nullptr)();
        QWidget::showEvent(event);
    }

private:
    std::function<void()> m_firstShown;
};

} // namespace

PropertySheet::PropertySheet(QString caption, QWidget* parent, int firstPage)
    : m_caption(std::move(caption)), m_parent(parent), m_firstPage(firstPage)
{
}

PropertySheet::~PropertySheet()
{
    delete m_window.data();
}

void PropertySheet::AddPage(PropertyPage* page)
{
    page->SetSheet(this);
    m_pages.push_back(page);
}

void PropertySheet::Create()
{
    if (m_window)
        return;
    m_window = new SheetWindow(*this, m_parent);
    m_window->setWindowTitle(m_caption);
    m_window->setModal(true);
    auto* layout = new QVBoxLayout(m_window);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_tabs = new QTabWidget(m_window);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    // Every tab shows: the sheet is as wide as its tab bar needs (a tab
    // widget with scroll buttons asks for no more than 200 pixels of it).
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    layout->addWidget(m_tabs);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        auto* holder = new PageHolder([this, i] { PageSelected(int(i)); });
        holder->setFixedSize(m_pages[i]->PixelSize());
        m_tabs->addTab(holder, m_pages[i]->Caption());
    }
    const int first = m_firstPage < int(m_pages.size()) ? int(m_firstPage) : 0;
    m_tabs->setCurrentIndex(first);
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_window, [this](int index) {
        PageSelected(index);
        // A click on a tab takes the keyboard to the page, wherever it was;
        // the arrow keys on the focused tab bar keep it there.
        QWidget* focus = QApplication::focusWidget();
        if (focus != m_tabs->tabBar() && !(focus && m_tabs->currentWidget()->isAncestorOf(focus)))
            FocusPage(index);
    });
    // Ctrl+Tab and Ctrl+PageDown to the next tab, Ctrl+Shift+Tab and
    // Ctrl+PageUp to the previous one, from anywhere in the sheet, with the
    // keyboard on the page.
    const std::pair<QKeySequence, int> steps[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, step] : steps) {
        QObject::connect(new QShortcut(keys, m_window), &QShortcut::activated, m_window, [this, step = step] {
            const int count = m_tabs->count();
            SetActivePage((m_tabs->currentIndex() + step + count) % count);
            FocusPage(m_tabs->currentIndex());
        });
    }
    m_window->show();
    PageSelected(first);
    // The sheet opens with the keyboard on the first field of its first page.
    FocusPage(first);
    OnCreated();
}

void PropertySheet::FocusPage(int index)
{
    if (index < 0 || index >= int(m_pages.size()))
        return;
    // The control last focused on the page, or its first tab stop.
    QWidget* holder = m_tabs->widget(index);
    QWidget* last = holder->focusWidget();
    if (last && last->isVisible() && last->isEnabled()) {
        last->setFocus(Qt::TabFocusReason);
        return;
    }
    for (QWidget* stop : m_pages[size_t(index)]->TabStops()) {
        if (stop->isEnabled() && stop->isVisible()) {
            stop->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool PropertySheet::LeavingPage(const QWidget* focus) const
{
    if (!focus || !m_tabs)
        return false;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (i != m_tabs->currentIndex() && m_tabs->widget(i)->isAncestorOf(focus))
            return true;
    return false;
}

QWidget* PropertySheet::NextInTabOrder(const QWidget* from, bool next) const
{
    if (!from || !m_tabs)
        return nullptr;
    std::vector<QWidget*> chain;
    for (QWidget* stop : m_tabStops)
        if (stop->isEnabled() && stop->isVisible())
            chain.push_back(stop);
    chain.push_back(m_tabs->tabBar());
    const int shown = m_tabs->currentIndex();
    if (shown >= 0 && shown < int(m_pages.size()))
        for (QWidget* stop : m_pages[size_t(shown)]->TabStops())
            if (stop->isEnabled() && stop->isVisible())
                chain.push_back(stop);
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i] == from || chain[i]->isAncestorOf(from)) {
            const size_t n = chain.size();
            return chain[next ? (i + 1) % n : (i + n - 1) % n];
        }
    }
    return nullptr;
}

int PropertySheet::DoModal()
{
    Create();
    return m_window ? m_window->exec() : 0;
}

void PropertySheet::EndDialog(int result)
{
    if (m_window)
        m_window->done(result);
}

void PropertySheet::SetActivePage(int index)
{
    if (m_tabs)
        m_tabs->setCurrentIndex(index);
}

void PropertySheet::PageSelected(int index)
{
    if (index < 0 || index >= int(m_pages.size()))
        return;
    m_pages[size_t(index)]->Create(m_tabs->widget(index));
}
