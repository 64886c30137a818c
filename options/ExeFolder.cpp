#include "ExeFolder.h"

#include <filesystem>
#include <system_error>

namespace {

std::string ExecutablePath()
{
    // The kernel's link names the executable by its real path, so a symlink
    // to the executable still finds the options file beside the executable
    // itself. Its text is read rather than resolved: once the file has been
    // replaced (an upgrade while the editor is open), the link names the
    // old path with " (deleted)" after it and resolves to nothing, while its
    // folder is still the right one.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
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
    std::string path = GetExeFolder();
    path += kPathSeparator;
    path += "options.ini";
    return path;
}
