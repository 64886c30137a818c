#pragma once

#include "DataPage.h"
#include "OptionKeys.h"
#include "SettingsBlocks.h"

// The page of one network interface: managed or not, DHCP or static, and
// the four static addresses. Ethernet_1 and Ethernet_2 differ only in their
// template and interface number; the interface's block is the sheet's.
class NetworkPage : public DataPage {
public:
    // Its controls, the same in both templates (resources/dialogs.json): the
    // radio pair of the addressing mode, and the controls of the keys.
    enum Control : int {
        kDhcp = 1000, kStatic = 1001,
        kEnable = FieldOf("network/managed_nic0"),
        kIpAddress = FieldOf("network/nic0_ip_address"), kNetmask = FieldOf("network/nic0_netmask"),
        kGateway = FieldOf("network/nic0_gateway"), kDns = FieldOf("network/nic0_dns"),
    };

    NetworkPage(int templateId, int nic, SaveAllSheet& sheet);

    void LoadSettings() override;
    void ReloadSettings() override;
    int SaveSettings() override;
    void RefreshControls() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    void OnModeClicked(bool isStatic);
    void OnEnableClicked();
    void ShowMode();

    int m_nic;
    NicSettingsBlock& m_block; // the sheet's block of interface m_nic

    Button m_checkEnable;
    Button m_radioDhcp;
    Button m_radioStatic;
};

// Network interface 0.
class Ethernet_1 : public NetworkPage {
public:
    enum : int { kTemplate = 103 };
    explicit Ethernet_1(SaveAllSheet& sheet) : NetworkPage(kTemplate, 0, sheet) {}
};

// Network interface 1.
class Ethernet_2 : public NetworkPage {
public:
    enum : int { kTemplate = 104 };
    explicit Ethernet_2(SaveAllSheet& sheet) : NetworkPage(kTemplate, 1, sheet) {}
};
