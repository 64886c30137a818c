#include "General.h"

#include "SettingsBlocks.h"

General::General(SaveAllSheet& sheet) : DataPage(kTemplate, sheet)
{
    DeclareEdits(OptionPage::General, GeneralSettings);
}

bool General::OnInitDialog()
{
    DataPage::OnInitDialog();
    // One read of the file serves every page's load; when it cannot be
    // read, every block keeps what it held.
    if (LoadOptionsTable())
        for (DataPage* page : m_pSheet.DataPages())
            page->LoadSettings();
    FillEdits();
    return true;
}

void General::LoadSettings()
{
    LoadGeneralSettings(GeneralSettings);
}

void General::ReloadSettings()
{
    ReloadGeneralSettings(GeneralSettings);
}

int General::SaveSettings()
{
    return SaveGeneralSettings(GeneralSettings, Effects());
}
