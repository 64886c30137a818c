#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

enum class ControlKind { Label, Edit, Button, Radio, CheckBox, GroupBox, ComboBox };

// One control of a dialog template; positions are in dialog units.
struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Label;
    QStringList style;
    QRect rect;
    QString text;
    QString accessibleName; // when the control's own text or label does not say it

    bool HasStyle(const char* flag) const { return style.contains(QLatin1String(flag)); }
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    QSize size; // dialog units
    QStringList style;
    QString fontName;
    int fontPoints = 8;
    std::vector<ControlTemplate> controls; // in template order, which is the tab order
};

// The template with that id from the templates built into the program.
// Aborts on an unknown id or a malformed template: both are build errors.
const DialogTemplate& FindDialogTemplate(int id);
