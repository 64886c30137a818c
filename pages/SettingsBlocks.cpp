#include "SettingsBlocks.h"

#include "ExeFolder.h"
#include "OptionsFile.h"
#include "OptionsStore.h"

#include <QtGlobal>

#include <vector>

NicSettingsBlock Nic0Settings;
NicSettingsBlock Nic1Settings;
SettingsBlock GeneralSettings;
SettingsBlock OthersSettings;

void ResetSettingsBlocks()
{
    Nic0Settings = {};
    Nic1Settings = {};
    GeneralSettings = {};
    OthersSettings = {};
}

namespace {

// One text field of a block: where it lives in the file, its value as
// loaded and as edited, the page's message when its write fails, and the
// pause before that write. A block's table serves its load and its save.
struct Field {
    std::string section;
    std::string key;
    std::string& loaded;
    std::string& edited;
    const char* failure; // the page's message; none: the writer's is all
    int pauseBefore;     // milliseconds
};

// The two flags of an interface, apart from its text fields.
std::string ManagedKey(int nic)
{
    return "managed_nic" + std::to_string(nic);
}

std::string TypeKey(int nic)
{
    return "nic" + std::to_string(nic) + "_network_type";
}

std::vector<Field> NicFields(NicSettingsBlock& b, int nic)
{
    const std::string n = "nic" + std::to_string(nic);
    return {
        {"network", n + "_ip_address", b.loadedIpAddress, b.editedIpAddress, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_IP_0错误"), 1},
        {"network", n + "_netmask", b.loadedNetmask, b.editedNetmask, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_MASK_0错误"), 1},
        {"network", n + "_gateway", b.loadedGateway, b.editedGateway, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_GATEWAY_0错误"), 1},
        {"network", n + "_dns", b.loadedDns, b.editedDns, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_DNS_0错误"), 1},
    };
}

// In the order a save writes them.
std::vector<Field> GeneralFields(SettingsBlock& b)
{
    return {
        {"server", "uuid", b[kLoadedUuid], b[kEditedUuid], nullptr, 0},
        {"server", "token", b[kLoadedToken], b[kEditedToken], nullptr, 0},
        {"server", "address", b[kLoadedAddress], b[kEditedAddress], nullptr, 0},
        {"server", "port", b[kLoadedPort], b[kEditedPort], nullptr, 0},
    };
}

std::vector<Field> OthersFields(SettingsBlock& b)
{
    return {
        {"start_up", "program0", b[kLoadedProgram0], b[kEditedProgram0], QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM0错误"), 1},
        {"start_up", "program1", b[kLoadedProgram1], b[kEditedProgram1], QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM1错误"), 1},
        {"start_up", "program2", b[kLoadedProgram2], b[kEditedProgram2], QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM2错误"), 1},
        {"log_level", "level", b[kLoadedLevel], b[kEditedLevel], nullptr, 0},
    };
}

std::string Get(const std::string& section, const std::string& key)
{
    return g_optionsStore->Get(section + "/" + key);
}

void LoadFields(const std::vector<Field>& fields)
{
    for (const Field& field : fields) {
        field.loaded = Get(field.section, field.key);
        field.edited = field.loaded;
    }
}

void ReloadFields(const std::vector<Field>& fields)
{
    for (const Field& field : fields) {
        const bool edited = field.edited != field.loaded;
        field.loaded = Get(field.section, field.key);
        if (!edited)
            field.edited = field.loaded;
    }
}

void Replaced(const OptionsFile& file, const SaveEffects& effects)
{
    if (file.Replaced() && effects.replaced)
        effects.replaced();
}

// Writes each field whose edited value differs from the loaded one, in
// order; after a successful write the loaded value is what the file holds.
int SaveFields(OptionsFile& file, const std::vector<Field>& fields, const SaveEffects& effects)
{
    for (const Field& field : fields) {
        if (field.edited == field.loaded)
            continue;
        if (field.pauseBefore > 0)
            effects.pause(field.pauseBefore);
        if (!file.SaveString(field.section.c_str(), field.key.c_str(), field.edited.c_str())) {
            effects.failed({file.Status(), field.failure, field.section + "/" + field.key});
            return -1;
        }
        Replaced(file, effects);
        field.loaded = field.edited;
    }
    return 0;
}

} // namespace

bool LoadOptionsTable()
{
    return g_optionsStore->Load(OptionsFilePath()) == 0;
}

namespace {

// The managed flag and the addressing mode as the file says, where the
// operator has not set them.
void LoadNicFlags(NicSettingsBlock& block, int nic)
{
    block.loadedManaged = Get("network", ManagedKey(nic));
    if (!block.managedClicked)
        block.managed = ManagedShown(block);

    block.loadedNetworkType = Get("network", TypeKey(nic));
    if (block.modeClicked)
        return;
    // Neither "dhcp" nor "static": the block's start value, 0, which a save
    // takes as static addresses without writing the type.
    block.dhcp = block.loadedNetworkType == "dhcp" ? 1 : 0;
    block.modeDecided = block.loadedNetworkType == "dhcp" || block.loadedNetworkType == "static";
}

} // namespace

void LoadNicSettings(NicSettingsBlock& block, int nic)
{
    LoadNicFlags(block, nic);
    LoadFields(NicFields(block, nic));
}

void ReloadNicSettings(NicSettingsBlock& block, int nic)
{
    LoadNicFlags(block, nic);
    ReloadFields(NicFields(block, nic));
}

void ReloadGeneralSettings(SettingsBlock& block)
{
    ReloadFields(GeneralFields(block));
}

void ReloadOthersSettings(SettingsBlock& block)
{
    ReloadFields(OthersFields(block));
}

namespace {

// The file's text for a key now. A save asks only before it would write a
// value the operator did not set (a stored "yes" as 1): another program's
// value since the load must stand. A file that cannot be read holds the
// loaded text as far as the save can tell; its write then says why it fails.
bool FileStillHolds(const std::string& section, const std::string& key, const std::string& loaded)
{
    OptionsStore now;
    if (now.Load(OptionsFilePath()) != 0)
        return true;
    return now.Get(section + "/" + key) == loaded;
}

// Whether a save writes the managed flag or the network type: the operator
// clicked its control since it was last saved, or the text to write is not
// the text loaded and the file still holds the loaded one.
bool WritesFlag(const std::string& key, const std::string& text, const std::string& loaded, bool clicked)
{
    if (clicked)
        return true;
    return text != loaded && FileStillHolds("network", key, loaded);
}

} // namespace

int SaveNicSettings(NicSettingsBlock& block, int nic, const SaveEffects& effects)
{
    OptionsFile file(effects.remote, effects.hooks);
    const std::string managedKey = ManagedKey(nic);
    const std::string managed = std::to_string(block.managed);
    // Without a stored value only a click that left the box other than it
    // was shown is a change.
    const bool writeManaged = block.loadedManaged.empty()
                                  ? block.managedClicked && block.managed != ManagedShown(block)
                                  : WritesFlag(managedKey, managed, block.loadedManaged, block.managedClicked);
    if (writeManaged) {
        if (!file.SaveInt("network", managedKey.c_str(), block.managed)) {
            effects.failed({file.Status(), nullptr, "network/" + managedKey}); // no message of the page's own
            return -1;
        }
        Replaced(file, effects);
        // What the file holds now; the operator's click is saved.
        block.loadedManaged = managed;
        block.managedClicked = false;
    }

    const std::string typeKey = TypeKey(nic);
    const char* const type = block.dhcp == 1 ? "dhcp" : "static";
    if (block.modeDecided && WritesFlag(typeKey, type, block.loadedNetworkType, block.modeClicked)) {
        if (!file.SaveString("network", typeKey.c_str(), type)) {
            effects.failed({file.Status(),
                            block.dhcp == 1 ? QT_TRANSLATE_NOOP("SettingsBlocks", "更改dhcp错误")
                                            : QT_TRANSLATE_NOOP("SettingsBlocks", "更改static错误"),
                            "network/" + typeKey});
            return -1;
        }
        Replaced(file, effects);
        block.loadedNetworkType = type;
        block.modeClicked = false;
    }
    if (block.dhcp == 1) {
        effects.pause(2);
        return 0;
    }
    return SaveFields(file, NicFields(block, nic), effects);
}

void LoadGeneralSettings(SettingsBlock& block)
{
    LoadFields(GeneralFields(block));
}

int SaveGeneralSettings(SettingsBlock& block, const SaveEffects& effects)
{
    OptionsFile file(effects.remote, effects.hooks);
    return SaveFields(file, GeneralFields(block), effects);
}

void LoadOthersSettings(SettingsBlock& block)
{
    LoadFields(OthersFields(block));
}

int SaveOthersSettings(SettingsBlock& block, const SaveEffects& effects)
{
    OptionsFile file(effects.remote, effects.hooks);
    return SaveFields(file, OthersFields(block), effects);
}

std::vector<std::string> SettingsBlockKeys()
{
    std::vector<std::string> keys;
    auto add = [&keys](const std::vector<Field>& fields) {
        for (const Field& field : fields)
            keys.push_back(field.section + "/" + field.key);
    };
    SettingsBlock general, others;
    NicSettingsBlock nics[2];
    add(GeneralFields(general));
    for (int nic = 0; nic < 2; ++nic) {
        keys.push_back("network/" + ManagedKey(nic));
        keys.push_back("network/" + TypeKey(nic));
        add(NicFields(nics[nic], nic));
    }
    add(OthersFields(others));
    return keys;
}
