#pragma once

#include "DataPage.h"
#include "SettingsBlocks.h"

// The page of one network interface: managed or not, DHCP or static, and
// the four static addresses. Ethernet_1 and Ethernet_2 differ only in their
// template, interface number and block.
class NetworkPage : public DataPage {
public:
    NetworkPage(int templateId, int nic, NicSettingsBlock& block, SaveAllSheet& sheet);

    int SaveSettings() override;
    void FillControls();
    void RefreshControls() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    void OnDhcpClicked();
    void OnStaticClicked();
    void OnEnableClicked();
    void OnChangeIpAddress();
    void OnChangeNetmask();
    void OnChangeGateway();
    void OnChangeDns();
    void EnableAddresses(bool enable);
    void ShowMode();

    int m_nic;
    NicSettingsBlock& m_block;

    Edit m_editIpAddress;
    Edit m_editNetmask;
    Edit m_editGateway;
    Edit m_editDns;
    Button m_checkEnable;
    Button m_radioDhcp;
    Button m_radioStatic;
    QString m_strIpAddress;
    QString m_strNetmask;
    QString m_strGateway;
    QString m_strDns;
};

// Network interface 0.
class Ethernet_1 : public NetworkPage {
public:
    explicit Ethernet_1(SaveAllSheet& sheet) : NetworkPage(103, 0, Nic0Settings, sheet) {}
    static void LoadSettings() { LoadNicSettings(Nic0Settings, 0); }
};

// Network interface 1.
class Ethernet_2 : public NetworkPage {
public:
    explicit Ethernet_2(SaveAllSheet& sheet) : NetworkPage(104, 1, Nic1Settings, sheet) {}
    static void LoadSettings() { LoadNicSettings(Nic1Settings, 1); }
};
