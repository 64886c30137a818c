#include "CommandLine.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The value of a Qt option given as "-name VALUE", "--name VALUE",
// "-name=VALUE" or "--name=VALUE"; null when it is not given.
QByteArray QtOption(int argc, char** argv, const QByteArray& name)
{
    for (int i = 1; i < argc; ++i) {
        QByteArray arg(argv[i]);
        if (arg.startsWith("--"))
            arg.remove(0, 1);
        if (arg == "-" + name && i + 1 < argc)
            return QByteArray(argv[i + 1]);
        if (arg.startsWith("-" + name + "="))
            return arg.mid(name.size() + 2);
    }
    return {};
}

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Whether something listens on the local stream socket PATH; with
// ABSTRACT, on the abstract one of that name (where X servers listen too).
bool LocalSocketAnswers(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd() < 0)
        return false;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Whether something listens on HOST:PORT over TCP, within a few seconds
// (an ssh forward that is gone refuses at once; a host that is gone does not).
bool TcpAnswers(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answered = false;
    for (const addrinfo* a = found; a && !answered; a = a->ai_next) {
        const Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (s.fd() < 0)
            continue;
        if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0) {
            answered = true;
            break;
        }
        if (errno != EINPROGRESS)
            continue;
        pollfd p{s.fd(), POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        answered = ::poll(&p, 1, 3000) == 1 && ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                   error == 0;
    }
    ::freeaddrinfo(found);
    return answered;
}

// Whether an X server answers at DISPLAY ("[host]:number[.screen]", or a
// socket path before the colon); TRIED says where it looked.
bool XServerAnswers(const QByteArray& display, std::string& tried)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0) {
        tried = "no display number";
        return false;
    }
    const std::string host = display.left(colon).toStdString();
    const QByteArray number = display.mid(colon + 1).split('.').value(0);
    bool numeric = false;
    const int n = number.toInt(&numeric);
    if (!numeric || n < 0) {
        tried = "no display number";
        return false;
    }
    if (!host.empty() && host[0] == '/') {
        tried = host;
        return LocalSocketAnswers(host, false);
    }
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        tried = path;
        return LocalSocketAnswers(path, true) || LocalSocketAnswers(path, false);
    }
    tried = host + " port " + std::to_string(6000 + n);
    return TcpAnswers(host, 6000 + n);
}

bool WaylandAnswers(const QByteArray& name, std::string& tried)
{
    std::string path = name.toStdString();
    if (path[0] != '/') {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            tried = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        path = runtime.toStdString() + "/" + path;
    }
    tried = path;
    return LocalSocketAnswers(path, false);
}

// Qt aborts when the display it picks does not answer; this finds out first.
// Nothing when a display answers, or when Qt is to use a platform that
// needs no display server (offscreen, linuxfb, eglfs, ...); otherwise the
// one line that says why there is no display.
std::optional<std::string> WhyNoDisplay(int argc, char** argv)
{
    QByteArray platforms = QtOption(argc, argv, "platform");
    if (platforms.isNull())
        platforms = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = QtOption(argc, argv, "display");
    if (display.isNull())
        display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");

    bool tryX = !display.isEmpty();
    bool tryWayland = !wayland.isEmpty();
    if (!platforms.isEmpty()) {
        tryX = tryWayland = false;
        for (const QByteArray& entry : platforms.split(';')) {
            const QByteArray name = entry.split(':').value(0);
            if (name == "xcb")
                tryX = true;
            else if (name.startsWith("wayland"))
                tryWayland = true;
            else if (!name.isEmpty())
                return std::nullopt; // Qt's own business
        }
        if (tryX && display.isEmpty())
            return "no display (DISPLAY is not set for the platform xcb)";
        if (tryWayland && !tryX && wayland.isEmpty())
            return "no display (WAYLAND_DISPLAY is not set for the platform wayland)";
    }
    if (!tryX && !tryWayland)
        return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";

    std::string said;
    std::string tried;
    if (tryX) {
        if (XServerAnswers(display, tried))
            return std::nullopt;
        said = "DISPLAY=" + display.toStdString() + " (" + tried + ")";
    }
    if (tryWayland && !wayland.isEmpty()) {
        if (WaylandAnswers(wayland, tried))
            return std::nullopt;
        said += (said.empty() ? "" : ", nor at ") + ("WAYLAND_DISPLAY=" + wayland.toStdString() + " (" + tried + ")");
    }
    return "no display server answers at " + said;
}

constexpr const char* kHelp =
    "Usage: velora-properties [options]\n"
    "Edits the device settings in options.ini, the file beside the program\n"
    "(in the package: /etc/velora-properties/options.ini). Save writes what was\n"
    "changed on the tabs; Cancel or closing the window writes nothing.\n"
    "Members of the group velora-config may save the packaged file.\n"
    "Exit status: 0 when the sheet was closed, 1 when there is no display.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -v, --version  Displays version information.\n"
    "Any other argument is left to Qt (for example -platform NAME, -display DISPLAY).\n";

} // namespace

std::optional<int> AnswerWithoutWindow(int argc, char** argv)
{
    // Read by hand, before any Qt application object exists: answering them
    // costs no start of Qt, and every other argument is Qt's to read.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            std::printf("velora-properties %s\n", VELORA_VERSION);
            return 0;
        }
    }
    if (const std::optional<std::string> why = WhyNoDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "velora-properties: %s; run it in a desktop session, or on a virtual one: "
                     "xvfb-run -a velora-properties\n",
                     why->c_str());
        return 1;
    }
    return std::nullopt;
}
