#pragma once

#include "DataPage.h"
#include "General.h"
#include "Help.h"
#include "NetworkPage.h"
#include "Others.h"

// The "Velora Properties" sheet and its five tabs.
class VProperties : public SaveAllSheet {
public:
    VProperties(const QString& caption, QWidget* parent, int firstPage);

    // Saves General, Ethernet_1, Ethernet_2 and Others in that order and
    // stops at the first that fails, naming it in a message.
    void SaveAllPages() override;

private:
    General m_general;
    Ethernet_1 m_ethernet1;
    Ethernet_2 m_ethernet2;
    Others m_others;
    Help_ m_help;
};
