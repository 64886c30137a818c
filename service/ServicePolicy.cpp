#include "ServicePolicy.h"

#include "OptionsFile.h"

#include <unistd.h>

bool SavesThroughService(int folder)
{
    return ::geteuid() != 0 && OptionsFile::IsPackagedFolder(folder);
}
