#pragma once

#include "Application.h"

#include <QTranslator>

#include <memory>

// Shows the sheet once; the program ends when it closes.
class ConfigApp : public WinApp {
public:
    bool InitInstance() override;
};

// Loads the program's texts in the language of the locale, when there is a
// translation for it, and installs them until the result goes, with Qt's
// own texts in that language where Qt's translations are installed;
// otherwise nothing (the texts stay as they are).
std::unique_ptr<QTranslator> InstallTranslation(const QLocale& locale);
