#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// polkit's CheckAuthorization, its types as D-Bus marshals them and the
// call itself: for the service that asks it and for the benchmark that asks
// it as the caller.

// polkit's subject (sa{sv}): a kind and its details, such as a bus name.
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

using PolkitDetails = QMap<QString, QString>;

// CheckAuthorization's answer (bba{ss}): is_authorized, is_challenge, details.
struct PolkitResult {
    bool authorized = false;
    bool challenge = false;
    PolkitDetails details;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const PolkitResult& result)
{
    argument.beginStructure();
    argument << result.authorized << result.challenge << result.details;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitResult& result)
{
    argument.beginStructure();
    argument >> result.authorized >> result.challenge >> result.details;
    argument.endStructure();
    return argument;
}

Q_DECLARE_METATYPE(PolkitSubject)
Q_DECLARE_METATYPE(PolkitResult)

// The flag that lets polkit ask the user (an authentication agent's
// prompt) before it answers.
inline constexpr uint kPolkitAllowUserInteraction = 1;

// Registers the types above with Qt's D-Bus module; once per process,
// before the first call.
inline void RegisterPolkitTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PolkitSubject>();
        qDBusRegisterMetaType<PolkitDetails>();
        qDBusRegisterMetaType<PolkitResult>();
        return true;
    }();
    (void)registered;
}

// The call that asks polkit whether the connection busName may do action
// (flags: kPolkitAllowUserInteraction or 0); its answer is a PolkitResult.
inline QDBusMessage PolkitCheck(const QString& busName, const QString& action, uint flags)
{
    QDBusMessage check = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), busName}}};
    check.setArguments({QVariant::fromValue(subject), action, QVariant::fromValue(PolkitDetails()), flags, QString()});
    return check;
}
