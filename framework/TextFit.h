#pragma once

#include <QRect>

class QLabel;
class QWidget;

// A label that wraps and whose place holds more than one line (or whose
// text has line breaks): running text, not one line.
bool RunningText(const QLabel& label);

// Where a control draws its text, in its own coordinates, as its style
// (a style sheet's padding and borders included) gives it at its present
// size: a label's contents, a button's contents beside its indicator or
// inside its frame. An empty rect for a control that shows no text of its own.
QRect TextArea(const QWidget* control);

// The pixels a control's text needs: its one line's advance and height, or
// for a label that wraps running text, the height of all its lines at
// its present width.
QSize TextNeeds(const QWidget* control);

// The control's text shows whole in its text area.
bool TextFits(const QWidget* control);
