#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

// Once the window has painted for the first time and the event loop is
// back, tells the harness on standard output and ends the process.
inline void ReportFirstFrame(QWidget* window)
{
    struct Watcher : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                QTimer::singleShot(0, [] {
                    const char byte = '!';
                    (void)!::write(1, &byte, 1);
                    ::_exit(0);
                });
            }
            return false;
        }
    };
    window->installEventFilter(new Watcher);
}
