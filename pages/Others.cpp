#include "Others.h"

#include "PlatformServices.h"
#include "SettingsBlocks.h"
#include "TextCodec.h"

Others::Others(SaveAllSheet& sheet) : DataPage(kTemplate, sheet)
{
    for (const auto& [button, edit] : {std::pair{kBrowse0, kProgram0}, {kBrowse1, kProgram1}, {kBrowse2, kProgram2}})
        BindHandler(button, Notification::Clicked, [this, edit = edit] { Browse(edit); });
    Bind(kLevel, Notification::SelChange, &Others::OnSelChangeLevel);
    DeclareEdits({
        {kProgram0, OthersSettings[kLoadedProgram0], OthersSettings[kEditedProgram0], std::nullopt},
        {kProgram1, OthersSettings[kLoadedProgram1], OthersSettings[kEditedProgram1], std::nullopt},
        {kProgram2, OthersSettings[kLoadedProgram2], OthersSettings[kEditedProgram2], std::nullopt},
    });
}

void Others::DoDataExchange(DataExchange& dx)
{
    dx.Control(kLevel, m_comboLevel);
    DataPage::DoDataExchange(dx);
}

bool Others::OnInitDialog()
{
    DataPage::OnInitDialog();
    FillLevelList();
    FillEdits();
    ShowLevel();
    return true;
}

void Others::LoadSettings()
{
    LoadOthersSettings(OthersSettings);
}

void Others::ReloadSettings()
{
    ReloadOthersSettings(OthersSettings);
}

void Others::FillLevelList()
{
    for (const char* level : {"1", "2", "3", "4"})
        m_comboLevel.AddString(QString::fromLatin1(level));
}

void Others::ShowLevel()
{
    m_comboLevel.SetCurSel(m_comboLevel.FindStringExact(-1, WidenText(OthersSettings[kLoadedLevel])));
}

void Others::RefreshControls()
{
    if (!Window())
        return;
    DataPage::RefreshControls();
    if (OthersSettings[kEditedLevel] == OthersSettings[kLoadedLevel])
        ShowLevel();
}

void Others::Browse(int edit)
{
    if (const std::optional<QString> path = Platform().openFile(Window()))
        EditControl(edit).SetWindowText(*path);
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
