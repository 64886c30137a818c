#include "ExeFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string& OverridePath()
{
    static std::string path;
    return path;
}

std::string ExecutablePath()
{
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return QString::fromWCharArray(buffer, int(length)).toLocal8Bit().toStdString();
#else
    // The real path, so that a symlink to the executable still finds the
    // options file beside the executable itself.
    const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFile::encodeName(real).toStdString();
#endif
}

} // namespace

std::string ExeFolderFromPath(std::string_view exePath)
{
#ifdef _WIN32
    const size_t cut = exePath.find_last_of("\\/");
#else
    const size_t cut = exePath.rfind('/');
#endif
    if (cut == std::string_view::npos)
        return std::string(exePath);
    return std::string(exePath.substr(0, cut));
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
