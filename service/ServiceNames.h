#pragma once

#include "OptionKeys.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// The settings service's names on the bus, and the types of its interface
// that Qt does not know: a setting as three byte arrays (ayayay), and the
// known keys the file holds with their values (a{say}).
namespace service {

inline constexpr const char* kName = "invalid.velora.Properties1";
inline constexpr const char* kPath = "/invalid/velora/Properties1";
inline constexpr const char* kInterface = "invalid.velora.Properties1";

// The polkit actions its calls are authorized for.
inline constexpr const char* kReadAction = "invalid.velora.properties.read";
inline constexpr const char* kSaveAction = "invalid.velora.properties.save";

// The errors; each message is "REASON: FILE".
inline constexpr const char* kErrorOpen = "invalid.velora.Properties1.Error.Open";
inline constexpr const char* kErrorWrite = "invalid.velora.Properties1.Error.Write";
inline constexpr const char* kErrorSave = "invalid.velora.Properties1.Error.Save";
inline constexpr const char* kErrorNotAuthorized = "invalid.velora.Properties1.Error.NotAuthorized";

// What a request may carry at most: its sections, keys and values together,
// and as many settings as there are known keys (each key once).
inline constexpr qsizetype kMaxRequest = qsizetype(kMaxRequestBytes);
inline constexpr size_t kMaxSettings = kOptionKeys.size();

struct Setting {
    QByteArray section;
    QByteArray key;
    QByteArray value;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const Setting& setting)
{
    argument.beginStructure();
    argument << setting.section << setting.key << setting.value;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, Setting& setting)
{
    argument.beginStructure();
    argument >> setting.section >> setting.key >> setting.value;
    argument.endStructure();
    return argument;
}

// What Read gives: "section/key" and its value, for each known key the file holds.
using KnownSettings = QMap<QString, QByteArray>;

// Registers the types with Qt's D-Bus module; once per process, before the first call.
void RegisterTypes();

} // namespace service

Q_DECLARE_METATYPE(service::Setting)
