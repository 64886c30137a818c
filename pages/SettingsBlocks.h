#pragma once

#include "KeyControls.h"
#include "OptionsFile.h"
#include "OptionsStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A text field's value as loaded from options.ini and as edited on its page.
struct FieldValues {
    std::string loaded;
    std::string edited;
};

// A block's text fields by their key's name in the key table (kOptionKeys,
// "section/key"); a field is made at its first use. Its values stay where
// they are while the block lives, since a page holds them.
struct FieldMap {
    std::map<std::string, FieldValues, std::less<>> fields;

    FieldValues& operator[](std::string_view name);
};

// The settings of one network interface while the sheet is open: each value
// as loaded from options.ini and as edited on its page.
struct NicSettingsBlock : FieldMap {
    int32_t managed = 0; // "Enable following configuration": 1 checked
    int32_t dhcp = 0;    // 1 DHCP, 0 static
    std::string loadedManaged;
    std::string loadedNetworkType;
    // The addressing mode is known: the file said "dhcp" or "static", or the
    // operator chose one. Until then a save leaves the network type alone.
    bool modeDecided = false;
    // The operator clicked the check box since the flag was last saved. With
    // no stored value a save writes the managed key only when a click left
    // the box other than it was shown.
    bool managedClicked = false;
    // The operator chose DHCP or Static since the type was last saved.
    bool modeClicked = false;
};

// The check box as filled from the loaded value: unchecked only for "0".
inline int32_t ManagedShown(const NicSettingsBlock& block)
{
    return block.loadedManaged == "0" ? 0 : 1;
}

// The text fields of General or Others: those of the page's rows in the
// key table.
struct SettingsBlock : FieldMap {};

// What one sheet works on while it is open: the options file, the values
// its last read found, and the blocks of its pages, each as loaded and as
// edited. The sheet owns it and hands it to its pages, which hold its
// blocks' fields: it stays where it was made (no copy, no move).
struct SheetState {
    // file: the options file every load and save of the sheet uses.
    explicit SheetState(std::string file) : path(std::move(file)) {}
    SheetState(const SheetState&) = delete;
    SheetState& operator=(const SheetState&) = delete;

    const std::string path;
    OptionsStore store; // the file's values at the last successful LoadOptionsTable
    SettingsBlock general;
    std::array<NicSettingsBlock, kInterfaceCount> nics; // by interface
    SettingsBlock others;
};

// Why a save stopped: the writer's status of the write that failed, and
// the page's own message for that write (none for some), untranslated
// (context "SettingsBlocks"). Shown by the sheet (VProperties::SaveAllPages).
struct SaveFailure {
    OptionsFileStatus write;
    const char* pageMessage = nullptr;
    std::string key; // what was not saved: "section/key"
};

// What a save does outside the file: telling its caller why it stopped,
// the pauses between some writes; when given, telling it of each write that
// replaced the file (one whose bytes changed); and the saver that saves the
// packaged file for a user other than root (none: every save is made here).
struct SaveEffects {
    std::function<void(const SaveFailure& failure)> failed;
    std::function<void(int milliseconds)> pause;
    std::function<void()> replaced = nullptr;
    RemoteSaver* remote = nullptr;
    StoreHooks hooks; // given to every OptionsFile of the save; none in the program
};

// Reads the state's file into its store once for all the loads below.
// False when the file cannot be read: the loads are then skipped and every
// block keeps what it held.
bool LoadOptionsTable(SheetState& state);

// Loading (from the state's store) and saving (into its file), without any
// window; an interface's block is state.nics[nic]. Saves
// return 0, or -1 at the first failed write after telling effects.failed
// why. A save writes what the
// operator changed: a text field whose edited value differs from the loaded
// one; the managed flag and the network type when the operator clicked them,
// or when their text to write differs from the loaded text (a stored "yes"
// becomes 1) while the file still holds that. Any other value in the file
// stands, whoever wrote it.
void LoadNicSettings(SheetState& state, int nic);
int SaveNicSettings(SheetState& state, int nic, const SaveEffects& effects);

// After another program changed the file (and LoadOptionsTable read it
// again): every loaded value becomes the file's; an edited value the
// operator left alone follows it, one the operator changed stays. The
// addressing mode and the managed flag follow unless the operator clicked
// them. So a save afterwards writes only what the operator changed.
void ReloadNicSettings(SheetState& state, int nic);
void ReloadGeneralSettings(SheetState& state);
void ReloadOthersSettings(SheetState& state);

void LoadGeneralSettings(SheetState& state);
int SaveGeneralSettings(SheetState& state, const SaveEffects& effects);

void LoadOthersSettings(SheetState& state);
int SaveOthersSettings(SheetState& state, const SaveEffects& effects);
