#include "ConfigApp.h"

#include "MessageReporter.h"
#include "PlatformServices.h"
#include "VProperties.h"

#include <QApplication>
#include <QIcon>

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velora/velora-properties.svg")));
    VProperties sheet(QStringLiteral("Velora Properties"), nullptr, 0);
    sheet.DoModal();
    return false;
}

OptionsMessageReporter OptionsMessageBoxReporter()
{
    auto qt = [](std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    return [qt](std::string_view text, std::string_view caption, std::string_view detail) {
        ShowMessageBox(nullptr, qt(text), qt(caption), MessageIcon::None, qt(detail));
    };
}

void InstallOptionsMessageBoxes()
{
    SetOptionsMessageReporter(OptionsMessageBoxReporter());
}
