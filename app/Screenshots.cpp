// Takes a picture of each tab of the real sheet, one of a hint beside a
// mistyped port (its words under the tabs), and one after a Save that
// wrote, in the language of the locale:
//   velora_screenshots OPTIONS_INI OUTPUT_FOLDER [NAME_PREFIX]
// Runs on any Qt platform, offscreen included. It saves into OPTIONS_INI:
// give it a copy. VELORA_SCREENSHOT_FONT names the font family to draw
// with (some platforms, vnc among them, take no system font from
// fontconfig); the pictures fail when another font is drawn. Prints each picture's name, and a line that says how the
// sheet fits the screen (its size, the screen's, whether every tab shows).

#include "ConfigApp.h"
#include "TextFit.h"
#include "VProperties.h"

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QScreen>
#include <QTabBar>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

namespace {

// The shown texts that do not fit their controls, as "text" words.
QString Clipped(const VProperties& sheet)
{
    QString clipped;
    for (const QWidget* widget : sheet.Window()->findChildren<QWidget*>())
        if (widget->isVisible() && !TextFits(widget))
            clipped += QStringLiteral(" \"%1\"").arg(widget->property("text").toString());
    return clipped;
}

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
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString prefix = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString family = qEnvironmentVariable("VELORA_SCREENSHOT_FONT");
    if (!family.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamily(family);
        QApplication::setFont(font);
    }
    const std::unique_ptr<QTranslator> translation = InstallTranslation(QLocale());
    VProperties sheet(QCoreApplication::translate("ConfigApp", "Velora Properties"), nullptr, 0, argv[1]);
    sheet.Create();
    const QString drawn = QFontInfo(sheet.GetPage(0)->Window()->font()).family();
    if (!family.isEmpty() && !drawn.startsWith(family)) {
        std::fprintf(stderr, "the sheet draws %s, not %s\n", qPrintable(drawn), qPrintable(family));
        return 1;
    }
    // Each picture is named after its tab, in English whatever the locale.
    QString clipped;
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        sheet.SetActivePage(i);
        const QString name = sheet.GetPage(i)->TemplateCaption().toLower();
        if (!Save(sheet, out.filePath(QStringLiteral("%1tab-%2-%3.png").arg(prefix).arg(i + 1).arg(name))))
            return 1;
        clipped += Clipped(sheet);
    }
    sheet.SetActivePage(0);
    auto* port = qobject_cast<QLineEdit*>(sheet.GetPage(0)->GetDlgItem(General::kPort));
    const QString stored = port->text();
    port->setFocus();
    port->setText(QStringLiteral("80a"));
    if (!Save(sheet, out.filePath(prefix + QStringLiteral("hint-port.png"))))
        return 1;
    clipped += Clipped(sheet);
    port->setText(stored == QLatin1String("8081") ? QStringLiteral("8082") : QStringLiteral("8081"));
    qobject_cast<QAbstractButton*>(sheet.GetPage(0)->GetDlgItem(DataPage::kSave))->click();
    if (!Save(sheet, out.filePath(prefix + QStringLiteral("saved.png"))))
        return 1;
    clipped += Clipped(sheet);

    const QSize size = sheet.Window()->frameGeometry().size();
    const QSize screen = sheet.Window()->screen()->size();
    const QTabBar* bar = sheet.Tabs()->tabBar();
    bool everyTab = bar->width() >= bar->sizeHint().width();
    for (int i = 0; i < bar->count(); ++i)
        everyTab = everyTab && bar->rect().contains(bar->tabRect(i));
    std::printf("%s: the sheet is %dx%d on a %dx%d screen (scale %g, font %s); %s; %s\n",
                qPrintable(QGuiApplication::platformName()), size.width(), size.height(), screen.width(),
                screen.height(), sheet.Window()->devicePixelRatioF(),
                qPrintable(QFontInfo(sheet.GetPage(0)->Window()->font()).family()),
                everyTab ? "every tab shows" : "NOT every tab shows",
                clipped.isEmpty() ? "every text shows whole" : qPrintable(QStringLiteral("cut:") + clipped));
    return everyTab && clipped.isEmpty() && size.width() <= screen.width() && size.height() <= screen.height() ? 0 : 1;
}
