#pragma once

#include "DataPage.h"
#include "FileBytes.h"
#include "General.h"
#include "Help.h"
#include "NetworkPage.h"
#include "Others.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QFrame;
class QLabel;

// One line of what to do about the reason a save failed (as the store
// gives it), in the operator's language, for the reasons operators meet:
// permission, no space, a read-only file system, no such file, the
// service missing, not authorized. Empty for the others.
QString WhatToDo(const std::string& reason);

// The "Velora Properties" sheet and its tabs: General, one for each network
// interface, Others and Help, editing the options file at path.
class VProperties : public SaveAllSheet {
public:
    VProperties(const QString& caption, QWidget* parent, int firstPage, std::string path);
    // The pages go before the window: the status lines follow them no more.
    ~VProperties() override;

    // Saves the data pages in the order of their tabs (General, the
    // interfaces, Others) and stops at the first that fails, with the
    // messages of ShowFailedSave.
    void SaveAllPages() override;
    std::vector<DataPage*> DataPages() override;
    // The hint line shows the words of the hint of the field that has the
    // keyboard, or else of the shown page's first hinted field.
    void HintsChanged() override;
    // An edit since the last Save: its "Saved" line goes.
    void ControlsChanged() override;
    // With unsaved edits, Cancel, Escape and closing the window ask once
    // whether to discard them; with none the sheet closes at once.
    bool QueryClose() override;
    // Something on the pages differs from what the file held when last read
    // or saved.
    bool HasUnsavedChanges() const;

protected:
    // Watches options.ini while the sheet is open.
    void OnCreated() override;
    // While nothing was read, a page shows no field to edit and no Save.
    void OnPageShown(PropertyPage& page) override;

private:
    // The data pages in the order of their tabs, each with the sheet's
    // message when its save fails.
    std::vector<std::pair<DataPage*, const char*>> SavedPages();
    // The boxes of a failed save, in order: the writer's ("Open ERROR",
    // "Write ERROR" or "Save ERROR", with why and the file), the page's own
    // message for the field where it has one (with what was not saved, as
    // "Ethernet_2: the subnet mask was not saved."), then the sheet's for
    // the page.
    void ShowFailedSave(const DataPage& page, const char* sheetMessage) const;
    // Another program may have changed the file: the notice, unless the
    // file is still the one the sheet last read or wrote.
    void FileMayHaveChanged();
    // The notice's buttons: read the file again into every field the
    // operator left alone, or keep what is shown.
    void Reload();
    void Dismiss();
    void HideNotice();
    // The notice line of a file that cannot be read (missing, a folder, not
    // this user's to read), naming it and why; the fields and Save are
    // disabled until a read succeeds.
    void ShowUnreadable();
    // A read succeeded after all: the notice goes, the pages can be edited.
    void Readable();
    void RememberTheFile();
    // The file is not the one the sheet last read or wrote.
    bool KnownFileChanged() const;
    // The line under the tabs after a Save that wrote everything: "Saved
    // HH:MM:SS" when the file was replaced, "Nothing to save" when no byte
    // changed; announced as the notice is. Gone after a failed save.
    void ShowSaved(bool replaced);
    // The hint line and the saved line under the tabs.
    void AddStatusLines();

    General m_general;
    std::vector<std::unique_ptr<NetworkPage>> m_nics; // by interface
    Others m_others;
    Help_ m_help;

    QFileSystemWatcher* m_watcher = nullptr;
    QFrame* m_notice = nullptr;
    QLabel* m_hintLine = nullptr;
    QLabel* m_savedLine = nullptr;
    QLabel* m_unreadable = nullptr; // shown while nothing was read
    std::optional<FileIdentity> m_known; // the file as the sheet last read or wrote it
};
