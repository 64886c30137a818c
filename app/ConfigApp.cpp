#include "ConfigApp.h"

#include "PlatformServices.h"
#include "VProperties.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    // PNG, which Qt reads itself: an SVG would load an image plugin and its
    // library before the first frame.
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/velora/icons/velora-properties-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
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
