#include "ServiceSaver.h"

#include "ServiceNames.h"
#include "ServicePolicy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

#include <string>

namespace {

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The service's errors carry "REASON: FILE" (the file a path, so the first
// ": /" ends the reason); everything else is a bus that cannot be asked.
bool Failed(const QDBusMessage& reply, const std::string& shownFile, OptionsFileStatus& status)
{
    const QString name = reply.errorName();
    const std::string message = reply.errorMessage().toStdString();
    struct Known {
        const char* name;
        OptionsFileStatus::Error error;
    };
    const Known known[] = {
        {service::kErrorOpen, OptionsFileStatus::OpenError},
        {service::kErrorWrite, OptionsFileStatus::WriteError},
        {service::kErrorSave, OptionsFileStatus::SaveError},
        {service::kErrorNotAuthorized, OptionsFileStatus::SaveError},
    };
    for (const Known& k : known) {
        if (name != QLatin1String(k.name))
            continue;
        const size_t cut = message.find(": /");
        if (cut == std::string::npos)
            status = {k.error, message, shownFile};
        else
            status = {k.error, message.substr(0, cut), message.substr(cut + 2)};
        return false;
    }
    status = {OptionsFileStatus::SaveError, ServiceNeededReason(message.empty() ? name.toStdString() : message),
              shownFile};
    return false;
}

QDBusMessage Call(const char* method, const QList<QVariant>& arguments, bool interactive)
{
    if (!QCoreApplication::instance())
        return QDBusMessage::createError(QDBusError::Failed, QStringLiteral("the program has no Qt application object"));
    service::RegisterTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(service::kName, service::kPath, service::kInterface,
                                                       QLatin1String(method));
    call.setArguments(arguments);
    // Activation starts the service when it is not running.
    call.setAutoStartService(true);
    call.setInteractiveAuthorizationAllowed(interactive);
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QDBusMessage::createError(bus.lastError());
    return bus.call(call, QDBus::Block, ServiceSaver::kTimeoutMilliseconds);
}

} // namespace

ServiceSaver::ServiceSaver() = default;

ServiceSaver::~ServiceSaver() = default;

bool ServiceSaver::Takes(int folder) const
{
    return SavesThroughService(folder);
}

const char* ServiceSaver::Refusal(bool backup, bool attributes) const
{
    return ServiceRefusal(backup, attributes);
}

bool ServiceSaver::SaveString(const OptionsSetting& setting, bool& changed, OptionsFileStatus& status)
{
    const QDBusMessage reply = Call(
        "SaveString", {Bytes(setting.section), Bytes(setting.key), Bytes(setting.value)}, m_interactive);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failed(reply, status.file, status);
    if (reply.signature() != QLatin1String("b")) {
        status = {OptionsFileStatus::SaveError,
                  ServiceNeededReason("an answer of the wrong form: " + reply.signature().toStdString()), status.file};
        return false;
    }
    changed = reply.arguments().at(0).toBool();
    status = {};
    return true;
}

bool ServiceSaver::SaveSettings(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                                OptionsFile::SetReport& report, OptionsFileStatus& status)
{
    QList<service::Setting> list;
    for (const OptionsSetting& s : EachKeyOnce(settings))
        list.append({Bytes(s.section), Bytes(s.key), Bytes(s.value)});
    const QDBusMessage reply = Call("SaveSettings", {QVariant::fromValue(list), check, diff}, m_interactive);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failed(reply, status.file, status);
    const QList<QVariant> out = reply.arguments();
    if (out.size() != 3 || reply.signature() != QLatin1String("baayay")) {
        status = {OptionsFileStatus::SaveError,
                  ServiceNeededReason("an answer of the wrong form: " + reply.signature().toStdString()), status.file};
        return false;
    }
    report = {};
    report.changed = out[0].toBool();
    for (const QByteArray& name : qdbus_cast<QList<QByteArray>>(out[1]))
        report.changedSettings.push_back(Text(name));
    report.diff = Text(out[2].toByteArray());
    status = {};
    return true;
}
