#include "PropertySheet.h"

#include "PropertyPage.h"

#include <QDialog>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QApplication>
#include <QTabBar>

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
        if (QWidget* target = m_sheet.NextInTabOrder(QApplication::focusWidget(), next)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return QDialog::focusNextPrevChild(next);
    }

private:
    const PropertySheet& m_sheet;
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
    layout->addWidget(m_tabs);
    for (PropertyPage* page : m_pages) {
        auto* holder = new QWidget;
        holder->setFixedSize(page->PixelSize());
        m_tabs->addTab(holder, page->Caption());
    }
    const int first = m_firstPage < int(m_pages.size()) ? int(m_firstPage) : 0;
    m_tabs->setCurrentIndex(first);
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_window, [this](int index) { PageSelected(index); });
    m_window->show();
    PageSelected(first);
    // The sheet opens with the keyboard on the first field of its first page.
    const std::vector<QWidget*> chain = m_pages[size_t(first)]->TabStops();
    for (QWidget* stop : chain) {
        if (stop->isEnabled()) {
            stop->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    OnCreated();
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
