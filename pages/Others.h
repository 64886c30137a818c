#pragma once

#include "DataPage.h"

// Up to three programs started at boot, each with a browse button, and the
// log level from 1 to 4.
class Others : public DataPage {
public:
    // Its dialog template and controls (resources/dialogs.json).
    enum Control : int {
        kTemplate = 105,
        kProgram0 = 1003, kProgram1 = 1004, kProgram2 = 1005,
        kLevel = 1015,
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
    static FieldValues& Level();
    void FillLevelList();
    void ShowLevel();
    void Browse(int edit);
    void OnSelChangeLevel();

    ComboBox m_comboLevel;
};
