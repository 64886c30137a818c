#include "CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A text of this file in the operator's language. These run before any Qt
// application object exists, where QCoreApplication::translate finds no
// translator: the program's translation is loaded here and asked directly.
QString Tr(const char* text)
{
    static QTranslator translation;
    static const bool loaded = translation.load(QLocale::system(), QStringLiteral("velora-properties"),
                                                QStringLiteral("_"), QStringLiteral(":/i18n"));
    const QString translated = loaded ? translation.translate("CommandLine", text) : QString();
    return translated.isEmpty() ? QString::fromUtf8(text) : translated;
}

std::string Said(const char* text) { return Tr(text).toStdString(); }
std::string Said(const char* text, const std::string& a)
{
    return Tr(text).arg(QString::fromStdString(a)).toStdString();
}
std::string Said(const char* text, const std::string& a, const std::string& b)
{
    return Tr(text).arg(QString::fromStdString(a), QString::fromStdString(b)).toStdString();
}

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
        tried = Said(QT_TRANSLATE_NOOP("CommandLine", "no display number"));
        return false;
    }
    const std::string host = display.left(colon).toStdString();
    const QByteArray number = display.mid(colon + 1).split('.').value(0);
    bool numeric = false;
    const int n = number.toInt(&numeric);
    if (!numeric || n < 0) {
        tried = Said(QT_TRANSLATE_NOOP("CommandLine", "no display number"));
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
            tried = Said(QT_TRANSLATE_NOOP("CommandLine", "XDG_RUNTIME_DIR is not set"));
            return false;
        }
        path = runtime.toStdString() + "/" + path;
    }
    tried = path;
    return LocalSocketAnswers(path, false);
}

// Whether a device opens for reading and writing, as the platform opens it;
// why not, otherwise. Opening a framebuffer or a DRM card changes nothing.
std::optional<std::string> DeviceWhyNot(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

// The first DRM card under /dev/dri that opens; why none did, otherwise
// ("/dev/dri: No such file or directory").
std::optional<std::string> DrmCardWhyNot()
{
    DIR* folder = ::opendir("/dev/dri");
    if (!folder)
        return std::string("/dev/dri: ") + std::strerror(errno);
    std::optional<std::string> why = Said(QT_TRANSLATE_NOOP("CommandLine", "no card in /dev/dri"));
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, "card", 4) != 0)
            continue;
        why = DeviceWhyNot(std::string("/dev/dri/") + entry->d_name);
        if (!why)
            break;
    }
    ::closedir(folder);
    return why;
}

// Qt aborts when a platform that draws on a device of its own (linuxfb,
// eglfs, minimalegl) finds none. Nothing when NAME is no such platform;
// for one, an empty string when its device is there, otherwise why it is
// not. ENTRY is the platform with its parameters ("linuxfb:fb=/dev/fb1").
std::optional<std::string> MissingDevice(const QByteArray& name, const QByteArray& entry)
{
    const std::string platform = name.toStdString();
    if (name == "linuxfb") {
        // QT_QPA_FB_DRM draws through a DRM card; otherwise the framebuffer
        // that fb= names, /dev/fb0 by default.
        const QByteArray drm = qgetenv("QT_QPA_FB_DRM");
        if (!drm.isEmpty() && drm != "0") {
            const std::optional<std::string> card = DrmCardWhyNot();
            return card ? Said(QT_TRANSLATE_NOOP("CommandLine", "no display (the platform %1 needs a DRM card: %2)"),
                               platform, *card)
                        : std::string();
        }
        std::string framebuffer = "/dev/fb0";
        for (const QByteArray& parameter : entry.split(':').mid(1))
            if (parameter.startsWith("fb="))
                framebuffer = parameter.mid(3).toStdString();
        const std::optional<std::string> why = DeviceWhyNot(framebuffer);
        return why ? Said(QT_TRANSLATE_NOOP("CommandLine", "no display (the platform %1 needs the framebuffer %2)"),
                          platform, *why)
                   : std::string();
    }
    if (name == "eglfs" || name == "minimalegl") {
        // A DRM card (KMS), or a framebuffer for EGL drivers that draw on one.
        const std::optional<std::string> card = DrmCardWhyNot();
        if (!card)
            return std::string();
        const QByteArray named = qgetenv("QT_QPA_EGLFS_FB");
        const std::string framebuffer = named.isEmpty() ? "/dev/fb0" : named.toStdString();
        const std::optional<std::string> fb = DeviceWhyNot(framebuffer);
        return fb ? Said(QT_TRANSLATE_NOOP("CommandLine",
                                           "no display (the platform %1 needs a DRM card or a framebuffer: %2)"),
                         platform, *card + "; " + *fb)
                  : std::string();
    }
    return std::nullopt;
}

// Qt aborts when the display it picks does not answer; this finds out first.
// Nothing when a display answers, when a platform's own device is there, or
// when Qt is to use a platform that needs neither (offscreen, vnc, ...);
// otherwise the one line that says why there is no display.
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
        std::string noDevice; // why the platforms that draw on a device of their own cannot
        for (const QByteArray& entry : platforms.split(';')) {
            const QByteArray name = entry.split(':').value(0);
            if (name == "xcb") {
                tryX = true;
            } else if (name.startsWith("wayland")) {
                tryWayland = true;
            } else if (const std::optional<std::string> missing = MissingDevice(name, entry)) {
                if (missing->empty())
                    return std::nullopt; // its device is there
                // Qt aborts at this one: the names after it are never tried.
                noDevice = *missing;
                break;
            } else if (!name.isEmpty()) {
                return std::nullopt; // Qt's own business
            }
        }
        if (!tryX && !tryWayland && !noDevice.empty())
            return noDevice;
        if (tryX && display.isEmpty())
            return Said(QT_TRANSLATE_NOOP("CommandLine", "no display (DISPLAY is not set for the platform xcb)"));
        if (tryWayland && !tryX && wayland.isEmpty())
            return Said(
                QT_TRANSLATE_NOOP("CommandLine", "no display (WAYLAND_DISPLAY is not set for the platform wayland)"));
    }
    if (!tryX && !tryWayland)
        return Said(QT_TRANSLATE_NOOP("CommandLine", "no display (DISPLAY and WAYLAND_DISPLAY are not set)"));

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
        const std::string at = "WAYLAND_DISPLAY=" + wayland.toStdString() + " (" + tried + ")";
        said = said.empty() ? at : Said(QT_TRANSLATE_NOOP("CommandLine", "%1, nor at %2"), said, at);
    }
    return Said(QT_TRANSLATE_NOOP("CommandLine", "no display server answers at %1"), said);
}

const char* const kHelp = QT_TRANSLATE_NOOP("CommandLine",
    "Usage: velora-properties [options]\n"
    "Edits the device settings in options.ini, the file beside the program\n"
    "(in the package: /etc/velora-properties/options.ini). Save writes what was\n"
    "changed on the tabs; Cancel or closing the window writes nothing (with\n"
    "changes not saved, it asks first).\n"
    "Members of the group velora-config may save the packaged file.\n"
    "Exit status: 0 when the sheet was closed, 1 when there is no display,\n"
    "2 for an option without its value.\n"
    "\n"
    "Options:\n"
    "  --file PATH    Edits PATH instead (a copy of a device's file, say): the\n"
    "                 same reading and saving, the file edited in place and\n"
    "                 never created, a symlink kept and followed by the same rules.\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -v, --version  Displays version information.\n"
    "Any other argument is left to Qt (for example -platform NAME, -display DISPLAY).\n");

std::string NeedsAPath()
{
    return Said(QT_TRANSLATE_NOOP("CommandLine", "velora-properties: --file needs a path (velora-properties --help)")) +
           "\n";
}

} // namespace

std::optional<int> AnswerWithoutWindow(int& argc, char** argv, std::string& file)
{
    // Read by hand, before any Qt application object exists: answering them
    // costs no start of Qt, and every other argument is Qt's to read.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--file" || arg.starts_with("--file=")) {
            // The path's bytes as given, never converted; taken out of the
            // arguments that Qt reads.
            const bool inline_ = arg != "--file";
            if (!inline_ && i + 1 >= argc) {
                std::fputs(NeedsAPath().c_str(), stderr);
                return 2;
            }
            const std::string path(inline_ ? arg.substr(7) : std::string_view(argv[i + 1]));
            if (path.empty()) {
                std::fputs(NeedsAPath().c_str(), stderr);
                return 2;
            }
            file = path;
            const int taken = inline_ ? 1 : 2;
            for (int j = i; j + taken <= argc; ++j)
                argv[j] = argv[j + taken];
            argc -= taken;
            --i;
            continue;
        }
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all") {
            std::fputs(Said(kHelp).c_str(), stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            std::printf("velora-properties %s\n", VELORA_VERSION);
            return 0;
        }
    }
    if (const std::optional<std::string> why = WhyNoDisplay(argc, argv)) {
        const std::string line = Said(QT_TRANSLATE_NOOP("CommandLine",
                                                        "velora-properties: %1; run it in a desktop session, "
                                                        "or on a virtual one: xvfb-run -a velora-properties"),
                                      *why);
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    return std::nullopt;
}
