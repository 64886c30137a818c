#pragma once

#include "OptionsEdit.h"
#include "OptionsFile.h"

#include <string>
#include <vector>

// A writer that saves on this program's behalf: the settings service, for
// a user who may not replace the packaged file. OptionsFile hands it a
// save exactly when it takes the file's folder (Takes);
// it fills the same status a save made here fills, so that the caller's
// boxes and lines keep their words. Given by the program (the editor, the
// command-line tool); the store itself knows no bus and no policy.
class RemoteSaver {
public:
    virtual ~RemoteSaver() = default;

    // Whether the save of a file in the open folder is this writer's
    // (the folder as the store's trusted walk opened it).
    virtual bool Takes(int folder) const = 0;

    // Why this writer does not make a save that keeps a copy of the old
    // text (backup) or gives the file a mode, an owner or a group
    // (attributes): its reason, untranslated (context "OptionsFile"); or
    // nullptr: it makes that save.
    virtual const char* Refusal(bool backup, bool attributes) const = 0;

    // Each save finds status.file set to the file as this side resolved it,
    // for a failure that names no file of its own.

    // One key, as OptionsFile::SaveString makes it; changed says whether
    // the file was replaced (false: the key held the value already).
    virtual bool SaveString(const OptionsSetting& setting, bool& changed, OptionsFileStatus& status) = 0;

    // Every setting at once, or none, as OptionsFile::SaveSettingsReported
    // makes it; with check nothing is written.
    virtual bool SaveSettings(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                              OptionsFile::SetReport& report, OptionsFileStatus& status) = 0;
};
