#pragma once

#include "PropertyPage.h"
#include "FieldHints.h"
#include "PropertySheet.h"
#include "SettingsBlocks.h"

#include <QString>

#include <string>

// The sheet that the data pages save through: Save on any of them saves all.
class SaveAllSheet : public PropertySheet {
public:
    using PropertySheet::PropertySheet;
    virtual void SaveAllPages() = 0;
};

// A tab with settings and the shared Save (1007) and Cancel (1008) buttons.
class DataPage : public PropertyPage {
public:
    DataPage(int templateId, SaveAllSheet& sheet);

    // Writes the page's changed settings; 0, or -1 after a failed write.
    virtual int SaveSettings() = 0;

    // Shows what a reload of the block changed: the fields the operator
    // left alone, and the controls the operator did not click.
    virtual void RefreshControls() = 0;

protected:
    // The framework's initialisation, then a hint mark beside each hinted edit.
    bool OnInitDialog() override;
    // Marks the edit with a warning, with what is expected as its tooltip and
    // accessible description, while its text is not what such a field holds
    // and it is enabled. Only a hint: the text is saved as typed.
    void HintField(int id, FieldKind kind) { m_hinted.emplace_back(id, kind); }

    void OnSave();
    void OnCancel();
    // An edit changed: refreshes the exchanged strings and records the
    // field's text (member, after the refresh) as its edited value.
    void TrackEdit(const QString& member, std::string& edited, const std::string& loaded);
    // An edit the operator left alone shows the loaded value again.
    static void RefreshEdit(Edit& edit, const std::string& edited, const std::string& loaded);
    // What the page's save does besides writing: its own failure message
    // (owned by the page) and the pauses between writes.
    SaveEffects Effects() const;

    SaveAllSheet& m_pSheet;

private:
    std::vector<std::pair<int, FieldKind>> m_hinted;
};
