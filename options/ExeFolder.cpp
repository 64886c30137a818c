#include "ExeFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

std::string& OverridePath()
{
    static std::string path;
    return path;
}

std::string ExecutablePath()
{
    // The real path, so that a symlink to the executable still finds the
    // options file beside the executable itself.
    const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFile::encodeName(real).toStdString();
}

} // namespace

std::string ExeFolderFromPath(std::string_view exePath)
{
    return std::string(exePath.substr(0, exePath.rfind('/')));
}

std::string GetExeFolder()
{
    return ExeFolderFromPath(ExecutablePath());
}

std::string OptionsFilePath()
{
    if (!OverridePath().empty())
        return OverridePath();
    std::string path = GetExeFolder();
    path += kPathSeparator;
    path += "options.ini";
    return path;
}

std::string SetOptionsFilePath(std::string path)
{
    return std::exchange(OverridePath(), std::move(path));
}
