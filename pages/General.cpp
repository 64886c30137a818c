#include "General.h"

#include "NetworkPage.h"
#include "Others.h"
#include "SettingsBlocks.h"
#include "TextCodec.h"

General::General(SaveAllSheet& sheet) : DataPage(101, sheet)
{
    Bind(1003, Notification::EditChange, &General::OnChangeAddress);
    Bind(1004, Notification::EditChange, &General::OnChangePort);
    Bind(1005, Notification::EditChange, &General::OnChangeSeries);
    Bind(1006, Notification::EditChange, &General::OnChangeToken);
    HintField(1003, FieldKind::ServerAddress);
    HintField(1004, FieldKind::Port);
}

void General::DoDataExchange(DataExchange& dx)
{
    dx.Control(1003, m_editAddress);
    dx.Control(1004, m_editPort);
    dx.Control(1005, m_editSeries);
    dx.Control(1006, m_editToken);
    dx.Text(1003, m_strAddress);
    dx.Text(1004, m_strPort);
    dx.Text(1005, m_strSeries);
    dx.Text(1006, m_strToken);
}

bool General::OnInitDialog()
{
    DataPage::OnInitDialog();
    LoadAllSettings();
    FillControls();
    return true;
}

void General::LoadAllSettings()
{
    // One read of the file serves the four loads; when it cannot be read,
    // every block keeps what it held.
    if (!LoadOptionsTable())
        return;
    Ethernet_1::LoadSettings();
    Ethernet_2::LoadSettings();
    Others::LoadSettings();
    General::LoadSettings();
}

void General::LoadSettings()
{
    LoadGeneralSettings(GeneralSettings);
}

void General::FillControls()
{
    m_editAddress.SetWindowText(WidenText(GeneralSettings[kLoadedAddress]));
    m_editPort.SetWindowText(WidenText(GeneralSettings[kLoadedPort]));
    m_editSeries.SetWindowText(WidenText(GeneralSettings[kLoadedUuid]));
    m_editToken.SetWindowText(WidenText(GeneralSettings[kLoadedToken]));
}

void General::RefreshControls()
{
    if (!Window())
        return;
    RefreshEdit(m_editAddress, GeneralSettings[kEditedAddress], GeneralSettings[kLoadedAddress]);
    RefreshEdit(m_editPort, GeneralSettings[kEditedPort], GeneralSettings[kLoadedPort]);
    RefreshEdit(m_editSeries, GeneralSettings[kEditedUuid], GeneralSettings[kLoadedUuid]);
    RefreshEdit(m_editToken, GeneralSettings[kEditedToken], GeneralSettings[kLoadedToken]);
}

void General::OnChangeAddress()
{
    TrackEdit(m_strAddress, GeneralSettings[kEditedAddress], GeneralSettings[kLoadedAddress]);
}

void General::OnChangePort()
{
    TrackEdit(m_strPort, GeneralSettings[kEditedPort], GeneralSettings[kLoadedPort]);
}

void General::OnChangeSeries()
{
    TrackEdit(m_strSeries, GeneralSettings[kEditedUuid], GeneralSettings[kLoadedUuid]);
}

void General::OnChangeToken()
{
    TrackEdit(m_strToken, GeneralSettings[kEditedToken], GeneralSettings[kLoadedToken]);
}

int General::SaveSettings()
{
    return SaveGeneralSettings(GeneralSettings, Effects());
}
