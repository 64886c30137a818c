#include "DataPage.h"

#include "Accessibility.h"
#include "PlatformServices.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace {

// A small warning mark beside an edit. It follows the edit's text and
// whether it is enabled: a disabled field (DHCP addresses) shows none.
class HintMark : public QLabel {
public:
    HintMark(QLineEdit* edit, int id, FieldKind kind) : QLabel(edit->parentWidget()), m_edit(edit), m_kind(kind)
    {
        const int side = std::min(16, edit->height());
        setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
        setGeometry(edit->geometry().right() + 3, edit->y() + (edit->height() - side) / 2, side, side);
        setObjectName(QStringLiteral("hint%1").arg(id));
        // Announced when it appears, with what is expected as its name.
        SetAccessibleRole(this, QAccessible::Notification);
        setAccessibleName(QCoreApplication::translate("DataPage", "Warning"));
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { Update(); });
        edit->installEventFilter(this);
        Update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            Update();
        return false;
    }

private:
    void Update()
    {
        const std::optional<std::string> hint =
            m_edit->isEnabled() ? FieldHint(m_kind, NarrowText(m_edit->text())) : std::nullopt;
        const QString text = hint ? QCoreApplication::translate("FieldHints", hint->c_str()) : QString();
        // Only a change is told: a screen reader speaks each one.
        if (text != toolTip()) {
            setToolTip(text);
            setAccessibleName(text.isEmpty() ? QCoreApplication::translate("DataPage", "Warning") : text);
            m_edit->setAccessibleDescription(text);
        }
        setVisible(hint.has_value());
    }

    QLineEdit* m_edit;
    FieldKind m_kind;
};

} // namespace

DataPage::DataPage(int templateId, SaveAllSheet& sheet) : PropertyPage(templateId), m_pSheet(sheet)
{
    Bind(1007, Notification::Clicked, &DataPage::OnSave);
    Bind(1008, Notification::Clicked, &DataPage::OnCancel);
}

bool DataPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    for (const auto& [id, kind] : m_hinted)
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            new HintMark(edit, id, kind);
    return true;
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
    return {[this](const char* text) { ShowErrorMessage(QCoreApplication::translate("SettingsBlocks", text)); },
            SleepMilliseconds};
}

void DataPage::RefreshEdit(Edit& edit, const std::string& edited, const std::string& loaded)
{
    if (edited == loaded)
        edit.SetWindowText(WidenText(loaded));
}
