#pragma once

#include "PropertyPage.h"

#include <QLabel>

// A fixed text on how to check that the settings were saved.
class Help_ : public PropertyPage {
public:
    enum : int { kTemplate = 106 };
    Help_() : PropertyPage(kTemplate) {}

protected:
    bool OnInitDialog() override
    {
        PropertyPage::OnInitDialog();
        // The heading names the text (which takes the keyboard), so a screen
        // reader reads both together.
        const QList<QLabel*> labels = Window()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        if (labels.size() == 2)
            labels[0]->setBuddy(labels[1]);
        return true;
    }
};
