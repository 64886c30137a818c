#include "LoadedServiceSaver.h"

#include "ExeFolder.h"
#include "ServiceClientModule.h"
#include "ServicePolicy.h"

#include <string>

#include <dlfcn.h>

LoadedServiceSaver::~LoadedServiceSaver()
{
    // The module stays loaded: Qt's libraries are not made to be unloaded.
    if (m_client)
        m_delete(m_client);
}

bool LoadedServiceSaver::Takes(int folder) const
{
    return SavesThroughService(folder);
}

const char* LoadedServiceSaver::Refusal(bool backup, bool attributes) const
{
    return ServiceRefusal(backup, attributes);
}

RemoteSaver* LoadedServiceSaver::Client(OptionsFileStatus& status)
{
    if (m_client)
        return m_client;
    // Beside the executable, by the kernel's name of it: the package's
    // folder, or the build's. Only a user other than root gets here.
    const std::string path = GetExeFolder() + "/" + kServiceClientModule;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto fail = [&] {
        const char* why = ::dlerror();
        status = {OptionsFileStatus::SaveError, ServiceNeededReason(why ? why : path), status.file};
        return nullptr;
    };
    if (!module)
        return fail();
    const auto make = reinterpret_cast<NewServiceSaverFunction>(::dlsym(module, kNewServiceSaver));
    const auto end = reinterpret_cast<DeleteServiceSaverFunction>(::dlsym(module, kDeleteServiceSaver));
    if (!make || !end)
        return fail();
    m_client = make(m_interactive);
    m_delete = end;
    return m_client;
}

bool LoadedServiceSaver::SaveString(const OptionsSetting& setting, bool& changed, OptionsFileStatus& status)
{
    RemoteSaver* client = Client(status);
    return client && client->SaveString(setting, changed, status);
}

bool LoadedServiceSaver::SaveSettings(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                                      OptionsFile::SetReport& report, OptionsFileStatus& status)
{
    RemoteSaver* client = Client(status);
    return client && client->SaveSettings(settings, check, diff, report, status);
}
