#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <map>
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
    int buddy = 0;          // a label: the id of the field it names
    QRect groupArea;        // a heading: the controls it names lie in this area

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

using DialogTemplates = std::map<int, DialogTemplate>;

// Templates from their JSON form. A field left out takes its default (0,
// empty, 8 points). An unknown control kind, a document that is not JSON
// or two templates with one id abort: the templates are part of the
// program, so each is a build error.
DialogTemplates ParseDialogTemplates(const QByteArray& json);

// The templates the pages are built from; the application gives them once,
// before a page's window is first created.
void SetDialogTemplates(DialogTemplates templates);

// The template with that id; aborts when there is none.
const DialogTemplate& FindDialogTemplate(int id);

// A template's text in the operator's language (context "DialogTemplate").
QString TranslatedText(const QString& text);

// A caption as it reads without its mnemonic: "&Save" and "保存(&S)" are
// "Save" and "保存"; "&&" is one "&".
QString WithoutMnemonic(const QString& text);
