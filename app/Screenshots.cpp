// Takes a picture of each tab of the real sheet:
//   velora_screenshots OPTIONS_INI OUTPUT_FOLDER
// Runs on any Qt platform, offscreen included.

#include "ExeFolder.h"
#include "VProperties.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OPTIONS_INI OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    SetOptionsFilePath(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    VProperties sheet(QStringLiteral("Velora Properties"), nullptr, 0);
    sheet.Create();
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        sheet.SetActivePage(i);
        QApplication::processEvents();
        const QString name = out.filePath(QStringLiteral("tab-%1-%2.png").arg(i + 1).arg(sheet.GetPage(i)->Caption().toLower()));
        if (!sheet.Window()->grab().save(name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}
