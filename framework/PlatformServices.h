#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

enum class MessageIcon { None, Error };

// What the program asks of the platform outside its own windows. Tests
// replace these to record what would have been shown and to answer dialogs.
struct PlatformServices {
    // A modal message box with an OK button; informative is a second,
    // smaller text under the first (none when empty).
    std::function<void(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                       const QString& informative)>
        messageBox;
    // A modal question with two answers; true for the first, which acts
    // (Discard), false for the second (Keep editing), Escape's answer.
    std::function<bool(QWidget* owner, const QString& text, const QString& caption, const QString& act,
                       const QString& keep)>
        question;
    // A file-open dialog; the chosen file's full path, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> openFile;
    // Suspends the calling thread.
    std::function<void(int milliseconds)> sleep;
};

PlatformServices& Platform();

// Installs services and returns the previous ones; an unset member keeps
// the platform's own.
PlatformServices SetPlatformServices(PlatformServices services);

// The application's name: the executable's file name without its extension.
QString ApplicationName();

// A message box; without a caption it shows its owner's title, or the
// application's name when it has no owner with a title.
void ShowMessageBox(QWidget* owner, const QString& text, const std::optional<QString>& caption, MessageIcon icon,
                    const QString& informative = {});

// A question with two answers, titled as a box without a caption is; true
// when the operator chose act.
bool AskQuestion(QWidget* owner, const QString& text, const QString& act, const QString& keep);

void SleepMilliseconds(int milliseconds);
