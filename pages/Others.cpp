#include "Others.h"

#include "PlatformServices.h"
#include "SettingsBlocks.h"
#include "TextCodec.h"

Others::Others(SaveAllSheet& sheet) : DataPage(105, sheet)
{
    Bind(1016, Notification::Clicked, &Others::OnBrowseProgram0);
    Bind(1017, Notification::Clicked, &Others::OnBrowseProgram1);
    Bind(1018, Notification::Clicked, &Others::OnBrowseProgram2);
    Bind(1015, Notification::SelChange, &Others::OnSelChangeLevel);
    Bind(1003, Notification::EditChange, &Others::OnChangeProgram0);
    Bind(1004, Notification::EditChange, &Others::OnChangeProgram1);
    Bind(1005, Notification::EditChange, &Others::OnChangeProgram2);
}

void Others::DoDataExchange(DataExchange& dx)
{
    dx.Control(1015, m_comboLevel);
    dx.Control(1003, m_editProgram0);
    dx.Control(1004, m_editProgram1);
    dx.Control(1005, m_editProgram2);
    dx.Text(1003, m_strProgram0);
    dx.Text(1004, m_strProgram1);
    dx.Text(1005, m_strProgram2);
}

bool Others::OnInitDialog()
{
    DataPage::OnInitDialog();
    FillLevelList();
    FillControls();
    return true;
}

void Others::LoadSettings()
{
    LoadOthersSettings(OthersSettings);
}

void Others::FillLevelList()
{
    for (const char* level : {"1", "2", "3", "4"})
        m_comboLevel.AddString(QString::fromLatin1(level));
}

void Others::FillControls()
{
    m_editProgram0.SetWindowText(WidenText(OthersSettings[kLoadedProgram0]));
    m_editProgram1.SetWindowText(WidenText(OthersSettings[kLoadedProgram1]));
    m_editProgram2.SetWindowText(WidenText(OthersSettings[kLoadedProgram2]));
    m_comboLevel.SetCurSel(m_comboLevel.FindStringExact(-1, WidenText(OthersSettings[kLoadedLevel])));
}

void Others::RefreshControls()
{
    if (!Window())
        return;
    RefreshEdit(m_editProgram0, OthersSettings[kEditedProgram0], OthersSettings[kLoadedProgram0]);
    RefreshEdit(m_editProgram1, OthersSettings[kEditedProgram1], OthersSettings[kLoadedProgram1]);
    RefreshEdit(m_editProgram2, OthersSettings[kEditedProgram2], OthersSettings[kLoadedProgram2]);
    if (OthersSettings[kEditedLevel] == OthersSettings[kLoadedLevel])
        m_comboLevel.SetCurSel(m_comboLevel.FindStringExact(-1, WidenText(OthersSettings[kLoadedLevel])));
}

void Others::Browse(Edit& edit)
{
    if (const std::optional<QString> path = Platform().openFile(Window()))
        edit.SetWindowText(*path);
}

void Others::OnBrowseProgram0()
{
    Browse(m_editProgram0);
}

void Others::OnBrowseProgram1()
{
    Browse(m_editProgram1);
}

void Others::OnBrowseProgram2()
{
    Browse(m_editProgram2);
}

void Others::OnChangeProgram0()
{
    TrackEdit(m_strProgram0, OthersSettings[kEditedProgram0], OthersSettings[kLoadedProgram0]);
}

void Others::OnChangeProgram1()
{
    TrackEdit(m_strProgram1, OthersSettings[kEditedProgram1], OthersSettings[kLoadedProgram1]);
}

void Others::OnChangeProgram2()
{
    TrackEdit(m_strProgram2, OthersSettings[kEditedProgram2], OthersSettings[kLoadedProgram2]);
}

void Others::OnSelChangeLevel()
{
    const int index = m_comboLevel.GetCurSel();
    if (index >= 0)
        OthersSettings[kEditedLevel] = NarrowText(m_comboLevel.GetLBText(index));
}

int Others::SaveSettings()
{
    return SaveOthersSettings(OthersSettings, Effects());
}
