#include "SettingsBlocks.h"

#include "OptionsFile.h"
#include "OptionsStore.h"

#include <QtGlobal>

#include <vector>

FieldValues& FieldMap::operator[](std::string_view name)
{
    auto found = fields.find(name);
    if (found == fields.end())
        found = fields.emplace(std::string(name), FieldValues{}).first;
    return found->second;
}

namespace {

// One text field of a block: its row of the key table (where it lives in
// the file, the page's message when its write fails and the pause before
// that write) and its values as loaded and as edited. A block's fields
// serve its load and its save.
struct Field {
    const KeyControl& key;
    FieldValues& values;
};

// The page's text fields and level list, in the table's order: the order a
// save writes them.
std::vector<Field> PageFields(FieldMap& block, OptionPage page)
{
    std::vector<Field> fields;
    for (const KeyControl& key : kKeyControls)
        if (key.page == page && (key.control == OptionControl::Edit || key.control == OptionControl::List))
            fields.push_back({key, block[key.name]});
    return fields;
}

// The two flags of an interface, apart from its text fields.
const KeyControl& NicFlag(int nic, OptionControl control)
{
    const KeyControl* key = PageKey(NicPage(nic), control);
    Q_ASSERT(key);
    return *key;
}

std::vector<Field> NicFields(NicSettingsBlock& b, int nic)
{
    return PageFields(b, NicPage(nic));
}

std::vector<Field> GeneralFields(SettingsBlock& b)
{
    return PageFields(b, OptionPage::General);
}

std::vector<Field> OthersFields(SettingsBlock& b)
{
    return PageFields(b, OptionPage::Others);
}

std::string Get(const OptionsStore& store, std::string_view name)
{
    return store.Get(std::string(name));
}

void LoadFields(const OptionsStore& store, const std::vector<Field>& fields)
{
    for (const Field& field : fields) {
        field.values.loaded = Get(store, field.key.name);
        field.values.edited = field.values.loaded;
    }
}

void ReloadFields(const OptionsStore& store, const std::vector<Field>& fields)
{
    for (const Field& field : fields) {
        const bool edited = field.values.edited != field.values.loaded;
        field.values.loaded = Get(store, field.key.name);
        if (!edited)
            field.values.edited = field.values.loaded;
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
        FieldValues& values = field.values;
        if (values.edited == values.loaded)
            continue;
        if (field.key.pauseBefore > 0)
            effects.pause(field.key.pauseBefore);
        const std::string section(field.key.Section()), key(field.key.Key());
        if (!file.SaveString(section.c_str(), key.c_str(), values.edited.c_str())) {
            effects.failed({file.Status(), field.key.failure, std::string(field.key.name)});
            return -1;
        }
        Replaced(file, effects);
        values.loaded = values.edited;
    }
    return 0;
}

} // namespace

bool LoadOptionsTable(SheetState& state)
{
    return state.store.Load(state.path) == 0;
}

namespace {

// The managed flag and the addressing mode as the file says, where the
// operator has not set them.
void LoadNicFlags(const OptionsStore& store, NicSettingsBlock& block, int nic)
{
    block.loadedManaged = Get(store, NicFlag(nic, OptionControl::Managed).name);
    if (!block.managedClicked)
        block.managed = ManagedShown(block);

    block.loadedNetworkType = Get(store, NicFlag(nic, OptionControl::NetworkType).name);
    if (block.modeClicked)
        return;
    // Neither "dhcp" nor "static": the block's start value, 0, which a save
    // takes as static addresses without writing the type.
    block.dhcp = block.loadedNetworkType == "dhcp" ? 1 : 0;
    block.modeDecided = block.loadedNetworkType == "dhcp" || block.loadedNetworkType == "static";
}

} // namespace

void LoadNicSettings(SheetState& state, int nic)
{
    NicSettingsBlock& block = state.nics[size_t(nic)];
    LoadNicFlags(state.store, block, nic);
    LoadFields(state.store, NicFields(block, nic));
}

void ReloadNicSettings(SheetState& state, int nic)
{
    NicSettingsBlock& block = state.nics[size_t(nic)];
    LoadNicFlags(state.store, block, nic);
    ReloadFields(state.store, NicFields(block, nic));
}

void ReloadGeneralSettings(SheetState& state)
{
    ReloadFields(state.store, GeneralFields(state.general));
}

void ReloadOthersSettings(SheetState& state)
{
    ReloadFields(state.store, OthersFields(state.others));
}

namespace {

// The file's text for a key now. A save asks only before it would write a
// value the operator did not set (a stored "yes" as 1): another program's
// value since the load must stand. A file that cannot be read holds the
// loaded text as far as the save can tell; its write then says why it fails.
bool FileStillHolds(const std::string& path, const KeyControl& key, const std::string& loaded)
{
    OptionsStore now;
    if (now.Load(path) != 0)
        return true;
    return now.Get(std::string(key.name)) == loaded;
}

// Whether a save writes the managed flag or the network type: the operator
// clicked its control since it was last saved, or the text to write is not
// the text loaded and the file still holds the loaded one.
bool WritesFlag(const std::string& path, const KeyControl& key, const std::string& text, const std::string& loaded,
                bool clicked)
{
    if (clicked)
        return true;
    return text != loaded && FileStillHolds(path, key, loaded);
}

} // namespace

int SaveNicSettings(SheetState& state, int nic, const SaveEffects& effects)
{
    NicSettingsBlock& block = state.nics[size_t(nic)];
    OptionsFile file(state.path, effects.remote, effects.hooks);
    const KeyControl& managedKey = NicFlag(nic, OptionControl::Managed);
    const std::string managed = std::to_string(block.managed);
    // Without a stored value only a click that left the box other than it
    // was shown is a change.
    const bool writeManaged = block.loadedManaged.empty()
                                  ? block.managedClicked && block.managed != ManagedShown(block)
                                  : WritesFlag(state.path, managedKey, managed, block.loadedManaged,
                                               block.managedClicked);
    if (writeManaged) {
        if (!file.SaveInt(std::string(managedKey.Section()).c_str(), std::string(managedKey.Key()).c_str(),
                          block.managed)) {
            effects.failed({file.Status(), nullptr, std::string(managedKey.name)}); // no message of the page's own
            return -1;
        }
        Replaced(file, effects);
        // What the file holds now; the operator's click is saved.
        block.loadedManaged = managed;
        block.managedClicked = false;
    }

    const KeyControl& typeKey = NicFlag(nic, OptionControl::NetworkType);
    const char* const type = block.dhcp == 1 ? "dhcp" : "static";
    if (block.modeDecided && WritesFlag(state.path, typeKey, type, block.loadedNetworkType, block.modeClicked)) {
        if (!file.SaveString(std::string(typeKey.Section()).c_str(), std::string(typeKey.Key()).c_str(), type)) {
            effects.failed({file.Status(),
                            block.dhcp == 1 ? QT_TRANSLATE_NOOP("SettingsBlocks", "更改dhcp错误")
                                            : QT_TRANSLATE_NOOP("SettingsBlocks", "更改static错误"),
                            std::string(typeKey.name)});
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

void LoadGeneralSettings(SheetState& state)
{
    LoadFields(state.store, GeneralFields(state.general));
}

int SaveGeneralSettings(SheetState& state, const SaveEffects& effects)
{
    OptionsFile file(state.path, effects.remote, effects.hooks);
    return SaveFields(file, GeneralFields(state.general), effects);
}

void LoadOthersSettings(SheetState& state)
{
    LoadFields(state.store, OthersFields(state.others));
}

int SaveOthersSettings(SheetState& state, const SaveEffects& effects)
{
    OptionsFile file(state.path, effects.remote, effects.hooks);
    return SaveFields(file, OthersFields(state.others), effects);
}
