#include "PropertiesService.h"

#include "Audit.h"
#include "OptionKeys.h"
#include "OptionsEdit.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "PolkitTypes.h"
#include "ServicePolicy.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
const char* const kTwice = QT_TRANSLATE_NOOP("OptionsFile", "The request names a key twice");

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";

// A save that finds the file's lock held tries again this often, for at
// most the store's own wait; the thread never sleeps on it.
constexpr std::chrono::milliseconds kLockRetry{20};

// Whether this program's file was replaced (an upgrade): the kernel then
// names it "PATH (deleted)".
bool ExecutableReplaced()
{
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    if (length < 0 || size_t(length) >= sizeof target)
        return false; // no /proc: nothing to go by
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string_view name(target, size_t(length));
    return name.size() > kDeleted.size() && name.substr(name.size() - kDeleted.size()) == kDeleted;
}

// The login uid of a process, where it has one.
std::optional<uint> LoginUid(uint pid)
{
    QFile file(QStringLiteral("/proc/%1/loginuid").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool number = false;
    const uint uid = QString::fromLatin1(file.read(16)).trimmed().toUInt(&number);
    if (!number || uid == uint(-1))
        return std::nullopt;
    return uid;
}

const char* ResultWord(const OptionsFileStatus& status)
{
    switch (status.error) {
    case OptionsFileStatus::NoError: return "ok";
    case OptionsFileStatus::OpenError: return "open";
    case OptionsFileStatus::WriteError: return "write";
    case OptionsFileStatus::SaveError: return "save";
    }
    return "save";
}

} // namespace


PropertiesService::PropertiesService(std::string path, int idleMilliseconds, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_idleMilliseconds(idleMilliseconds), m_idle(this)
{
    service::RegisterTypes();
    qDBusRegisterMetaType<service::SettingsRequest>();
    RegisterPolkitTypes();
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { IdleCheck(); });
}

void PropertiesService::Start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Every name that leaves the bus, through one match for all of them:
    // a hold ends with its caller, a caller's uid is forgotten. Qt adds the
    // rule without asking whether the bus took it; the same rule added
    // here is asked, and without it the service does not go on.
    const QStringList departures = {QString(), QString(), QLatin1String("")};
    bus.connect(QLatin1String(kBus), QLatin1String(kBusPath), QLatin1String(kBus), QStringLiteral("NameOwnerChanged"),
                departures, QStringLiteral("sss"), this, SLOT(NameOwnerChanged(QString, QString, QString)));
    QDBusMessage match = QDBusMessage::createMethodCall(QLatin1String(kBus), QLatin1String(kBusPath),
                                                        QLatin1String(kBus), QStringLiteral("AddMatch"));
    match.setArguments({QStringLiteral("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg2=''")});
    auto* added = new QDBusPendingCallWatcher(bus.asyncCall(match), this);
    connect(added, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError()) {
            qWarning("velora-propertiesd: the bus does not tell this service who leaves (%s): ending",
                     qPrintable(answer->error().message()));
            Exit();
        }
    });

    // The file and its folder: a replace swaps the file for a new one.
    m_files = new QFileSystemWatcher(this);
    const QString file = QFile::decodeName(m_path.c_str());
    m_files->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file))
        m_files->addPath(file);
    connect(m_files, &QFileSystemWatcher::fileChanged, this, [this] { FileMayHaveChanged(); });
    connect(m_files, &QFileSystemWatcher::directoryChanged, this, [this] { FileMayHaveChanged(); });
    m_folder = OpenTrustedFolder(m_path);
    m_known = Identity();
    m_sinceServed.start();
    IdleCheck();
}

void PropertiesService::Stop()
{
    Exit();
}

void PropertiesService::StopTimers()
{
    m_idle.stop();
    if (m_drain)
        m_drain->stop();
}

std::optional<FileIdentity> PropertiesService::Identity()
{
    struct stat st {};
    const auto look = [&] {
        return m_folder && ::fstatat(m_folder->folder.Get(), m_folder->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    // Each save and each change the watcher reports asks this: one status
    // of the name in the open folder. The path is looked up again only for
    // a file that is not there (the folder itself replaced, or not made yet).
    if (!look()) {
        m_folder = OpenTrustedFolder(m_path);
        if (!look())
            return std::nullopt;
    }
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityOf(st);
}

void PropertiesService::FileMayHaveChanged()
{
    const std::optional<FileIdentity> now = Identity();
    // The new file, after a replace: the watch of the old one ended with it.
    const QString file = QFile::decodeName(m_path.c_str());
    if (now && !m_files->files().contains(file))
        m_files->addPath(file);
    if (now.has_value() == m_known.has_value() && (!now || *now == *m_known))
        return;
    m_known = now;
    emit Changed();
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

void PropertiesService::Refuse(const QDBusMessage& error)
{
    // At once, and no change to the idle clock: a refused call keeps
    // nothing running.
    QDBusConnection::systemBus().send(error);
}

void PropertiesService::RefuseNow(const char* name, const std::string& reason)
{
    setDelayedReply(true);
    Refuse(Error(message(), name, reason));
}

void PropertiesService::Later(const char* action, Work work)
{
    setDelayedReply(true);
    Take(message(), action, std::move(work));
}

service::KnownSettings PropertiesService::Read()
{
    Later(service::kReadAction, [this](const QDBusMessage& c, const Who&) { return ReadNow(c); });
    return {};
}

void PropertiesService::Watch()
{
    Later(service::kReadAction, [this](const QDBusMessage& c, const Who& who) { return WatchNow(c, who); });
}

void PropertiesService::Unwatch()
{
    // Only the caller's own hold: nothing to ask polkit about, and the
    // answer is Qt's, at once.
    Release(message().service());
}

bool PropertiesService::SaveString(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    // Checked whole before polkit is asked: no prompt for a request never taken.
    const service::Setting s{section, key, value};
    const std::string refusal = s.section.size() + s.key.size() + s.value.size() > service::kMaxRequest
                                    ? std::string(service::kTooLarge)
                                    : Refusal(s.section, s.key, s.value);
    if (!refusal.empty()) {
        RefuseNow(service::kErrorWrite, refusal);
        return false;
    }
    Later(service::kSaveAction, [this, s](const QDBusMessage& c, const Who& who) { return SaveStringNow(c, who, s); });
    return false;
}

bool PropertiesService::SaveSettings(const service::SettingsRequest& request, bool check, bool diff, QByteArrayList&,
                                     QByteArray&)
{
    std::string refusal = request.refusal;
    for (size_t i = 0; refusal.empty() && i < request.settings.size(); ++i) {
        const OptionsSetting& s = request.settings[i];
        refusal = Refusal(Bytes(s.section), Bytes(s.key), Bytes(s.value));
        for (size_t j = 0; refusal.empty() && j < i; ++j)
            if (request.settings[j].section == s.section && request.settings[j].key == s.key)
                refusal = kTwice;
    }
    if (!refusal.empty()) {
        RefuseNow(service::kErrorWrite, refusal);
        return false;
    }
    Later(service::kSaveAction, [this, settings = request.settings, check, diff](const QDBusMessage& c, const Who& who) {
        return SaveSettingsNow(c, who, settings, check, diff);
    });
    return false;
}

void PropertiesService::Take(const QDBusMessage& call, const char* action, Work work)
{
    const QString sender = call.service();
    Caller& caller = m_callers[sender];
    Request request{call, action, std::move(work), {}, {}};
    if (caller.who) {
        request.who = *caller.who;
        Authorize(std::move(request));
        return;
    }
    // The uid is not known yet: the call waits for it, within a share of
    // its own (every call of one connection is one uid's).
    if (int(caller.waiting.size()) >= kCallsPerUser || m_waiting >= kCallsInFlight ||
        (!caller.asked && m_calls + m_lookups >= kCallsInFlight)) {
        Refuse(call.createErrorReply(QLatin1String(kLimitsExceeded),
                                     QStringLiteral("Too many calls of this caller in flight")));
        if (caller.waiting.empty() && !caller.asked)
            m_callers.remove(sender);
        return;
    }
    caller.waiting.push_back(std::move(request));
    ++m_waiting;
    m_idle.stop();
    if (caller.asked)
        return;
    caller.asked = true;
    ++m_lookups;
    QDBusMessage ask = QDBusMessage::createMethodCall(QLatin1String(kBus), QLatin1String(kBusPath),
                                                      QLatin1String(kBus), QStringLiteral("GetConnectionCredentials"));
    ask.setArguments({sender});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sender](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        --m_lookups;
        Credentials(sender, answer->reply());
    });
}

void PropertiesService::Credentials(const QString& sender, const QDBusMessage& answer)
{
    const auto found = m_callers.find(sender);
    if (found == m_callers.end()) {
        IdleCheck(); // it left meanwhile, with its calls
        return;
    }
    std::vector<Request> waiting = std::move(found->waiting);
    found->waiting.clear();
    m_waiting -= int(waiting.size());
    const QVariantMap credentials = answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1
                                        ? qdbus_cast<QVariantMap>(answer.arguments().at(0))
                                        : QVariantMap();
    bool known = false;
    const uint uid = credentials.value(QStringLiteral("UnixUserID")).toUInt(&known);
    if (!known) {
        // Not known to the bus (it left, or the bus cannot say): refused.
        m_callers.erase(found);
        for (const Request& request : waiting)
            Refuse(request.call.createErrorReply(QDBusError::AccessDenied,
                                                 QStringLiteral("The caller's uid is not known")));
        IdleCheck();
        return;
    }
    Who who{uid, UserName(uid_t(uid)), std::nullopt};
    // A root caller may act for a user who logged in (a web console's
    // administrative access comes as root): its login uid names that user.
    bool pidKnown = false;
    const uint pid = credentials.value(QStringLiteral("ProcessID")).toUInt(&pidKnown);
    if (uid == 0 && pidKnown)
        who.loginUid = LoginUid(pid);
    found->who = who;
    for (Request& request : waiting) {
        request.who = who;
        Authorize(std::move(request));
    }
    IdleCheck();
}

void PropertiesService::Authorize(Request request)
{
    const uint uid = request.who.uid;
    if (m_callsOf.value(uid) >= kCallsPerUser || m_calls >= kCallsInFlight - m_lookups) {
        Refuse(request.call.createErrorReply(QLatin1String(kLimitsExceeded),
                                             QStringLiteral("Too many calls of uid %1 in flight").arg(uid)));
        return;
    }
    ++m_callsOf[uid];
    ++m_calls;
    m_idle.stop();

    // A prompt only where the caller asked for one: a script that cannot
    // answer it is refused at once instead of waiting for it.
    const uint flags = request.call.isInteractiveAuthorizationAllowed() ? kPolkitAllowUserInteraction : 0;
    const QDBusMessage check = PolkitCheck(request.call.service(), QLatin1String(request.action), flags);
    const QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(check, kPolkitTimeout);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request = std::move(request)](QDBusPendingCallWatcher* answer) mutable {
                answer->deleteLater();
                const QDBusPendingReply<PolkitResult> reply = *answer;
                if (reply.isError()) {
                    // No polkit, no answer: refused, with the bus's own reason.
                    Answer(request, request.call.createErrorReply(reply.error()), false);
                    return;
                }
                if (!reply.value().authorized) {
                    Answer(request, Error(request.call, service::kErrorNotAuthorized, kNotAuthorized), false);
                    return;
                }
                request.lockDeadline = std::chrono::steady_clock::now() + ::kLockWait;
                Run(std::move(request));
            });
}

void PropertiesService::Run(Request request)
{
    // A caller who left meanwhile gets nothing done: the bus said so
    // before it passed on anything that came after.
    if (Gone(request.call.service())) {
        Answer(request, QDBusMessage(), false);
        return;
    }
    std::optional<QDBusMessage> reply = request.work(request.call, request.who);
    if (reply) {
        Answer(request, *reply, true);
        return;
    }
    // Another save holds the file's lock: tried again from the timer, up
    // to the store's own wait, so that every other caller is answered
    // meanwhile.
    if (std::chrono::steady_clock::now() >= request.lockDeadline) {
        Answer(request, Error(request.call, service::kErrorSave, "Another save of this file has not ended"), true);
        return;
    }
    QTimer::singleShot(kLockRetry, this, [this, request = std::move(request)]() mutable { Run(std::move(request)); });
}

void PropertiesService::Answer(const Request& request, const QDBusMessage& reply, bool served)
{
    if (reply.type() != QDBusMessage::InvalidMessage && !Gone(request.call.service()))
        QDBusConnection::systemBus().send(reply);
    const uint uid = request.who.uid;
    if (--m_callsOf[uid] <= 0)
        m_callsOf.remove(uid);
    --m_calls;
    if (served)
        m_sinceServed.restart();
    // Our own saves are seen at once, not only when the watcher says so.
    FileMayHaveChanged();
    // After an upgrade the old program answers what it took, and no more.
    if (ExecutableReplaced())
        Exit();
    IdleCheck();
}

std::optional<QDBusMessage> PropertiesService::ReadNow(const QDBusMessage& call)
{
    std::string text, why;
    if (!ReadFileBytes(m_path, text, &why))
        return Error(call, service::kErrorOpen, why);
    OptionsStore store;
    store.LoadText(text);
    service::KnownSettings settings;
    for (const OptionKey& key : kOptionKeys)
        if (const std::optional<std::string> value = store.Find(std::string(key.name)))
            settings.insert(QString::fromLatin1(key.name.data(), qsizetype(key.name.size())), Bytes(*value));
    return call.createReply(QVariant::fromValue(settings));
}

namespace {

// The store as the service saves with it: a lock held by another save
// fails the try at once (OptionsFile::LockBusy), to be made again later.
StoreHooks NoLockWait()
{
    StoreHooks hooks;
    hooks.lockWait = std::chrono::milliseconds(0);
    return hooks;
}

AuditEntry Audited(uint uid, std::string user, std::optional<uint> loginUid, std::vector<std::string> keys)
{
    AuditEntry entry;
    entry.uid = uid_t(uid);
    entry.user = std::move(user);
    if (loginUid)
        entry.loginUid = uid_t(*loginUid);
    entry.keys = std::move(keys);
    return entry;
}

} // namespace

std::optional<QDBusMessage> PropertiesService::SaveStringNow(const QDBusMessage& call, const Who& who,
                                                             const service::Setting& s)
{
    OptionsFile file(m_path, NoLockWait());
    // No zero byte inside: Refusal said so.
    const bool saved = file.SaveString(s.section.constData(), s.key.constData(), s.value.constData());
    if (!saved && file.LockBusy())
        return std::nullopt;
    AuditEntry entry = Audited(who.uid, who.user, who.loginUid, {Text(s.section) + "/" + Text(s.key)});
    entry.changed = file.Replaced();
    entry.result = ResultWord(file.Status());
    WriteAudit(entry);
    if (!saved)
        return SaveFailed(call, file.Status());
    return call.createReply(file.Replaced());
}

std::optional<QDBusMessage> PropertiesService::SaveSettingsNow(const QDBusMessage& call, const Who& who,
                                                               const std::vector<OptionsSetting>& settings, bool check,
                                                               bool diff)
{
    OptionsFile file(m_path, NoLockWait());
    OptionsFile::SetReport report;
    const bool saved = file.SaveSettingsReported(settings, check, diff, m_path, report);
    if (!saved && file.LockBusy())
        return std::nullopt;
    if (!check) {
        std::vector<std::string> keys;
        for (const OptionsSetting& s : settings)
            keys.push_back(s.section + "/" + s.key);
        AuditEntry entry = Audited(who.uid, who.user, who.loginUid, std::move(keys));
        entry.changed = report.changed;
        entry.result = ResultWord(file.Status());
        WriteAudit(entry);
    }
    if (!saved)
        return SaveFailed(call, file.Status());
    QList<QByteArray> names;
    for (const std::string& name : report.changedSettings)
        names.append(Bytes(name));
    return call.createReply({report.changed, QVariant::fromValue(names), Bytes(report.diff)});
}

std::optional<QDBusMessage> PropertiesService::WatchNow(const QDBusMessage& call, const Who& who)
{
    // A hold that reached a service on its way out: the caller is told to
    // call again (and starts a new one).
    if (m_exiting)
        return call.createErrorReply(QDBusError::NoServer,
                                     QStringLiteral("velora-propertiesd is ending: call Watch again"));
    Caller& caller = m_callers[call.service()];
    if (caller.holds)
        return call.createReply();
    if (m_holdsOf.value(who.uid) >= kCallsPerUser || m_holds >= kCallsInFlight)
        return call.createErrorReply(QLatin1String(kLimitsExceeded),
                                     QStringLiteral("Too many holds of uid %1").arg(who.uid));
    caller.holds = true;
    ++m_holdsOf[who.uid];
    ++m_holds;
    return call.createReply();
}

void PropertiesService::NameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    // A unique name that has no owner any more: that connection is gone.
    if (!newOwner.isEmpty() || !name.startsWith(QLatin1Char(':')))
        return;
    const auto found = m_callers.find(name);
    if (found == m_callers.end())
        return;
    Release(name);
    m_waiting -= int(found->waiting.size());
    m_callers.erase(found);
    IdleCheck();
}

void PropertiesService::Release(const QString& name)
{
    const auto found = m_callers.find(name);
    if (found == m_callers.end() || !found->holds)
        return;
    found->holds = false;
    const uint uid = found->who ? found->who->uid : 0;
    if (--m_holdsOf[uid] <= 0)
        m_holdsOf.remove(uid);
    --m_holds;
    IdleCheck();
}

void PropertiesService::IdleCheck()
{
    if (m_exiting || m_calls > 0 || m_waiting > 0 || m_holds > 0) {
        m_idle.stop();
        return;
    }
    // The idle time counts from the last call served: refused calls do
    // not keep the service running.
    const qint64 left = m_idleMilliseconds - m_sinceServed.elapsed();
    if (left <= 0) {
        Exit();
        return;
    }
    m_idle.start(int(left));
}

void PropertiesService::Exit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    m_idle.stop();
    // The name goes first: a call from now on starts a new service. Calls
    // that reached this one before are in its queue already (the bus sends
    // in order, and the release's answer comes after them): they are
    // answered before it ends.
    QDBusMessage release = QDBusMessage::createMethodCall(QLatin1String(kBus), QLatin1String(kBusPath),
                                                          QLatin1String(kBus), QStringLiteral("ReleaseName"));
    release.setArguments({QLatin1String(service::kName)});
    auto* released = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(release), this);
    connect(released, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        m_drain = new QTimer(this);
        m_drain->setInterval(200);
        connect(m_drain, &QTimer::timeout, this, [this] {
            // The application's loop runs on the main thread: quit there.
            if (m_calls == 0 && m_waiting == 0 && m_lookups == 0)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        });
        m_drain->start();
    });
}
