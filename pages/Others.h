#pragma once

#include "DataPage.h"

// Up to three programs started at boot, each with a browse button, and the
// log level from 1 to 4.
class Others : public DataPage {
public:
    explicit Others(SaveAllSheet& sheet);

    int SaveSettings() override;
    static void LoadSettings();
    void FillLevelList();
    void FillControls();
    void RefreshControls() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    void OnBrowseProgram0();
    void OnBrowseProgram1();
    void OnBrowseProgram2();
    void OnChangeProgram0();
    void OnChangeProgram1();
    void OnChangeProgram2();
    void OnSelChangeLevel();
    void Browse(Edit& edit);

    ComboBox m_comboLevel;
    Edit m_editProgram0;
    Edit m_editProgram1;
    Edit m_editProgram2;
    QString m_strProgram0;
    QString m_strProgram1;
    QString m_strProgram2;
};
