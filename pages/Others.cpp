#include "Others.h"

#include "PlatformServices.h"
#include "SettingsBlocks.h"
#include "TextCodec.h"

Others::Others(SaveAllSheet& sheet) : DataPage(kTemplate, sheet)
{
    for (const auto& [button, edit] : {std::pair{kBrowse0, kProgram0}, {kBrowse1, kProgram1}, {kBrowse2, kProgram2}})
        BindHandler(button, Notification::Clicked, [this, edit = edit] { Browse(edit); });
    Bind(kLevel, Notification::SelChange, &Others::OnSelChangeLevel);
    DeclareEdits(OptionPage::Others, m_state.others);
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
    LoadOthersSettings(m_state);
}

void Others::ReloadSettings()
{
    ReloadOthersSettings(m_state);
}

// The level list's values in the block.
FieldValues& Others::Level()
{
    return m_state.others[PageKey(OptionPage::Others, OptionControl::List)->name];
}

void Others::FillLevelList()
{
    for (const char* level : kListItems)
        m_comboLevel.AddString(QString::fromLatin1(level));
}

void Others::ShowLevel()
{
    m_comboLevel.SetCurSel(m_comboLevel.FindStringExact(-1, WidenText(Level().loaded)));
}

void Others::RefreshControls()
{
    if (!Window())
        return;
    DataPage::RefreshControls();
    if (Level().edited == Level().loaded)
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
        Level().edited = NarrowText(m_comboLevel.GetLBText(index));
}

int Others::SaveSettings()
{
    return SaveOthersSettings(m_state, Effects());
}
