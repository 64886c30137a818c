#include "VProperties.h"

#include "PlatformServices.h"

#include <QDialog>
#include <QFile>

namespace {

// The five pages are built from the templates in the program's resources.
void InstallDialogTemplates()
{
    static const bool installed = [] {
        QFile file(QStringLiteral(":/velora/dialogs.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("dialog templates are missing from the program");
        SetDialogTemplates(ParseDialogTemplates(file.readAll()));
        return true;
    }();
    (void)installed;
}

} // namespace

VProperties::VProperties(const QString& caption, QWidget* parent, int firstPage)
    : SaveAllSheet(caption, parent, firstPage), m_general(*this), m_ethernet1(*this), m_ethernet2(*this),
      m_others(*this)
{
    InstallDialogTemplates();
    AddPage(&m_general);
    AddPage(&m_ethernet1);
    AddPage(&m_ethernet2);
    AddPage(&m_others);
    AddPage(&m_help);
}

void VProperties::SaveAllPages()
{
    const std::pair<DataPage*, const char*> pages[] = {
        {&m_general, "General error"},
        {&m_ethernet1, "Ethernet_1 error"},
        {&m_ethernet2, "Ethernet_2 error"},
        {&m_others, "Others error"},
    };
    for (const auto& [page, failure] : pages) {
        if (page->SaveSettings() == -1) {
            ShowMessageBox(Window(), QString::fromLatin1(failure), std::nullopt, MessageIcon::Error);
            return;
        }
    }
}
