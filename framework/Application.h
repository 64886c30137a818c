#pragma once

#include <QString>

// The program's application object. Run starts the toolkit and calls
// InitInstance once; when it returns false the program ends there.
class WinApp {
public:
    WinApp() = default;
    virtual ~WinApp() = default;

    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;

    int Run(int& argc, char** argv);

    // Only names where profile settings would go; nothing is stored.
    void SetRegistryKey(const QString& key) { m_registryKey = key; }

protected:
    virtual bool InitInstance() = 0;

private:
    QString m_registryKey;
};
