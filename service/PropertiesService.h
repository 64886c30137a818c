#pragma once

#include "FileBytes.h"
#include "OptionsEdit.h"
#include "ServiceNames.h"
#include "SettingsRequest.h"

#include <QByteArrayList>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;

// The object /invalid/velora/Properties1 of velora-propertiesd: the one
// door through which users other than root change the packaged settings
// file. Each call is read, checked, authorized, and only then acted on:
//
//   - read: an argument is taken apart counting its elements and bytes,
//     and a request that is larger than kMaxRequest, holds more settings
//     than there are known keys, names a key twice, names a key that is
//     not known or gives a value the store cannot write is refused at
//     once, before polkit is asked (nobody is asked for a password for a
//     request that would be refused);
//   - who: the caller's uid is asked of the bus (GetConnectionCredentials,
//     never blocking) once per connection and kept while it is connected;
//   - share: each uid has at most kCallsPerUser calls in flight, and all
//     together at most kCallsInFlight, below the 128 replies the bus lets
//     this connection wait for; a call past its uid's share is refused at
//     once with LimitsExceeded and takes no one else's place;
//   - polkit decides, for the caller's bus name, with a prompt only where
//     the caller's message allows one;
//   - act: the save runs on this one thread, never sleeping on a lock (a
//     busy lock is tried again from a timer, the answer comes later); a
//     caller who left the bus meanwhile gets nothing done.
//
// Every departure from the bus is seen through one NameOwnerChanged match
// for all names: a caller's hold (Watch) ends with it, and its uid is
// forgotten. The service stays while calls are pending or a caller holds
// it, and exits once no call was served for the idle time (refused calls
// do not count), on SIGTERM (Stop), or after an answer once its own
// executable was replaced: the name is released first, then every call
// already queued is answered. While it runs it watches the file and sends
// Changed() whenever the file is replaced.
//
// The bus reaches it through PropertiesAdaptor, the adaptor class made from
// the interface's XML file when the service is built: Qt checks each call's
// signature, gives Introspect that file's interface and relays Changed. The
// methods below take the call (QDBusContext) and answer it later. It lives
// on the thread that Qt reads and sends the connection's messages on
// (main.cpp): everything it does runs there, one thing at a time.
class PropertiesService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // What one uid may have in flight (waiting for its uid, for polkit or
    // for the lock) and what all callers together may; holds are bounded
    // by the same figures, counted apart.
    static constexpr int kCallsPerUser = 16;
    static constexpr int kCallsInFlight = 96;

    PropertiesService(std::string path, int idleMilliseconds, QObject* parent = nullptr);

    // Watches the file and the bus's departures, and starts the idle clock.
    void Start();
    // Ends as when idle: the name released, the calls queued answered.
    void Stop();
    // Stops its timers, on its own thread, before it leaves that thread
    // for good (a timer moved along would be started again there by a
    // call that never runs once the program's loop has ended).
    void StopTimers();

    // The interface's methods, called by the adaptor for a call on the bus.
    // Each but Unwatch answers later (or is refused at once): what it
    // returns is not what is sent.
    service::KnownSettings Read();
    bool SaveString(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // The settings as read so far: the read stopped where the request
    // became too large (request.refusal).
    bool SaveSettings(const service::SettingsRequest& request, bool check, bool diff, QByteArrayList& changedSettings,
                      QByteArray& diffText);
    void Watch();
    void Unwatch();

signals:
    // The file was replaced, by anyone (sent on the bus by the adaptor).
    void Changed();

private slots:
    void NameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Who called, as the bus said.
    struct Who {
        uint uid = 0;
        std::string user;             // the uid's name when the bus said who (empty: none)
        std::optional<uint> loginUid; // for a root caller whose process has one
    };
    // The answer; nothing while the file's lock is held by another save
    // (the work is tried again later).
    using Work = std::function<std::optional<QDBusMessage>(const QDBusMessage& call, const Who& who)>;
    struct Request {
        QDBusMessage call; // small: the whole request was counted before it was taken
        const char* action;
        Work work;
        Who who;
        std::chrono::steady_clock::time_point lockDeadline{};
    };
    struct Caller {
        std::optional<Who> who;        // once the bus said
        bool asked = false;            // GetConnectionCredentials sent
        std::vector<Request> waiting;  // until the bus says
        bool holds = false;
    };

    // Takes the current call (a checked one) for a late answer, within its
    // uid's share.
    void Later(const char* action, Work work);
    // Refuses the current call at once.
    void RefuseNow(const char* name, const std::string& reason);
    void Take(const QDBusMessage& call, const char* action, Work work);
    void Credentials(const QString& sender, const QDBusMessage& answer);
    void Authorize(Request request);
    void Run(Request request);
    // Sends the answer (none for a caller who left) and ends the call.
    void Answer(const Request& request, const QDBusMessage& reply, bool served);
    void Refuse(const QDBusMessage& error);
    bool Gone(const QString& sender) const { return !m_callers.contains(sender); }

    // The work of each method once polkit said yes.
    std::optional<QDBusMessage> ReadNow(const QDBusMessage& call);
    std::optional<QDBusMessage> SaveStringNow(const QDBusMessage& call, const Who& who, const service::Setting& setting);
    std::optional<QDBusMessage> SaveSettingsNow(const QDBusMessage& call, const Who& who,
                                                const std::vector<OptionsSetting>& settings, bool check, bool diff);
    std::optional<QDBusMessage> WatchNow(const QDBusMessage& call, const Who& who);

    QDBusMessage Error(const QDBusMessage& call, const char* name, const std::string& reason) const;
    // The answer to a failed save, from the writer's status.
    QDBusMessage SaveFailed(const QDBusMessage& call, const struct OptionsFileStatus& status) const;
    // Why a setting is not taken (unknown key, a value the store cannot
    // write); empty when it is.
    static std::string Refusal(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    void Release(const QString& caller);
    // Sends Changed when the file is not the one last seen.
    void FileMayHaveChanged();
    // Which file the path names now: looked up in the folder the service
    // opened once (again only when the file is not in it).
    std::optional<FileIdentity> Identity();
    // Exits once nothing is pending, nobody holds and no call was served for the idle time.
    void IdleCheck();
    void Exit();

    std::string m_path;
    int m_idleMilliseconds;
    QElapsedTimer m_sinceServed;
    bool m_exiting = false;
    QTimer* m_drain = nullptr; // while exiting: ends the program once no call is pending
    QTimer m_idle; // a child, so that it moves with the service to another thread
    QHash<QString, Caller> m_callers;  // by unique name, while connected
    QHash<uint, int> m_callsOf;        // calls in flight by uid
    QHash<uint, int> m_holdsOf;        // holds by uid
    int m_calls = 0;                   // calls in flight, all uids
    int m_lookups = 0;                 // GetConnectionCredentials in flight
    int m_waiting = 0;                 // calls waiting for their caller's uid
    int m_holds = 0;
    QFileSystemWatcher* m_files = nullptr;
    std::optional<FileInFolder> m_folder; // the file's folder, open
    std::optional<FileIdentity> m_known;
};
