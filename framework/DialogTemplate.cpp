#include "DialogTemplate.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

ControlKind KindFromName(const QString& name)
{
    static const std::map<QString, ControlKind> kinds = {
        {"label", ControlKind::Label},      {"edit", ControlKind::Edit},
        {"button", ControlKind::Button},    {"radio", ControlKind::Radio},
        {"checkbox", ControlKind::CheckBox}, {"groupbox", ControlKind::GroupBox},
        {"combobox", ControlKind::ComboBox},
    };
    const auto it = kinds.find(name);
    if (it == kinds.end())
        qFatal("dialog template: unknown control kind %s", qPrintable(name));
    return it->second;
}

QStringList Strings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << v.toString();
    return out;
}

DialogTemplates& Installed()
{
    static DialogTemplates templates;
    return templates;
}

} // namespace

DialogTemplates ParseDialogTemplates(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        qFatal("dialog templates: %s", qPrintable(error.errorString()));

    DialogTemplates templates;
    for (const QJsonValue& d : doc.object().value("dialogs").toArray()) {
        const QJsonObject o = d.toObject();
        DialogTemplate t;
        t.id = o.value("id").toInt();
        t.caption = o.value("caption").toString();
        t.size = QSize(o.value("width").toInt(), o.value("height").toInt());
        t.style = Strings(o.value("style"));
        const QJsonObject font = o.value("font").toObject();
        t.fontName = font.value("name").toString();
        t.fontPoints = font.value("points").toInt(8);
        for (const QJsonValue& c : o.value("controls").toArray()) {
            const QJsonObject co = c.toObject();
            ControlTemplate control;
            control.id = co.value("id").toInt(-1);
            control.kind = KindFromName(co.value("kind").toString());
            control.style = Strings(co.value("style"));
            control.rect = QRect(co.value("x").toInt(), co.value("y").toInt(), co.value("width").toInt(),
                                 co.value("height").toInt());
            control.text = co.value("text").toString();
            control.accessibleName = co.value("accessibleName").toString();
            control.buddy = co.value("buddy").toInt(0);
            const QJsonObject group = co.value("group").toObject();
            control.groupArea = QRect(group.value("x").toInt(), group.value("y").toInt(), group.value("width").toInt(),
                                      group.value("height").toInt());
            t.controls.push_back(control);
        }
        const int id = t.id;
        if (!templates.emplace(id, std::move(t)).second)
            qFatal("dialog template %d is defined twice", id);
    }
    return templates;
}

void SetDialogTemplates(DialogTemplates templates)
{
    Installed() = std::move(templates);
}

const DialogTemplate& FindDialogTemplate(int id)
{
    const auto it = Installed().find(id);
    if (it == Installed().end())
        qFatal("dialog template %d is missing", id);
    return it->second;
}

QString TranslatedText(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QCoreApplication::translate("DialogTemplate", text.toUtf8().constData());
}

QString WithoutMnemonic(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The form of languages without letters for a mnemonic: "(&S)".
        if (text[i] == QLatin1Char('(') && i + 3 < text.size() && text[i + 1] == QLatin1Char('&') &&
            text[i + 3] == QLatin1Char(')') && text[i + 2] != QLatin1Char('&')) {
            i += 3;
            continue;
        }
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}
