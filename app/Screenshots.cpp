// Takes a picture of each tab of the real sheet, and one of a hint beside a
// mistyped port, in the language of the locale:
//   velora_screenshots OPTIONS_INI OUTPUT_FOLDER [NAME_PREFIX]
// Runs on any Qt platform, offscreen included.

#include "ConfigApp.h"
#include "ExeFolder.h"
#include "VProperties.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

namespace {

bool Save(VProperties& sheet, const QString& name)
{
    QApplication::processEvents();
    if (!sheet.Window()->grab().save(name)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return false;
    }
    std::printf("%s\n", qPrintable(name));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s OPTIONS_INI OUTPUT_FOLDER [NAME_PREFIX]\n", argv[0]);
        return 2;
    }
    SetOptionsFilePath(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString prefix = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const std::unique_ptr<QTranslator> translation = InstallTranslation(QLocale());
    VProperties sheet(QCoreApplication::translate("ConfigApp", "Velora Properties"), nullptr, 0);
    sheet.Create();
    // Each picture is named after its tab, in English whatever the locale.
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        sheet.SetActivePage(i);
        const QString name = sheet.GetPage(i)->TemplateCaption().toLower();
        if (!Save(sheet, out.filePath(QStringLiteral("%1tab-%2-%3.png").arg(prefix).arg(i + 1).arg(name))))
            return 1;
    }
    sheet.SetActivePage(0);
    auto* port = qobject_cast<QLineEdit*>(sheet.GetPage(0)->GetDlgItem(General::kPort));
    port->setText(QStringLiteral("80a"));
    return Save(sheet, out.filePath(prefix + QStringLiteral("hint-port.png"))) ? 0 : 1;
}
