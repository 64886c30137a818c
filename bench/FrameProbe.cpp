// Loaded into a Qt Widgets program with LD_PRELOAD, tells whoever started
// it when the program's first frame is drawn: once a top-level window has
// had its first paint and the event loop is back, the process's peak
// resident memory (VmHWM, in KiB, and a line end) goes to the file
// descriptor named by VELORA_FRAME_FD and the process ends at once (exit
// status 0). Without the variable it does nothing. The start-up benchmark
// times programs as they are installed with it, unchanged.
//
// Qt calls the function below from the constructor of every application
// object, so a program that makes a QCoreApplication for its command line
// first and its QApplication after gets the watcher on both; only a
// QApplication paints.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "frame probe: %s: %s\n", what, std::strerror(errno));
    ::_exit(3);
}

// The number of VmHWM in /proc/self/status, as written there.
std::string PeakKiB()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open /proc/self/status");
    char text[8192];
    size_t have = 0;
    for (ssize_t got; have < sizeof text - 1; have += size_t(got)) {
        got = ::read(fd, text + have, sizeof text - 1 - have);
        if (got < 0 && errno == EINTR) {
            got = 0;
            continue;
        }
        if (got < 0)
            Fail("read /proc/self/status");
        if (got == 0)
            break;
    }
    if (::close(fd) != 0)
        Fail("close /proc/self/status");
    text[have] = '\0';
    const char* line = std::strstr(text, "\nVmHWM:");
    if (!line) {
        errno = ENOENT;
        Fail("VmHWM in /proc/self/status");
    }
    line += std::strlen("\nVmHWM:");
    while (*line == ' ' || *line == '\t')
        ++line;
    return std::string(line, std::strcspn(line, " \n"));
}

class FirstFrameWatcher : public QObject {
public:
    FirstFrameWatcher(int fd, QObject* parent) : QObject(parent), m_fd(fd) {}

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !receiver->isWidgetType() ||
            !static_cast<QWidget*>(receiver)->isWindow())
            return false;
        m_seen = true;
        const int fd = m_fd;
        QTimer::singleShot(0, [fd] {
            const std::string peak = PeakKiB() + "\n";
            ssize_t written;
            do
                written = ::write(fd, peak.data(), peak.size());
            while (written < 0 && errno == EINTR);
            if (written != ssize_t(peak.size())) {
                std::fprintf(stderr, "frame probe: write to descriptor %d: %s\n", fd, std::strerror(errno));
                ::_exit(3);
            }
            ::_exit(0);
        });
        return false;
    }

private:
    int m_fd;
    bool m_seen = false;
};

void WatchForFirstFrame()
{
    const char* named = std::getenv("VELORA_FRAME_FD");
    if (!named || !*named)
        return;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1023) {
        errno = EINVAL;
        Fail("VELORA_FRAME_FD");
    }
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstFrameWatcher(int(fd), app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForFirstFrame)
