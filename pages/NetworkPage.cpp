#include "NetworkPage.h"

#include "TextCodec.h"

NetworkPage::NetworkPage(int templateId, int nic, NicSettingsBlock& block, SaveAllSheet& sheet)
    : DataPage(templateId, sheet), m_nic(nic), m_block(block)
{
    Bind(1000, Notification::Clicked, &NetworkPage::OnDhcpClicked);
    Bind(1001, Notification::Clicked, &NetworkPage::OnStaticClicked);
    Bind(1002, Notification::Clicked, &NetworkPage::OnEnableClicked);
    Bind(1003, Notification::EditChange, &NetworkPage::OnChangeIpAddress);
    Bind(1004, Notification::EditChange, &NetworkPage::OnChangeNetmask);
    Bind(1005, Notification::EditChange, &NetworkPage::OnChangeGateway);
    Bind(1006, Notification::EditChange, &NetworkPage::OnChangeDns);
    HintField(1003, FieldKind::Ipv4Address);
    HintField(1004, FieldKind::SubnetMask);
    HintField(1005, FieldKind::Ipv4Address);
    HintField(1006, FieldKind::Ipv4Address);
}

void NetworkPage::DoDataExchange(DataExchange& dx)
{
    dx.Control(1003, m_editIpAddress);
    dx.Control(1004, m_editNetmask);
    dx.Control(1005, m_editGateway);
    dx.Control(1006, m_editDns);
    dx.Control(1002, m_checkEnable);
    dx.Control(1000, m_radioDhcp);
    dx.Control(1001, m_radioStatic);
    dx.Text(1003, m_strIpAddress);
    dx.Text(1004, m_strNetmask);
    dx.Text(1005, m_strGateway);
    dx.Text(1006, m_strDns);
}

bool NetworkPage::OnInitDialog()
{
    DataPage::OnInitDialog();
    FillControls();
    return true;
}

void NetworkPage::FillControls()
{
    m_checkEnable.SetCheck(ManagedShown(m_block));
    ShowMode();
    m_editIpAddress.SetWindowText(WidenText(m_block.loadedIpAddress));
    m_editNetmask.SetWindowText(WidenText(m_block.loadedNetmask));
    m_editGateway.SetWindowText(WidenText(m_block.loadedGateway));
    m_editDns.SetWindowText(WidenText(m_block.loadedDns));
}

void NetworkPage::ShowMode()
{
    if (m_block.loadedNetworkType == "dhcp") {
        m_radioDhcp.SetCheck(1);
        m_radioStatic.SetCheck(0);
        EnableAddresses(false);
    } else if (m_block.loadedNetworkType == "static") {
        m_radioStatic.SetCheck(1);
        m_radioDhcp.SetCheck(0);
        EnableAddresses(true);
    }
}

void NetworkPage::RefreshControls()
{
    if (!Window())
        return; // filled from the block when first shown
    if (!m_block.managedClicked)
        m_checkEnable.SetCheck(m_block.managed);
    if (!m_block.modeClicked && !m_block.modeDecided) {
        m_radioDhcp.SetCheck(0);
        m_radioStatic.SetCheck(0);
        EnableAddresses(true);
    } else if (!m_block.modeClicked) {
        ShowMode();
    }
    RefreshEdit(m_editIpAddress, m_block.editedIpAddress, m_block.loadedIpAddress);
    RefreshEdit(m_editNetmask, m_block.editedNetmask, m_block.loadedNetmask);
    RefreshEdit(m_editGateway, m_block.editedGateway, m_block.loadedGateway);
    RefreshEdit(m_editDns, m_block.editedDns, m_block.loadedDns);
}

void NetworkPage::EnableAddresses(bool enable)
{
    m_editIpAddress.EnableWindow(enable);
    m_editNetmask.EnableWindow(enable);
    m_editGateway.EnableWindow(enable);
    m_editDns.EnableWindow(enable);
}

void NetworkPage::OnDhcpClicked()
{
    m_block.dhcp = m_radioDhcp.GetCheck();
    m_block.modeDecided = true;
    m_block.modeClicked = true;
    EnableAddresses(false);
}

void NetworkPage::OnStaticClicked()
{
    m_block.dhcp = m_radioDhcp.GetCheck();
    m_block.modeDecided = true;
    m_block.modeClicked = true;
    EnableAddresses(true);
}

void NetworkPage::OnEnableClicked()
{
    m_block.managed = m_checkEnable.GetCheck();
    m_block.managedClicked = true;
}

void NetworkPage::OnChangeIpAddress()
{
    TrackEdit(m_strIpAddress, m_block.editedIpAddress, m_block.loadedIpAddress);
}

void NetworkPage::OnChangeNetmask()
{
    TrackEdit(m_strNetmask, m_block.editedNetmask, m_block.loadedNetmask);
}

void NetworkPage::OnChangeGateway()
{
    TrackEdit(m_strGateway, m_block.editedGateway, m_block.loadedGateway);
}

void NetworkPage::OnChangeDns()
{
    TrackEdit(m_strDns, m_block.editedDns, m_block.loadedDns);
}

int NetworkPage::SaveSettings()
{
    return SaveNicSettings(m_block, m_nic, Effects());
}
