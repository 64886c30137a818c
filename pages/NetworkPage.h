#pragma once

#include "DataPage.h"
#include "KeyControls.h"
#include "SettingsBlocks.h"

// The page of one network interface: managed or not, DHCP or static, and
// the four static addresses. The interfaces' pages differ only in their
// template (their tab's in the key table) and interface index; the
// interface's block is the sheet's.
class NetworkPage : public DataPage {
public:
    // Its controls, the same in every interface's template
    // (resources/dialogs.json): the radio pair of the addressing mode, and
    // the controls of the keys.
    enum Control : int {
        kDhcp = 1000, kStatic = 1001,
        kEnable = FieldOf("network/managed_nic0"),
        kIpAddress = FieldOf("network/nic0_ip_address"), kNetmask = FieldOf("network/nic0_netmask"),
        kGateway = FieldOf("network/nic0_gateway"), kDns = FieldOf("network/nic0_dns"),
    };

    // The page of interface nic (0 .. kInterfaceCount - 1), showing the
    // sheet's block of it.
    NetworkPage(int nic, SaveAllSheet& sheet);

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
