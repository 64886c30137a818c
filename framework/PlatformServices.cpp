#include "PlatformServices.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <utility>

namespace {

PlatformServices Native()
{
    PlatformServices services;
    services.messageBox = [](QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                             const QString& informative) {
        QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                        QMessageBox::Ok, owner);
        box.setInformativeText(informative);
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
