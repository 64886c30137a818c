// Prints the editor's hint for each case of FieldHintCases.h as JSON:
// [{"kind": ..., "text": ..., "hint": TEXT or null}], for the Cockpit
// page's test, which holds the page's hints to exactly these.
#include "FieldHintCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

const char* KindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Ipv4Address: return "Ipv4Address";
    case FieldKind::SubnetMask: return "SubnetMask";
    case FieldKind::Port: return "Port";
    case FieldKind::ServerAddress: return "ServerAddress";
    }
    return "";
}

} // namespace

int main()
{
    QJsonArray cases;
    for (const HintCase& c : kHints) {
        const std::optional<std::string> hint = FieldHint(c.kind, c.text);
        cases.append(QJsonObject{
            {"name", c.name},
            {"kind", KindName(c.kind)},
            {"text", QString::fromUtf8(c.text)},
            {"hint", hint ? QJsonValue(QString::fromStdString(*hint)) : QJsonValue(QJsonValue::Null)},
        });
    }
    const QByteArray out = QJsonDocument(cases).toJson();
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
