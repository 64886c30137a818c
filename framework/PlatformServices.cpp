#include "PlatformServices.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <utility>

namespace {

// The box's label that shows text: QMessageBox gives its labels no public
// accessor, so it is found among the box's children by the text it shows.
QLabel* LabelShowing(const QMessageBox& box, const QString& text)
{
    for (QLabel* label : box.findChildren<QLabel*>())
        if (!text.isEmpty() && label->text() == text)
            return label;
    return nullptr;
}

// The box's informative text (a reason and a path) is word-wrapped to the
// width of its short main text, which breaks a path at every "/": the
// label is made as wide as its longest line, as far as the screen has room.
void KeepLinesWhole(QMessageBox& box, const QWidget* owner, const QString& informative)
{
    QLabel* label = LabelShowing(box, box.informativeText());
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

// A narrow box cuts its title: it is made as wide as the title needs.
void KeepTitleWhole(QMessageBox& box, const QString& caption)
{
    QLabel* label = LabelShowing(box, box.text());
    if (!label)
        return;
    // Title bars draw their text bold; beside it the window manager's
    // buttons and icon, and beside the label the box's own icon, take
    // roughly as much again.
    QFont bold = box.font();
    bold.setBold(true);
    const int needs = QFontMetrics(bold).horizontalAdvance(caption) + 120;
    label->setMinimumWidth(qMax(label->minimumWidth(), needs - 40));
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
        KeepTitleWhole(box, caption);
        box.exec();
    };
    services.question = [](QWidget* owner, const QString& text, const QString& caption, const QString& act,
                           const QString& keep) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
        QPushButton* acts = box.addButton(act, QMessageBox::DestructiveRole);
        QPushButton* keeps = box.addButton(keep, QMessageBox::RejectRole);
        box.setDefaultButton(keeps);
        box.setEscapeButton(keeps);
        KeepTitleWhole(box, caption);
        box.exec();
        return box.clickedButton() == acts;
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
    if (!services.question)
        services.question = native.question;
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

namespace {

QString OwnersTitle(const QWidget* owner)
{
    const QString title = owner ? owner->window()->windowTitle() : QString();
    return title.isEmpty() ? ApplicationName() : title;
}

} // namespace

void ShowMessageBox(QWidget* owner, const QString& text, const std::optional<QString>& caption, MessageIcon icon,
                    const QString& informative)
{
    Platform().messageBox(owner, text, caption ? *caption : OwnersTitle(owner), icon, informative);
}

bool AskQuestion(QWidget* owner, const QString& text, const QString& act, const QString& keep)
{
    return Platform().question(owner, text, OwnersTitle(owner), act, keep);
}

void SleepMilliseconds(int milliseconds)
{
    Platform().sleep(milliseconds);
}
