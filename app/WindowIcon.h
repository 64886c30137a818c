#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// The program's window icon, from PNG files of fixed sizes in the resources
// (":/velora/icons/velora-properties-SIZE.png"), each decoded only when a
// pixmap of about its size is first asked for: most starts show none, or
// one, of its sizes.
QIcon WindowIcon();

// The same for any set of PNG files named by pattern ("%1": the size).
QIcon LazyPngIcon(const QString& pattern, const QList<int>& sizes);

// Makes icon the application's window icon once a top-level window has
// drawn its first frame, and not before: a platform that puts the icon on
// the window when it is created (X11 sends every size of it to the window
// manager) would otherwise decode them all before anything is shown.
void SetWindowIconAfterFirstFrame(const QIcon& icon);
