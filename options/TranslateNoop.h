#pragma once

// The reasons and words of options/ are plain UTF-8 C strings in English;
// the editor translates them (context "OptionsFile") where it shows them.
// They keep Qt's marker so that lupdate finds them, without options/
// including or linking Qt: the definition is Qt's own, so a file that
// includes Qt as well sees the same macro.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
