#pragma once

#include "FileBytes.h"
#include "ServiceNames.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class QDBusServiceWatcher;
class QFileSystemWatcher;

// The object /invalid/velora/Properties1 of velora-propertiesd: the one
// door through which users other than root change the packaged settings
// file. Every call is answered late: polkit is asked first (for the
// caller's bus name, with interaction allowed), and only a yes lets the
// call touch the file, and only while the caller is still on the bus.
// The saves run on this one thread, one after another.
//
// The service stays while calls are pending or a caller holds Watch(),
// and exits when it has been idle for the idle time. While it runs it
// watches the file and sends Changed() whenever the file is replaced.
//
// A virtual object rather than exported slots: the answers come late, and
// Introspect answers with the interface's own XML file, built in.
class PropertiesService : public QDBusVirtualObject {
public:
    PropertiesService(std::string path, int idleMilliseconds, QObject* parent = nullptr);

    // Watches the file and starts the idle clock.
    void Start();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    using Work = std::function<QDBusMessage(const QDBusMessage& call)>;
    // Takes the call for a late answer: polkit is asked for action, and
    // with its yes work makes the answer.
    void Authorized(const QDBusMessage& call, const char* action, Work work);
    void Read(const QDBusMessage& call);
    void SaveString(const QDBusMessage& call);
    void SaveSettings(const QDBusMessage& call);
    void Watch(const QDBusMessage& call);
    void Unwatch(const QDBusMessage& call);
    // Sends the reply (none for a caller who left) and ends the call.
    void Answer(const QDBusMessage& reply);
    QDBusMessage Error(const QDBusMessage& call, const char* name, const std::string& reason) const;
    // The answer to a failed save, from the writer's status.
    QDBusMessage SaveFailed(const QDBusMessage& call, const struct OptionsFileStatus& status) const;
    // Why a setting is not taken (unknown key, a value the store cannot
    // write); empty when it is.
    static std::string Refusal(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    void Release(const QString& caller);
    void FileMayHaveChanged();
    void IdleCheck();
    void Exit();
    // Takes the name back while exiting; false when another service has it.
    bool Stay();

    std::string m_path;
    int m_pending = 0;
    bool m_exiting = false;
    QTimer* m_drain = nullptr; // while exiting: ends the program once no call is pending
    QSet<QString> m_holders;
    QTimer m_idle;
    QDBusServiceWatcher* m_callers = nullptr;
    QFileSystemWatcher* m_files = nullptr;
    std::optional<FileIdentity> m_known;
};
