#pragma once

#include "DataPage.h"
#include "KeyControls.h"

// Up to three programs started at boot, each with a browse button, and the
// log level from 1 to 4.
class Others : public DataPage {
public:
    // Its dialog template (resources/dialogs.json), the controls of its keys,
    // and the browse buttons beside the programs.
    enum Control : int {
        kTemplate = TabOf(OptionPage::Others).templateId,
        kProgram0 = FieldOf("start_up/program0"), kProgram1 = FieldOf("start_up/program1"),
        kProgram2 = FieldOf("start_up/program2"),
        kLevel = FieldOf("log_level/level"),
        kBrowse0 = 1016, kBrowse1 = 1017, kBrowse2 = 1018,
    };

    explicit Others(SaveAllSheet& sheet);

    void LoadSettings() override;
    void ReloadSettings() override;
    int SaveSettings() override;
    void RefreshControls() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    FieldValues& Level();
    void FillLevelList();
    void ShowLevel();
    void Browse(int edit);
    void OnSelChangeLevel();

    ComboBox m_comboLevel;
};
