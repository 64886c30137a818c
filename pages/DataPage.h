#pragma once

#include "PropertyPage.h"
#include "FieldHints.h"
#include "PropertySheet.h"
#include "SettingsBlocks.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class DataPage;

// The sheet that the data pages save through: Save on any of them saves all.
// It owns what they edit (SheetState), on the options file at path.
class SaveAllSheet : public PropertySheet {
public:
    SaveAllSheet(QString caption, QWidget* parent, int firstPage, std::string path)
        : PropertySheet(std::move(caption), parent, firstPage), m_state(std::move(path))
    {
    }
    virtual void SaveAllPages() = 0;
    // The data pages in the order they load, reload and save.
    virtual std::vector<DataPage*> DataPages() = 0;
    // A hint appeared, changed or went on a page.
    virtual void HintsChanged() {}
    // A control of a data page told of a change (a click, an edit, a
    // choice from a list), its handler done.
    virtual void ControlsChanged() {}

    // The saver the pages' saves of the packaged file go through for a
    // user other than root (RemoteSaver::Takes); none by default.
    void SetRemoteSaver(RemoteSaver* remote) { m_remote = remote; }
    RemoteSaver* Remote() const { return m_remote; }

    // What the pages' saves put in place of the store's own figures and
    // steps (StoreHooks.h): tests watch or fail each replace; none in the
    // program.
    void SetStoreHooks(StoreHooks hooks) { m_hooks = std::move(hooks); }
    const StoreHooks& Hooks() const { return m_hooks; }

    // The file, its values as last read, and the pages' blocks.
    SheetState& State() { return m_state; }
    const SheetState& State() const { return m_state; }

private:
    SheetState m_state;
    RemoteSaver* m_remote = nullptr;
    StoreHooks m_hooks;
};

// A tab with settings and the shared Save and Cancel buttons.
class DataPage : public PropertyPage {
public:
    // The controls every data page has.
    enum SharedControl : int { kSave = 1007, kCancel = 1008 };

    DataPage(int templateId, SaveAllSheet& sheet);

    // Copies the page's keys from the sheet's store into its block.
    virtual void LoadSettings() = 0;
    // The same after another program changed the file: what the operator
    // changed stays (see the Reload functions of SettingsBlocks.h).
    virtual void ReloadSettings() = 0;
    // Writes the page's changed settings; 0, or -1 after a failed write,
    // with SaveFailed() saying why.
    virtual int SaveSettings() = 0;
    // Why the last SaveSettings failed; nothing after one that did not.
    const std::optional<SaveFailure>& SaveFailed() const { return m_saveFailed; }
    // Whether the last SaveSettings replaced the file: some key's bytes changed.
    bool ReplacedFile() const { return m_replacedFile; }

    // The hints the page shows now, in template order: each edit that
    // carries one, with the hint's words.
    struct ShownHint {
        QWidget* edit;
        QString words;
    };
    std::vector<ShownHint> ShownHints() const;
    // Every hint the page can show, each with the name of its field, also
    // before the page's window exists.
    struct PossibleHint {
        QString name;
        QString words;
    };
    std::vector<PossibleHint> PossibleHints() const;

    // Shows what a reload of the block changed: the fields the operator
    // left alone, and the controls the operator did not click.
    virtual void RefreshControls();
    // Every control but Cancel disabled (while nothing was read), or
    // enabled again, those that the page's state disables then disabled by
    // RefreshControls. Nothing before the page's window exists.
    void EnableControls(bool enable);

protected:
    // One edit of the page: its control, the block's values it shows and
    // records, and what kind of value it normally holds (a hint mark beside
    // it while its text is not that; nothing for free text).
    struct EditField {
        int id;
        std::string& loaded;
        std::string& edited;
        std::optional<FieldKind> hint;
    };
    // The page's edits, declared once by its constructor, in the order they
    // are filled. From them the page binds, exchanges, fills, refreshes,
    // tracks and hints each edit; a page handles only its other controls.
    void DeclareEdits(std::vector<EditField> fields);
    // The text fields of that page in the key table, in the order of their
    // controls in the template, showing and recording the block's values.
    void DeclareEdits(OptionPage page, FieldMap& block);

    // The framework's initialisation, then a hint mark beside each hinted edit.
    bool OnInitDialog() override;
    // Binds and exchanges the declared edits; a page with other controls
    // binds them too and calls this.
    void DoDataExchange(DataExchange& dx) override;

    // Each edit shows its loaded value.
    void FillEdits();
    // Enables or disables every declared edit.
    void EnableEdits(bool enable);
    // The declared edit with that control id.
    Edit& EditControl(int id);

    void OnSave();
    void OnCancel();
    void OnNotified() override { m_pSheet.ControlsChanged(); }
    // What the page's save does besides writing: it keeps why it failed,
    // and pauses between writes. Forgets why the save before failed.
    SaveEffects Effects();

    SaveAllSheet& m_pSheet;
    SheetState& m_state; // the sheet's

private:
    struct BoundEdit {
        EditField field;
        Edit control;
        QString text;             // exchanged with the control
        QWidget* mark = nullptr;  // the hint mark beside it, if it is hinted
    };
    // An edit changed: refreshes the exchanged strings and records the
    // edit's text as its field's edited value.
    void TrackEdit(BoundEdit& edit);

    std::vector<BoundEdit> m_edits;
    std::optional<SaveFailure> m_saveFailed;
    bool m_replacedFile = false;
};
