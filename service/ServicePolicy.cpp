#include "ServicePolicy.h"

#include "OptionsFile.h"
#include "TranslateNoop.h"

#include <unistd.h>

bool SavesThroughService(int folder)
{
    return ::geteuid() != 0 && OptionsFile::IsPackagedFolder(folder);
}

const char* ServiceRefusal(bool backup, bool attributes)
{
    // No copy beside the file: that folder is root's. No mode, owner or
    // group: the packaged file's are the package's.
    if (backup)
        return QT_TRANSLATE_NOOP("OptionsFile", "No copy of the old text is kept through the velora-properties service");
    if (attributes)
        return QT_TRANSLATE_NOOP("OptionsFile", "Only root gives the packaged file a mode, an owner or a group");
    return nullptr;
}

const char* const kServiceNeeded = QT_TRANSLATE_NOOP("OptionsFile", "Saving needs the velora-properties service: %1");
const char* const kNotAuthorized = QT_TRANSLATE_NOOP("OptionsFile", "Not authorized");

std::string ServiceNeededReason(const std::string& why)
{
    const std::string text = kServiceNeeded;
    return text.substr(0, text.find("%1")) + why;
}
