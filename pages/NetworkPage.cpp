#include "NetworkPage.h"

// The interfaces' templates are the same: each key of another interface has
// the control of its match on the first, which the names of NetworkPage's
// controls are taken from.
static_assert([] {
    for (const KeyControl& key : kKeyControls) {
        if (InterfaceOf(key.page) <= 0 || key.field == 0)
            continue;
        bool matched = false;
        for (const KeyControl& other : kKeyControls)
            matched = matched || (other.page == NicPage(0) && other.control == key.control && other.field == key.field);
        if (!matched)
            return false;
    }
    return true;
}());

namespace {

// The template of interface nic's tab; 0: none.
constexpr int TemplateOf(int nic)
{
    for (const SheetTab& tab : kSheetTabs)
        if (tab.page == NicPage(nic))
            return tab.templateId;
    return 0;
}

} // namespace

static_assert([] {
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        if (TemplateOf(nic) == 0)
            return false;
    return true;
}(), "every interface has its tab");

NetworkPage::NetworkPage(int nic, SaveAllSheet& sheet)
    : DataPage(TemplateOf(nic), sheet), m_nic(nic), m_block(sheet.State().nics[size_t(nic)])
{
    BindHandler(kDhcp, Notification::Clicked, [this] { OnModeClicked(false); });
    BindHandler(kStatic, Notification::Clicked, [this] { OnModeClicked(true); });
    Bind(kEnable, Notification::Clicked, &NetworkPage::OnEnableClicked);
    DeclareEdits(NicPage(nic), m_block);
}

void NetworkPage::DoDataExchange(DataExchange& dx)
{
    DataPage::DoDataExchange(dx);
    dx.Control(kEnable, m_checkEnable);
    dx.Control(kDhcp, m_radioDhcp);
    dx.Control(kStatic, m_radioStatic);
}

bool NetworkPage::OnInitDialog()
{
    DataPage::OnInitDialog();
    m_checkEnable.SetCheck(ManagedShown(m_block));
    ShowMode();
    FillEdits();
    return true;
}

void NetworkPage::LoadSettings()
{
    LoadNicSettings(m_state, m_nic);
}

void NetworkPage::ReloadSettings()
{
    ReloadNicSettings(m_state, m_nic);
}

void NetworkPage::ShowMode()
{
    if (m_block.loadedNetworkType == "dhcp") {
        m_radioDhcp.SetCheck(1);
        m_radioStatic.SetCheck(0);
        EnableEdits(false);
    } else if (m_block.loadedNetworkType == "static") {
        m_radioStatic.SetCheck(1);
        m_radioDhcp.SetCheck(0);
        EnableEdits(true);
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
        EnableEdits(true);
    } else if (!m_block.modeClicked) {
        ShowMode();
    }
    DataPage::RefreshControls();
}

// Either radio button: the mode is the operator's from now on, and the four
// addresses can be edited for a static one only.
void NetworkPage::OnModeClicked(bool isStatic)
{
    m_block.dhcp = m_radioDhcp.GetCheck();
    m_block.modeDecided = true;
    m_block.modeClicked = true;
    EnableEdits(isStatic);
}

void NetworkPage::OnEnableClicked()
{
    m_block.managed = m_checkEnable.GetCheck();
    m_block.managedClicked = true;
}

int NetworkPage::SaveSettings()
{
    return SaveNicSettings(m_state, m_nic, Effects());
}
