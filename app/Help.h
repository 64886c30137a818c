#pragma once

#include "PropertyPage.h"

// A fixed text on how to check that the settings were saved.
class Help_ : public PropertyPage {
public:
    Help_() : PropertyPage(106) {}

protected:
    bool OnInitDialog() override
    {
        PropertyPage::OnInitDialog();
        return true;
    }
};
