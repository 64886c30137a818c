// The editor's start-up as the program does it, up to its first frame:
// the sheet on the options.ini beside this executable. Writes one byte to
// standard output when the first frame is drawn, then ends at once.

#include "ConfigApp.h"
#include "FirstFrame.h"
#include "VProperties.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallOptionsMessageBoxes();
    VProperties sheet(QStringLiteral("Velora Properties"), nullptr, 0);
    sheet.Create();
    ReportFirstFrame(sheet.Window());
    return QApplication::exec();
}
