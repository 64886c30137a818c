// velora-propertiesd: the settings service on the system bus (root). It is
// started by D-Bus activation and ends on its own when idle.

#include "OptionsFile.h"
#include "PropertiesAdaptor.h"
#include "PropertiesService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <string>
#include <cstdio>
#include <cstring>

#include <dbus/dbus.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int kIdleSeconds = 30;

// How much of what the bus sends the connection reads ahead of the
// messages handled: more than the bus queues for one connection (127 MiB
// by default) and one message more (32 MiB). At libdbus's own figure
// (63 MiB) three refused requests of the largest size stop the reading,
// and it was seen never to start again under Qt: every later call then
// waited for its timeout. Read ahead, such requests are refused one after
// another; the memory they take is what the bus would hold for them.
constexpr long kReadAhead = 256L * 1024 * 1024;

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM (a system manager's stop, an upgrade) ends the service as
    // idleness does: read from a descriptor on this thread, so it is
    // blocked before any thread starts and none of them takes it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    if (const int error = pthread_sigmask(SIG_BLOCK, &terminate, nullptr); error != 0) {
        std::fprintf(stderr, "velora-propertiesd: cannot hold back SIGTERM: %s\n", std::strerror(error));
        return 1;
    }
    const int terminations = ::signalfd(-1, &terminate, SFD_CLOEXEC | SFD_NONBLOCK);
    if (terminations < 0) {
        std::fprintf(stderr, "velora-propertiesd: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velora-propertiesd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The settings service of the Velora device (invalid.velora.Properties1)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption idle(QStringLiteral("idle-exit"),
                                  QStringLiteral("Exit after SECONDS without a call or a hold (default %1).").arg(kIdleSeconds),
                                  QStringLiteral("SECONDS"), QString::number(kIdleSeconds));
    parser.addOption(idle);
    parser.process(app);

    bool numeric = false;
    const int seconds = parser.value(idle).toInt(&numeric);
    if (!numeric || seconds < 0 || seconds > 24 * 3600) {
        std::fprintf(stderr, "velora-propertiesd: --idle-exit takes seconds, 0 to 86400\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "velora-propertiesd: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    dbus_connection_set_max_received_size(static_cast<DBusConnection*>(bus.internalPointer()), kReadAhead);
    // The one file it saves: the package's.
    auto* properties = new PropertiesService(std::string(kPackagedFolder) + "/options.ini", seconds * 1000);
    new PropertiesAdaptor(properties); // the interface on the bus; owned by properties
    // Before the name: the bus takes the service's match for departures
    // before it hands it any call. Here, on the main thread: Qt takes
    // signal connections only from a thread other than the connection's.
    properties->Start();
    // Qt reads and sends the connection's messages on a thread of its own,
    // the one its bus interface object lives in. The service moves there
    // (its timers, watchers and pending calls with it): a call is then
    // taken and answered where it is read, without the two switches
    // between threads that each message to and from an object on the main
    // thread costs (about 70 us each on a virtual machine). From here on
    // every call into it goes through that thread's event loop.
    QThread* const busThread = bus.interface() ? bus.interface()->thread() : QThread::currentThread();
    properties->moveToThread(busThread);
    const Qt::ConnectionType there =
        busThread == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    // Back to this thread to end: its end is told to the connection's
    // thread, which must not be the one that waits for it.
    QThread* const mainThread = QThread::currentThread();
    const auto end = [properties, mainThread, there](int status) {
        QMetaObject::invokeMethod(
            properties,
            [properties, mainThread] {
                properties->StopTimers();
                properties->moveToThread(mainThread);
            },
            there);
        delete properties;
        return status;
    };
    if (!bus.registerObject(QLatin1String(service::kPath), properties, QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "velora-propertiesd: cannot register %s\n", service::kPath);
        return end(1);
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> name = bus.interface()->registerService(
        QLatin1String(service::kName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!name.isValid() || name.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "velora-propertiesd: the name %s is not ours: %s\n", service::kName,
                     qPrintable(name.error().message()));
        return end(1);
    }
    QSocketNotifier stop(terminations, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [properties, terminations] {
        struct signalfd_siginfo info {};
        while (::read(terminations, &info, sizeof info) == ssize_t(sizeof info))
            QMetaObject::invokeMethod(properties, [properties] { properties->Stop(); });
    });
    return end(app.exec());
}
