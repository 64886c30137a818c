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

    // Would name where profile settings go; the program stores none, so
    // the name is not kept.
    void SetRegistryKey(const QString&) {}

protected:
    virtual bool InitInstance() = 0;
};
