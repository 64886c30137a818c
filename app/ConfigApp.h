#pragma once

#include "Application.h"

#include <QTranslator>

#include <memory>
#include <string>
#include <utility>

// Shows the sheet once; the program ends when it closes.
class ConfigApp : public WinApp {
public:
    // The options file the sheet edits; until set, or set empty, the one
    // beside the program (OptionsFilePath).
    void SetFile(std::string path) { m_file = std::move(path); }

    bool InitInstance() override;

private:
    std::string m_file;
};

// Loads the program's texts in the language of the locale, when there is a
// translation for it, and installs them until the result goes, with Qt's
// own texts in that language where Qt's translations are installed;
// otherwise nothing (the texts stay as they are).
std::unique_ptr<QTranslator> InstallTranslation(const QLocale& locale);
