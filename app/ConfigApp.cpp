#include "ConfigApp.h"

#include "PlatformServices.h"
#include "VProperties.h"
#include "WindowIcon.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    QApplication::setWindowIcon(WindowIcon()); // each size decoded when first shown
    const std::unique_ptr<QTranslator> translation = InstallTranslation(QLocale());
    VProperties sheet(QCoreApplication::translate("ConfigApp", "Velora Properties"), nullptr, 0);
    sheet.DoModal();
    return false;
}

std::unique_ptr<QTranslator> InstallTranslation(const QLocale& locale)
{
    auto translation = std::make_unique<QTranslator>();
    if (!translation->load(locale, QStringLiteral("velora-properties"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return nullptr;
    QCoreApplication::installTranslator(translation.get());
    return translation;
}
