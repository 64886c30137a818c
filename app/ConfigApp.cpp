#include "ConfigApp.h"

#include "PlatformServices.h"
#include "ServiceSaver.h"
#include "VProperties.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QLocale>
#include <QTranslator>

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    // PNG, which Qt reads itself, read as PNG by name: an SVG, or a file
    // whose kind Qt must find out, would load every image plugin (and the
    // SVG library) before the first frame.
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/velora/icons/velora-properties-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
    const std::unique_ptr<QTranslator> translation = InstallTranslation(QLocale());
    VProperties sheet(QCoreApplication::translate("ConfigApp", "Velora Properties"), nullptr, 0);
    // The packaged file, for a user other than root, is saved by the settings service.
    ServiceSaver service;
    sheet.SetRemoteSaver(&service);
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
