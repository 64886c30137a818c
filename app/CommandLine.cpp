#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Qt picks a display from these; with none set it would abort.
bool HasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform" || arg.startsWith("-platform=") || arg.startsWith("--platform="))
            return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

std::optional<int> AnswerWithoutWindow(int argc, char** argv)
{
    {
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("velora-properties"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral(
            "Edits the device settings in options.ini, the file beside the program\n"
            "(in the package: /etc/velora-properties/options.ini). Save writes what was\n"
            "changed on the tabs; Cancel or closing the window writes nothing.\n"
            "Members of the group velora-config may save the packaged file.\n"
            "Exit status: 0 when the sheet was closed, 1 when there is no display."));
        const QCommandLineOption help = parser.addHelpOption();
        const QCommandLineOption version = parser.addVersionOption();
        parser.parse(QCoreApplication::arguments()); // other arguments are Qt's, or ignored
        if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
            std::fputs(qPrintable(parser.helpText()), stdout);
            return 0;
        }
        if (parser.isSet(version)) {
            std::printf("velora-properties %s\n", VELORA_VERSION);
            return 0;
        }
    }
    if (!HasDisplay(argc, argv)) {
        std::fprintf(stderr, "velora-properties: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "run it in a desktop session, or on a virtual one: xvfb-run -a velora-properties\n");
        return 1;
    }
    return std::nullopt;
}
