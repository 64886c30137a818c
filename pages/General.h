#pragma once

#include "DataPage.h"

// The target server: address, port, series and token. Its initialisation
// loads the settings of all four data pages.
class General : public DataPage {
public:
    // Its dialog template and controls (resources/dialogs.json).
    enum Control : int { kTemplate = 101, kAddress = 1003, kPort = 1004, kSeries = 1005, kToken = 1006 };

    explicit General(SaveAllSheet& sheet);

    void LoadSettings() override;
    void ReloadSettings() override;
    int SaveSettings() override;

protected:
    bool OnInitDialog() override;
};
