#include "Application.h"

#include <QApplication>

int WinApp::Run(int& argc, char** argv)
{
    QApplication app(argc, argv);
    if (!InitInstance())
        return 0;
    return QApplication::exec();
}
