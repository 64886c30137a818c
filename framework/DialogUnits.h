#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Dialog units scale with the dialog's font: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its
// height. Layouts in dialog units keep their proportions at any density.
QSize DialogBaseUnits(const QFont& font);
QRect DialogUnitsToPixels(const QRect& units, const QSize& base);
QSize DialogUnitsToPixels(const QSize& units, const QSize& base);

// The font a template names; an 8-point sans stands for "MS Shell Dlg".
QFont TemplateFont(const QString& name, int points);
