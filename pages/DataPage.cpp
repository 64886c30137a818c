#include "DataPage.h"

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
