#pragma once

#include "DataPage.h"
#include "KeyControls.h"

// The target server: address, port, series and token. Its initialisation
// loads the settings of all four data pages.
class General : public DataPage {
public:
    // Its dialog template (resources/dialogs.json) and the controls of its keys.
    enum Control : int {
        kTemplate = TabOf(OptionPage::General).templateId,
        kAddress = FieldOf("server/address"), kPort = FieldOf("server/port"),
        kSeries = FieldOf("server/uuid"), kToken = FieldOf("server/token"),
    };

    explicit General(SaveAllSheet& sheet);

    void LoadSettings() override;
    void ReloadSettings() override;
    int SaveSettings() override;

protected:
    bool OnInitDialog() override;
};
