#include "SettingsBlocks.h"

#include "ExeFolder.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "PlatformServices.h"

NicSettingsBlock Nic0Settings;
NicSettingsBlock Nic1Settings;
SettingsBlock GeneralSettings;
SettingsBlock OthersSettings;

namespace {

bool LoadOptions()
{
    return g_optionsStore->Load(OptionsFilePath()) == 0;
}

} // namespace

void LoadNicSettings(NicSettingsBlock& block, int nic)
{
    if (!LoadOptions())
        return;
    const std::string n = std::to_string(nic);
    block.loadedManaged = g_optionsStore->Get("network/managed_nic" + n);
    block.managed = ManagedShown(block);

    block.loadedNetworkType = g_optionsStore->Get("network/nic" + n + "_network_type");
    if (block.loadedNetworkType == "dhcp")
        block.dhcp = 1;
    else if (block.loadedNetworkType == "static")
        block.dhcp = 0;
    block.modeDecided = block.loadedNetworkType == "dhcp" || block.loadedNetworkType == "static";

    const std::pair<std::string*, std::string*> fields[] = {
        {&block.loadedIpAddress, &block.editedIpAddress},
        {&block.loadedNetmask, &block.editedNetmask},
        {&block.loadedGateway, &block.editedGateway},
        {&block.loadedDns, &block.editedDns},
    };
    const char* const keys[] = {"_ip_address", "_netmask", "_gateway", "_dns"};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i].first = g_optionsStore->Get("network/nic" + n + keys[i]);
        *fields[i].second = *fields[i].first;
    }
}

int SaveNicSettings(NicSettingsBlock& block, int nic, const PageMessage& message)
{
    OptionsFile file;
    const std::string n = std::to_string(nic);

    if (!block.loadedManaged.empty() || (block.managedClicked && block.managed != ManagedShown(block))) {
        if (!file.SaveInt("network", ("managed_nic" + n).c_str(), block.managed))
            return -1;
        // The file holds a value now, so later saves write it every time.
        block.loadedManaged = std::to_string(block.managed);
    }

    const std::string typeKey = "nic" + n + "_network_type";
    if (block.dhcp == 1) {
        if (!file.SaveString("network", typeKey.c_str(), "dhcp")) {
            message("更改dhcp错误");
            return -1;
        }
        SleepMilliseconds(2);
        return 0;
    }
    if (block.modeDecided && !file.SaveString("network", typeKey.c_str(), "static")) {
        message("更改static错误");
        return -1;
    }

    struct Field {
        const char* key;
        const std::string& edited;
        std::string& loaded;
        const char* failure;
    };
    const Field fields[] = {
        {"_ip_address", block.editedIpAddress, block.loadedIpAddress, "更改N_NETWORK_IP_0错误"},
        {"_netmask", block.editedNetmask, block.loadedNetmask, "更改N_NETWORK_MASK_0错误"},
        {"_gateway", block.editedGateway, block.loadedGateway, "更改N_NETWORK_GATEWAY_0错误"},
        {"_dns", block.editedDns, block.loadedDns, "更改N_NETWORK_DNS_0错误"},
    };
    for (const Field& field : fields) {
        if (field.edited == field.loaded)
            continue;
        SleepMilliseconds(1);
        if (!file.SaveString("network", ("nic" + n + field.key).c_str(), field.edited.c_str())) {
            message(field.failure);
            return -1;
        }
        field.loaded = field.edited;
    }
    return 0;
}

void LoadGeneralSettings(SettingsBlock& block)
{
    if (!LoadOptions())
        return;
    const std::pair<const char*, size_t> keys[] = {
        {"server/address", kLoadedAddress}, {"server/port", kLoadedPort},
        {"server/uuid", kLoadedUuid}, {"server/token", kLoadedToken},
    };
    for (const auto& [key, loaded] : keys) {
        block[loaded] = g_optionsStore->Get(key);
        block[loaded + 4] = block[loaded];
    }
}

int SaveGeneralSettings(SettingsBlock& block)
{
    OptionsFile file;
    const std::pair<const char*, size_t> fields[] = {
        {"uuid", kLoadedUuid}, {"token", kLoadedToken}, {"address", kLoadedAddress}, {"port", kLoadedPort},
    };
    for (const auto& [key, loaded] : fields) {
        const std::string& edited = block[loaded + 4];
        if (edited == block[loaded])
            continue;
        if (!file.SaveString("server", key, edited.c_str()))
            return -1;
        block[loaded] = edited;
    }
    return 0;
}

void LoadOthersSettings(SettingsBlock& block)
{
    if (!LoadOptions())
        return;
    const std::pair<const char*, size_t> keys[] = {
        {"start_up/program0", kLoadedProgram0}, {"start_up/program1", kLoadedProgram1},
        {"start_up/program2", kLoadedProgram2}, {"log_level/level", kLoadedLevel},
    };
    for (const auto& [key, loaded] : keys) {
        block[loaded] = g_optionsStore->Get(key);
        block[loaded == kLoadedLevel ? kEditedLevel : loaded + 3] = block[loaded];
    }
}

int SaveOthersSettings(SettingsBlock& block, const PageMessage& message)
{
    OptionsFile file;
    const char* const keys[] = {"program0", "program1", "program2"};
    const char* const failures[] = {"更改START_UP_PROGRAM0错误", "更改START_UP_PROGRAM1错误",
                                    "更改START_UP_PROGRAM2错误"};
    for (size_t i = 0; i < 3; ++i) {
        const std::string& edited = block[kEditedProgram0 + i];
        if (edited == block[kLoadedProgram0 + i])
            continue;
        SleepMilliseconds(1);
        if (!file.SaveString("start_up", keys[i], edited.c_str())) {
            message(failures[i]);
            return -1;
        }
        block[kLoadedProgram0 + i] = edited;
    }
    if (block[kEditedLevel] != block[kLoadedLevel]) {
        if (!file.SaveString("log_level", "level", block[kEditedLevel].c_str()))
            return -1;
        block[kLoadedLevel] = block[kEditedLevel];
    }
    return 0;
}
