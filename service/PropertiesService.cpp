#include "PropertiesService.h"

#include "OptionKeys.h"
#include "OptionsEdit.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "RemoteSaver.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMap>

#include <vector>

namespace {

constexpr const char* kReadAction = "invalid.velora.properties.read";
constexpr const char* kSaveAction = "invalid.velora.properties.save";

// polkit's subject: a kind and its details, here the caller's bus name.
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

using PolkitDetails = QMap<QString, QString>;

// CheckAuthorization's answer: is_authorized, is_challenge, details.
struct PolkitResult {
    bool authorized = false;
    bool challenge = false;
    PolkitDetails details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitResult& result)
{
    argument.beginStructure();
    argument << result.authorized << result.challenge << result.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitResult& result)
{
    argument.beginStructure();
    argument >> result.authorized >> result.challenge >> result.details;
    argument.endStructure();
    return argument;
}

// The flag that lets polkit ask the user (an authentication agent's prompt).
constexpr uint kAllowUserInteraction = 1;

// As long as a client waits for its answer: a password prompt fits.
constexpr int kPolkitTimeout = 120 * 1000;

std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

const char* const kNotKnown = QT_TRANSLATE_NOOP("OptionsFile", "Not one of the known keys");
const char* const kTooLarge = QT_TRANSLATE_NOOP("OptionsFile", "The request is larger than 64 KiB");

} // namespace

Q_DECLARE_METATYPE(PolkitSubject)
Q_DECLARE_METATYPE(PolkitResult)

PropertiesService::PropertiesService(std::string path, int idleMilliseconds, QObject* parent)
    : QDBusVirtualObject(parent), m_path(std::move(path))
{
    service::RegisterTypes();
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<PolkitDetails>();
    qDBusRegisterMetaType<PolkitResult>();
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, [this] { IdleCheck(); });
}

void PropertiesService::Start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // A hold ends when its caller leaves the bus.
    m_callers = new QDBusServiceWatcher(this);
    m_callers->setConnection(bus);
    m_callers->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_callers, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& caller) { Release(caller); });

    // The file and its folder: a replace swaps the file for a new one.
    m_files = new QFileSystemWatcher(this);
    const QString file = QFile::decodeName(m_path.c_str());
    m_files->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file))
        m_files->addPath(file);
    connect(m_files, &QFileSystemWatcher::fileChanged, this, [this] { FileMayHaveChanged(); });
    connect(m_files, &QFileSystemWatcher::directoryChanged, this, [this] { FileMayHaveChanged(); });
    m_known = CurrentIdentity(m_path);
    m_idle.start();
}

void PropertiesService::FileMayHaveChanged()
{
    const QString file = QFile::decodeName(m_path.c_str());
    if (QFileInfo::exists(file) && !m_files->files().contains(file))
        m_files->addPath(file); // the new file, after a replace
    const std::optional<FileIdentity> now = CurrentIdentity(m_path);
    if (now.has_value() == m_known.has_value() && (!now || *now == *m_known))
        return;
    m_known = now;
    QDBusConnection::systemBus().send(
        QDBusMessage::createSignal(service::kPath, service::kInterface, QStringLiteral("Changed")));
}

QDBusMessage PropertiesService::Error(const QDBusMessage& call, const char* name, const std::string& reason) const
{
    return call.createErrorReply(QLatin1String(name), QString::fromStdString(reason + ": " + m_path));
}

QDBusMessage PropertiesService::SaveFailed(const QDBusMessage& call, const OptionsFileStatus& status) const
{
    const char* name = status.error == OptionsFileStatus::OpenError    ? service::kErrorOpen
                       : status.error == OptionsFileStatus::WriteError ? service::kErrorWrite
                                                                       : service::kErrorSave;
    return call.createErrorReply(QLatin1String(name), QString::fromStdString(status.Detail()));
}

std::string PropertiesService::Refusal(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    const std::string name = Text(section) + "/" + Text(key);
    if (section.contains('/') || !FindOptionKey(name))
        return kNotKnown;
    return RefusalOfSetting(Text(section), Text(key), Text(value));
}

QString PropertiesService::introspect(const QString&) const
{
    QFile file(QStringLiteral(":/velora/invalid.velora.Properties1.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString xml = QString::fromUtf8(file.readAll());
    const qsizetype begin = xml.indexOf(QLatin1String("<interface"));
    const qsizetype end = xml.lastIndexOf(QLatin1String("</interface>"));
    if (begin < 0 || end < begin)
        return {};
    return xml.mid(begin, end + qsizetype(sizeof "</interface>" - 1) - begin);
}

bool PropertiesService::handleMessage(const QDBusMessage& call, const QDBusConnection&)
{
    if (call.interface() != QLatin1String(service::kInterface))
        return false; // Introspectable and the rest: Qt's own
    // Every call starts the idle time again, a refused one too.
    if (m_pending == 0 && m_holders.isEmpty())
        m_idle.start();
    struct Method {
        const char* name;
        const char* signature;
        void (PropertiesService::*run)(const QDBusMessage&);
    };
    static const Method kMethods[] = {
        {"Read", "", &PropertiesService::Read},
        {"SaveString", "ayayay", &PropertiesService::SaveString},
        {"SaveSettings", "a(ayayay)bb", &PropertiesService::SaveSettings},
        {"Watch", "", &PropertiesService::Watch},
        {"Unwatch", "", &PropertiesService::Unwatch},
    };
    for (const Method& m : kMethods) {
        if (call.member() != QLatin1String(m.name))
            continue;
        if (call.signature() != QLatin1String(m.signature)) {
            QDBusConnection::systemBus().send(call.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2)").arg(call.member(), QLatin1String(m.signature))));
            return true;
        }
        (this->*m.run)(call);
        return true;
    }
    QDBusConnection::systemBus().send(
        call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1").arg(call.member())));
    return true;
}

void PropertiesService::Authorized(const QDBusMessage& call, const char* action, Work work)
{
    ++m_pending;
    m_idle.stop();

    QDBusMessage check = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const PolkitSubject subject{QStringLiteral("system-bus-name"),
                                {{QStringLiteral("name"), call.service()}}};
    check.setArguments({QVariant::fromValue(subject), QLatin1String(action), QVariant::fromValue(PolkitDetails()),
                        kAllowUserInteraction, QString()});
    const QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(check, kPolkitTimeout);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, call, work](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<PolkitResult> reply = *answer;
        if (reply.isError()) {
            // No polkit, no answer: refused, with the bus's own reason.
            Answer(call.createErrorReply(reply.error()));
            return;
        }
        if (!reply.value().authorized) {
            Answer(Error(call, service::kErrorNotAuthorized, kNotAuthorized));
            return;
        }
        // A caller who left meanwhile gets nothing done: its name could be
        // anyone's by now.
        const QDBusReply<bool> there = QDBusConnection::systemBus().interface()->isServiceRegistered(call.service());
        if (!there.isValid() || !there.value()) {
            Answer(QDBusMessage());
            return;
        }
        Answer(work(call));
    });
}

void PropertiesService::Answer(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::InvalidMessage)
        QDBusConnection::systemBus().send(reply);
    --m_pending;
    // Our own saves are seen at once, not only when the watcher says so.
    FileMayHaveChanged();
    if (m_pending == 0 && m_holders.isEmpty())
        m_idle.start();
}

void PropertiesService::Read(const QDBusMessage& request)
{
    Authorized(request, kReadAction, [this](const QDBusMessage& call) {
        std::string text, why;
        if (!ReadFileBytes(m_path, text, &why))
            return Error(call, service::kErrorOpen, why);
        OptionsStore store;
        store.LoadText(text);
        QMap<QString, QByteArray> settings;
        for (const OptionKey& key : kOptionKeys)
            if (const std::optional<std::string> value = store.Find(std::string(key.name)))
                settings.insert(QString::fromLatin1(key.name.data(), qsizetype(key.name.size())), Bytes(*value));
        return call.createReply(QVariant::fromValue(settings));
    });
}

void PropertiesService::SaveString(const QDBusMessage& request)
{
    const QList<QVariant> in = request.arguments();
    const QByteArray section = in.at(0).toByteArray(), key = in.at(1).toByteArray(), value = in.at(2).toByteArray();
    // Refused before polkit is asked: no prompt for a request never taken.
    if (section.size() + key.size() + value.size() > service::kMaxRequest) {
        QDBusConnection::systemBus().send(Error(request, service::kErrorWrite, kTooLarge));
        return;
    }
    Authorized(request, kSaveAction, [this, section, key, value](const QDBusMessage& call) {
        if (const std::string refusal = Refusal(section, key, value); !refusal.empty())
            return Error(call, service::kErrorWrite, refusal);
        OptionsFile file(m_path);
        // No zero byte inside: Refusal said so.
        if (!file.SaveString(section.constData(), key.constData(), value.constData()))
            return SaveFailed(call, file.Status());
        return call.createReply();
    });
}

void PropertiesService::SaveSettings(const QDBusMessage& request)
{
    const QList<QVariant> in = request.arguments();
    const QList<service::Setting> settings = qdbus_cast<QList<service::Setting>>(in.at(0));
    const bool check = in.at(1).toBool(), diff = in.at(2).toBool();
    qsizetype size = 0;
    for (const service::Setting& s : settings)
        size += s.section.size() + s.key.size() + s.value.size();
    if (size > service::kMaxRequest) {
        QDBusConnection::systemBus().send(Error(request, service::kErrorWrite, kTooLarge));
        return;
    }
    Authorized(request, kSaveAction, [this, settings, check, diff](const QDBusMessage& call) {
        std::vector<OptionsSetting> wanted;
        for (const service::Setting& s : settings) {
            if (const std::string refusal = Refusal(s.section, s.key, s.value); !refusal.empty())
                return Error(call, service::kErrorWrite, refusal);
            wanted.push_back({Text(s.section), Text(s.key), Text(s.value)});
        }
        OptionsFile file(m_path);
        OptionsFile::SetReport report;
        if (!file.SaveSettingsReported(wanted, check, diff, m_path, report))
            return SaveFailed(call, file.Status());
        QList<QByteArray> names;
        for (const std::string& name : report.changedSettings)
            names.append(Bytes(name));
        return call.createReply({report.changed, QVariant::fromValue(names), Bytes(report.diff)});
    });
}

void PropertiesService::Watch(const QDBusMessage& request)
{
    Authorized(request, kReadAction, [this](const QDBusMessage& call) {
        // A hold that reached a service on its way out: it stays if it can
        // take its name back, else the caller is told to call again (and
        // starts a new one).
        if (m_exiting && !Stay())
            return call.createErrorReply(QDBusError::NoServer,
                                         QStringLiteral("velora-propertiesd is ending: call Watch again"));
        if (!m_holders.contains(call.service())) {
            m_holders.insert(call.service());
            m_callers->addWatchedService(call.service());
        }
        return call.createReply();
    });
}

void PropertiesService::Unwatch(const QDBusMessage& request)
{
    // Only the caller's own hold: nothing to ask polkit about.
    Release(request.service());
    QDBusConnection::systemBus().send(request.createReply());
}

void PropertiesService::Release(const QString& caller)
{
    m_holders.remove(caller);
    m_callers->removeWatchedService(caller);
    if (m_pending == 0 && m_holders.isEmpty())
        m_idle.start();
}

void PropertiesService::IdleCheck()
{
    if (m_pending > 0 || !m_holders.isEmpty())
        return;
    Exit();
}

void PropertiesService::Exit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    // The name goes first: a call from now on starts a new service. Calls
    // that reached this one before are in its queue already (the bus sends
    // in order, and the release's answer comes after them): they are
    // answered before it ends.
    QDBusConnection::systemBus().interface()->unregisterService(QLatin1String(service::kName));
    m_drain = new QTimer(this);
    m_drain->setInterval(200);
    connect(m_drain, &QTimer::timeout, this, [this] {
        if (m_pending == 0)
            QCoreApplication::quit();
    });
    m_drain->start();
}

bool PropertiesService::Stay()
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> name =
        QDBusConnection::systemBus().interface()->registerService(QLatin1String(service::kName),
                                                                  QDBusConnectionInterface::DontQueueService,
                                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (!name.isValid() || name.value() != QDBusConnectionInterface::ServiceRegistered)
        return false; // a new service has it already
    m_exiting = false;
    delete m_drain;
    m_drain = nullptr;
    return true;
}
