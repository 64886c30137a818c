#pragma once

#include "DataPage.h"
#include "FileBytes.h"
#include "General.h"
#include "Help.h"
#include "NetworkPage.h"
#include "Others.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QFrame;

// The "Velora Properties" sheet and its five tabs.
class VProperties : public SaveAllSheet {
public:
    VProperties(const QString& caption, QWidget* parent, int firstPage);

    // Saves General, Ethernet_1, Ethernet_2 and Others in that order and
    // stops at the first that fails, with the messages of ShowFailedSave.
    void SaveAllPages() override;
    std::vector<DataPage*> DataPages() override;

protected:
    // Watches options.ini while the sheet is open.
    void OnCreated() override;

private:
    // The data pages in order, each with the sheet's message when its save fails.
    std::array<std::pair<DataPage*, const char*>, 4> SavedPages();
    // The boxes of a failed save, in order: the writer's ("Open ERROR",
    // "Write ERROR" or "Save ERROR", with why and the file), the page's own
    // message for the field where it has one, then the sheet's for the page.
    void ShowFailedSave(const DataPage& page, const char* sheetMessage) const;
    // Another program may have changed the file: the notice, unless the
    // file is still the one the sheet last read or wrote.
    void FileMayHaveChanged();
    // The notice's buttons: read the file again into every field the
    // operator left alone, or keep what is shown.
    void Reload();
    void Dismiss();
    void HideNotice();
    // The notice line of a file that this user may not read.
    void ShowUnreadable();
    void RememberTheFile();
    // The file is not the one the sheet last read or wrote.
    bool KnownFileChanged() const;

    General m_general;
    Ethernet_1 m_ethernet1;
    Ethernet_2 m_ethernet2;
    Others m_others;
    Help_ m_help;

    QFileSystemWatcher* m_watcher = nullptr;
    QFrame* m_notice = nullptr;
    std::optional<FileIdentity> m_known; // the file as the sheet last read or wrote it
};
