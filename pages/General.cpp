#include "General.h"

#include "SettingsBlocks.h"

General::General(SaveAllSheet& sheet) : DataPage(kTemplate, sheet)
{
    DeclareEdits(OptionPage::General, m_state.general);
}

bool General::OnInitDialog()
{
    DataPage::OnInitDialog();
    // One read of the file serves every page's load; when it cannot be
    // read, every block keeps what it held.
    if (LoadOptionsTable(m_state))
        for (DataPage* page : m_pSheet.DataPages())
            page->LoadSettings();
    FillEdits();
    return true;
}

void General::LoadSettings()
{
    LoadGeneralSettings(m_state);
}

void General::ReloadSettings()
{
    ReloadGeneralSettings(m_state);
}

int General::SaveSettings()
{
    return SaveGeneralSettings(m_state, Effects());
}
