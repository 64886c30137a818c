#include "DataPage.h"

#include "PlatformServices.h"
#include "TextCodec.h"

DataPage::DataPage(int templateId, SaveAllSheet& sheet) : PropertyPage(templateId), m_pSheet(sheet)
{
    Bind(1007, Notification::Clicked, &DataPage::OnSave);
    Bind(1008, Notification::Clicked, &DataPage::OnCancel);
}

void DataPage::OnSave()
{
    m_pSheet.SaveAllPages();
}

void DataPage::OnCancel()
{
    EndDialog(0);
}

void DataPage::TrackEdit(const QString& member, std::string& edited, const std::string& loaded)
{
    UpdateData(true);
    edited = NarrowTextKeeping(member, loaded);
}

SaveEffects DataPage::Effects() const
{
    return {[this](const char* text) { ShowErrorMessage(QString::fromUtf8(text)); }, SleepMilliseconds};
}

void DataPage::RefreshEdit(Edit& edit, const std::string& edited, const std::string& loaded)
{
    if (edited == loaded)
        edit.SetWindowText(WidenText(loaded));
}
