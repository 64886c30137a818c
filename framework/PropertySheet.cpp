#include "PropertySheet.h"

#include "PropertyPage.h"

#include <QDialog>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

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
    m_window = new QDialog(m_parent);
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
