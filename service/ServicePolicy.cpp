#include "ServicePolicy.h"

#include "OptionsFile.h"
#include "TranslateNoop.h"

#include <unistd.h>

bool SavesThroughService(int folder)
{
    return ::geteuid() != 0 && OptionsFile::IsPackagedFolder(folder);
}

const char* const kServiceNeeded = QT_TRANSLATE_NOOP("OptionsFile", "Saving needs the velora-properties service: %1");
const char* const kNotAuthorized = QT_TRANSLATE_NOOP("OptionsFile", "Not authorized");

std::string ServiceNeededReason(const std::string& why)
{
    const std::string text = kServiceNeeded;
    return text.substr(0, text.find("%1")) + why;
}
