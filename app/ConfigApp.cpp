#include "ConfigApp.h"

#include "MessageReporter.h"
#include "PlatformServices.h"
#include "VProperties.h"

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    VProperties sheet(QStringLiteral("Velora Properties"), nullptr, 0);
    sheet.DoModal();
    return false;
}

OptionsMessageReporter OptionsMessageBoxReporter()
{
    return [](std::string_view text, std::string_view caption) {
        ShowMessageBox(nullptr, QString::fromUtf8(text.data(), qsizetype(text.size())),
                       QString::fromUtf8(caption.data(), qsizetype(caption.size())), MessageIcon::None);
    };
}

void InstallOptionsMessageBoxes()
{
    SetOptionsMessageReporter(OptionsMessageBoxReporter());
}
