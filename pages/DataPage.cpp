#include "DataPage.h"

#include "Accessibility.h"
#include "PlatformServices.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// A small warning mark beside an edit. It follows the edit's text and
// whether it is enabled: a disabled field (DHCP addresses) shows none.
class HintMark : public QLabel {
public:
    HintMark(QLineEdit* edit, int id, FieldKind kind, std::function<void()> changed)
        : QLabel(edit->parentWidget()), m_edit(edit), m_kind(kind), m_changed(std::move(changed))
    {
        const int side = std::min(16, edit->height());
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
        // The style's warning icon is drawn when a mark first shows: it may
        // come from the icon theme through an image plugin, which a sheet
        // whose fields all look right never needs to load.
        if (hint && pixmap().isNull())
            setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(width(), height()));
        const bool changed = isHidden() == hint.has_value() || text != m_shown;
        m_shown = text;
        setVisible(hint.has_value());
        if (changed && m_changed)
            m_changed();
    }

    QLineEdit* m_edit;
    FieldKind m_kind;
    std::function<void()> m_changed; // told when the hint comes, changes or goes
    QString m_shown;
};

} // namespace

DataPage::DataPage(int templateId, SaveAllSheet& sheet)
    : PropertyPage(templateId), m_pSheet(sheet), m_state(sheet.State())
{
    Bind(kSave, Notification::Clicked, &DataPage::OnSave);
    Bind(kCancel, Notification::Clicked, &DataPage::OnCancel);
    // Enter in a field saves.
    SetDefaultButton(kSave);
}

void DataPage::DeclareEdits(OptionPage page, FieldMap& block)
{
    std::vector<const KeyControl*> keys;
    for (const KeyControl& key : kKeyControls)
        if (key.page == page && key.control == OptionControl::Edit)
            keys.push_back(&key);
    std::ranges::sort(keys, {}, &KeyControl::field);
    std::vector<EditField> fields;
    for (const KeyControl* key : keys) {
        FieldValues& values = block[key->name];
        fields.push_back({key->field, values.loaded, values.edited, key->hint});
    }
    DeclareEdits(std::move(fields));
}

void DataPage::DeclareEdits(std::vector<EditField> fields)
{
    m_edits.reserve(fields.size()); // the handlers below hold their element
    for (const EditField& field : fields) {
        BoundEdit& edit = m_edits.emplace_back(BoundEdit{field, {}, {}});
        BindHandler(field.id, Notification::EditChange, [this, &edit] { TrackEdit(edit); });
    }
}

bool DataPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    for (BoundEdit& edit : m_edits)
        if (auto* line = qobject_cast<QLineEdit*>(GetDlgItem(edit.field.id)); line && edit.field.hint)
            edit.mark = new HintMark(line, edit.field.id, *edit.field.hint, [this] { m_pSheet.HintsChanged(); });
    return true;
}

std::vector<DataPage::PossibleHint> DataPage::PossibleHints() const
{
    std::vector<PossibleHint> hints;
    for (const BoundEdit& edit : m_edits)
        // A text no kind of field holds draws its kind's hint.
        if (const std::optional<std::string> hint = edit.field.hint ? FieldHint(*edit.field.hint, "?") : std::nullopt)
            hints.push_back({FieldName(edit.field.id), QCoreApplication::translate("FieldHints", hint->c_str())});
    return hints;
}

std::vector<DataPage::ShownHint> DataPage::ShownHints() const
{
    std::vector<ShownHint> hints;
    for (const BoundEdit& edit : m_edits)
        if (edit.mark && !edit.mark->isHidden())
            hints.push_back({edit.control.Widget(), edit.mark->toolTip()});
    return hints;
}

void DataPage::DoDataExchange(DataExchange& dx)
{
    for (BoundEdit& edit : m_edits) {
        dx.Control(edit.field.id, edit.control);
        dx.Text(edit.field.id, edit.text);
    }
}

void DataPage::FillEdits()
{
    for (BoundEdit& edit : m_edits)
        edit.control.SetWindowText(WidenText(edit.field.loaded));
}

void DataPage::RefreshControls()
{
    if (!Window())
        return; // filled from the block when first shown
    // An edit the operator left alone shows the loaded value again.
    for (BoundEdit& edit : m_edits)
        if (edit.field.edited == edit.field.loaded)
            edit.control.SetWindowText(WidenText(edit.field.loaded));
}

void DataPage::EnableControls(bool enable)
{
    for (const auto& [id, control] : Controls())
        if (id != kCancel)
            control->setEnabled(enable);
    if (enable)
        RefreshControls();
}

void DataPage::EnableEdits(bool enable)
{
    for (BoundEdit& edit : m_edits)
        edit.control.EnableWindow(enable);
}

Edit& DataPage::EditControl(int id)
{
    for (BoundEdit& edit : m_edits)
        if (edit.field.id == id)
            return edit.control;
    qFatal("no edit %d on the page", id);
}

void DataPage::OnSave()
{
    m_pSheet.SaveAllPages();
}

void DataPage::OnCancel()
{
    EndDialog(0);
}

void DataPage::TrackEdit(BoundEdit& edit)
{
    UpdateData(true);
    edit.field.edited = NarrowTextKeeping(edit.text, edit.field.loaded);
}

SaveEffects DataPage::Effects()
{
    m_saveFailed.reset();
    m_replacedFile = false;
    return {[this](const SaveFailure& failure) { m_saveFailed = failure; }, SleepMilliseconds,
            [this] { m_replacedFile = true; }, m_pSheet.Remote(), m_pSheet.Hooks()};
}
