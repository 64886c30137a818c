#include "PropertySheet.h"

#include "PropertyPage.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// What a window manager's title bar takes above the window, at most, on
// the systems the sheet is meant for.
constexpr int kTitleBar = 32;

// The sheet's window. Tab follows the templates: Qt's own order would pass
// over a radio button of a group that is not the checked one, where the
// template makes each a tab stop.
class SheetWindow : public QDialog {
public:
    SheetWindow(PropertySheet& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {}

    // Escape (reject), the close button (closeEvent, through reject) and
    // EndDialog all end here: the sheet is asked once.
    void done(int result) override
    {
        if (m_sheet.QueryClose())
            QDialog::done(result);
    }

protected:
    // A sheet that grows while shown (a notice comes) is fitted to its
    // screen again, once its layout gave it the new size.
    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        if (!isVisible() || m_fitting)
            return;
        m_fitting = true;
        m_sheet.FitToScreen();
        m_fitting = false;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter on a push button presses it; anywhere else QDialog presses
        // the default one (a field ignores Enter and passes it here).
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
                button && isAncestorOf(button) && button->isEnabled()) {
                button->click();
                return;
            }
        }
        QDialog::keyPressEvent(event);
    }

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
    PropertySheet& m_sheet;
    bool m_fitting = false;
};

// Holds a tab's page. The page's window is built when the tab is first shown,
// before the tab widget moves the keyboard focus onto the page: so the focus
// lands on the page's first tab stop, not on an empty holder.
//
// Limited to a height, it shows the page above its foot row in a scroll
// area and the row under it, always in view; the room under the row goes.
class PageHolder : public QWidget {
public:
    PageHolder(const PropertyPage& page, std::function<void()> firstShown)
        : m_page(page), m_firstShown(std::move(firstShown))
    {
        setFixedSize(page.PixelSize());
    }

    // Where the page's window goes.
    QWidget* PageParent() { return m_canvas ? m_canvas : this; }

    // The holder is no taller than height, and as wide as width where that
    // is more than the page (the tab bar may be wider than every page): the
    // scroll bar then stands at the tab page's right edge, not beside the
    // page's last control. The page is moved in when it exists.
    void Limit(int height, int width = 0)
    {
        const QSize page = m_page.PixelSize();
        const std::optional<PropertyPage::FootRow> foot = m_page.Foot();
        const int above = foot ? foot->cut : page.height();
        const int footHeight = foot ? foot->bottom - foot->cut : 0;
        if (!m_body) {
            m_body = new QScrollArea(this);
            m_body->setObjectName(QStringLiteral("pageScroll"));
            m_body->setFrameShape(QFrame::NoFrame);
            m_body->setFocusPolicy(Qt::NoFocus);
            m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_canvas = new QWidget;
            m_canvas->setFixedSize(page.width(), above);
            m_body->setWidget(m_canvas);
            m_foot = new QWidget(this);
            m_foot->setObjectName(QStringLiteral("pageFoot"));
            // The page's own background under its buttons and beside a page
            // narrower than the tab, as where the page fills its tab.
            for (QWidget* ground : {static_cast<QWidget*>(this), m_foot}) {
                ground->setBackgroundRole(QPalette::Window);
                ground->setAutoFillBackground(true);
            }
            // The control with the keyboard is scrolled into view.
            QObject::connect(qApp, &QApplication::focusChanged, m_body, [this](QWidget*, QWidget* now) {
                if (now && m_canvas->isAncestorOf(now))
                    m_body->ensureWidgetVisible(now);
            });
        }
        const int view = std::min(above, std::max(height - footHeight, 0));
        const bool scrolls = view < above;
        const int bar = scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_body) : 0;
        m_body->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int wide = std::max(page.width() + bar, width);
        m_body->setGeometry(0, 0, wide, view);
        m_foot->setGeometry(0, view, page.width(), footHeight);
        setFixedSize(wide, view + footHeight);
        // Made after the holder may have been shown: shown with it.
        m_body->show();
        m_foot->show();
        PageCreated();
    }

    // The page's window into the scroll area, its foot row under it.
    void PageCreated()
    {
        QWidget* window = m_page.Window();
        if (!m_canvas || !window)
            return;
        if (window->parentWidget() != m_canvas) {
            window->setParent(m_canvas);
            window->move(0, 0);
            window->show();
        }
        const std::optional<PropertyPage::FootRow> foot = m_page.Foot();
        if (!foot)
            return;
        for (int id : foot->ids) {
            QWidget* button = m_page.GetDlgItem(id);
            if (!button || button->parentWidget() == m_foot)
                continue;
            const QPoint at = button->mapTo(window, QPoint(0, 0));
            button->setParent(m_foot);
            button->move(at.x(), at.y() - foot->cut);
            button->show();
        }
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        if (m_firstShown)
            std::exchange(m_firstShown, nullptr)();
        QWidget::showEvent(event);
    }

private:
    const PropertyPage& m_page;
    std::function<void()> m_firstShown;
    QScrollArea* m_body = nullptr;
    QWidget* m_canvas = nullptr;
    QWidget* m_foot = nullptr;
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
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_tabs->addTab(new PageHolder(*m_pages[i], [this, i] { PageSelected(int(i)); }), m_pages[i]->Caption());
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
    PageSelected(first);
    OnCreated();
    FitToScreen();
    Place();
    m_window->show();
    // Shown, the tab bar and the frames have their style's sizes: measured
    // again (and after every resize, SheetWindow::resizeEvent).
    const int before = m_height;
    FitToScreen();
    if (m_height != before)
        Place();
    // The sheet opens with the keyboard on the first field of its first page.
    FocusPage(first);
}

void PropertySheet::FitToScreen()
{
    if (!m_window)
        return;
    const QScreen* screen = m_window->screen();
    if (!screen)
        return;
    // What the window takes besides its pages, from size hints made afresh
    // (polished: fonts, style sheet; the tabs' hint not the one a layout
    // kept from before the pages last changed height).
    m_window->ensurePolished();
    m_tabs->updateGeometry();
    int holders = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        holders = std::max(holders, m_tabs->widget(i)->minimumHeight());
    const int besides = m_window->sizeHint().height() - holders;
    const QRect room = screen->availableGeometry();
    const int pages = room.height() - kTitleBar - besides;
    int tallest = 0;
    for (const PropertyPage* page : m_pages)
        tallest = std::max(tallest, page->PixelSize().height());
    if (tallest > pages || m_limited) {
        m_limited = true;
        for (int i = 0; i < m_tabs->count(); ++i)
            static_cast<PageHolder*>(m_tabs->widget(i))->Limit(pages);
        // Laid out at once with the pages' new heights; then every holder as
        // wide as the room the tab widget gives them all.
        m_tabs->updateGeometry();
        m_window->layout()->activate();
        QWidget* stack = m_tabs->widget(0)->parentWidget();
        stack->setBackgroundRole(QPalette::Window); // under a page shorter than another
        stack->setAutoFillBackground(true);
        const int width = stack->width();
        for (int i = 0; i < m_tabs->count(); ++i)
            static_cast<PageHolder*>(m_tabs->widget(i))->Limit(pages, width);
        m_tabs->updateGeometry();
        m_window->layout()->activate();
    }
    int shown = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        shown = std::max(shown, m_tabs->widget(i)->minimumHeight());
    m_height = besides + shown;
    // Grown while shown (a notice came): back on the screen.
    if (m_window->isVisible() && m_window->geometry().top() + m_height - 1 > room.bottom())
        Place();
}

void PropertySheet::Place()
{
    if (m_parent)
        return; // Qt centres it over its parent
    const QScreen* screen = m_window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size(m_window->sizeHint().width(), m_height > 0 ? m_height : m_window->sizeHint().height());
    // The window itself, not its frame, is placed: a window manager that
    // does not know the frame yet would put the frame's top left there and
    // the title bar above the screen. Room for a title bar is left above.
    const int top = room.y() + kTitleBar + std::max(0, (room.height() - size.height() - kTitleBar) / 2);
    m_window->setGeometry(QRect(QPoint(room.x() + std::max(0, (room.width() - size.width()) / 2), top),
                                m_window->size()));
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
    auto* holder = static_cast<PageHolder*>(m_tabs->widget(index));
    PropertyPage& page = *m_pages[size_t(index)];
    page.Create(holder->PageParent());
    holder->PageCreated();
    // The shown page's default button is the one Enter presses.
    if (QPushButton* button = page.DefaultButton())
        button->setDefault(true);
    OnPageShown(page);
}
