#include "PlatformServices.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <utility>

namespace {

// The box's informative text (a reason and a path) is word-wrapped to the
// width of its short main text, which breaks a path at every "/": the
// label is made as wide as its longest line, as far as the screen has room.
void KeepLinesWhole(QMessageBox& box, const QWidget* owner, const QString& informative)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label || informative.isEmpty())
        return;
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : informative.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // What the box's frame, margins and icon take, roughly.
    const int room = screen ? screen->availableGeometry().width() - 120 : widest;
    label->setMinimumWidth(qMin(widest + metrics.averageCharWidth(), room));
}

PlatformServices Native()
{
    PlatformServices services;
    services.messageBox = [](QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                             const QString& informative) {
        QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                        QMessageBox::Ok, owner);
        box.setInformativeText(informative);
        KeepLinesWhole(box, owner, informative);
        box.exec();
    };
    services.openFile = [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent);
        if (path.isEmpty())
            return std::nullopt;
        return QFileInfo(path).absoluteFilePath();
    };
    services.sleep = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
    return services;
}

} // namespace

PlatformServices& Platform()
{
    static PlatformServices services = Native();
    return services;
}

PlatformServices SetPlatformServices(PlatformServices services)
{
    const PlatformServices native = Native();
    if (!services.messageBox)
        services.messageBox = native.messageBox;
    if (!services.openFile)
        services.openFile = native.openFile;
    if (!services.sleep)
        services.sleep = native.sleep;
    return std::exchange(Platform(), std::move(services));
}

QString ApplicationName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ShowMessageBox(QWidget* owner, const QString& text, const std::optional<QString>& caption, MessageIcon icon,
                    const QString& informative)
{
    Platform().messageBox(owner, text, caption.value_or(ApplicationName()), icon, informative);
}

void SleepMilliseconds(int milliseconds)
{
    Platform().sleep(milliseconds);
}
