#pragma once

#include "DataPage.h"

// The target server: address, port, series and token. Its initialisation
// loads the settings of all four data pages.
class General : public DataPage {
public:
    explicit General(SaveAllSheet& sheet);

    int SaveSettings() override;
    static void LoadAllSettings();
    static void LoadSettings();
    void FillControls();
    void RefreshControls() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    void OnChangeAddress();
    void OnChangePort();
    void OnChangeSeries();
    void OnChangeToken();

    Edit m_editAddress;
    Edit m_editPort;
    Edit m_editSeries;
    Edit m_editToken;
    QString m_strAddress;
    QString m_strPort;
    QString m_strSeries;
    QString m_strToken;
};
