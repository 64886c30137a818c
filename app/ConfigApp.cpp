#include "ConfigApp.h"

#include "ExeFolder.h"
#include "PlatformServices.h"
#include "ServiceSaver.h"
#include "VProperties.h"
#include "WindowIcon.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool ConfigApp::InitInstance()
{
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    SetWindowIconAfterFirstFrame(WindowIcon()); // each size decoded when first shown
    const std::unique_ptr<QTranslator> translation = InstallTranslation(QLocale());
    VProperties sheet(QCoreApplication::translate("ConfigApp", "Velora Properties"), nullptr, 0,
                      m_file.empty() ? OptionsFilePath() : m_file);
    // The packaged file, for a user other than root, is saved by the settings service.
    // (Its calls allow polkit to ask for a password: the sheet is a window
    // someone looks at.)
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
    // Qt's own texts (a message box's OK) in the same language, when Qt's
    // translations are installed (qt6-translations-l10n); only for a
    // language the program has, so no box mixes two. Removed with the
    // program's translation, which owns it.
    auto* qt = new QTranslator(translation.get());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    return translation;
}
