#pragma once

#include <QString>

#include <string>

// Text between the controls and the settings blocks. Settings are bytes,
// shown as UTF-8; bytes that are not valid UTF-8 are shown one byte per
// character, so that nothing is lost on the way to the screen.
QString WidenText(const std::string& bytes);

// Text typed by the operator, as UTF-8 bytes.
std::string NarrowText(const QString& text);

// As NarrowText, but text that still shows the original bytes gives those
// bytes back, so a value the operator left alone is never rewritten.
std::string NarrowTextKeeping(const QString& text, const std::string& shownFrom);
