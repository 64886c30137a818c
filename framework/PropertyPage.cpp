#include "PropertyPage.h"

#include "DialogUnits.h"
#include "PlatformServices.h"
#include "PropertySheet.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

void DataExchange::Control(int id, Wnd& control)
{
    control.Attach(m_page.GetDlgItem(id));
}

void DataExchange::Text(int id, QString& value)
{
    auto* edit = qobject_cast<QLineEdit*>(m_page.GetDlgItem(id));
    if (!edit)
        return;
    if (m_save) {
        value = edit->text();
    } else {
        // No change notification in the middle of an exchange: its handler
        // would exchange again.
        const QSignalBlocker quiet(edit);
        edit->setText(value);
    }
}

PropertyPage::PropertyPage(int templateId) : m_templateId(templateId) {}

PropertyPage::~PropertyPage()
{
    delete m_window.data();
}

QSize PropertyPage::PixelSize() const
{
    const DialogTemplate& dialog = Template();
    const QFont font = TemplateFont(dialog.fontName, dialog.fontPoints);
    return DialogUnitsToPixels(dialog.size, DialogBaseUnits(font));
}

QWidget* PropertyPage::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

namespace {

// The label to the left of a field on its row names it for screen readers.
QString LabelBeside(const DialogTemplate& dialog, const ControlTemplate& field)
{
    const int top = field.rect.y();
    const int bottom = top + std::min(field.rect.height(), 14);
    const ControlTemplate* best = nullptr;
    for (const ControlTemplate& c : dialog.controls) {
        const int middle = c.rect.y() + c.rect.height() / 2;
        if (c.kind == ControlKind::Label && c.rect.x() < field.rect.x() && middle >= top && middle <= bottom &&
            (!best || c.rect.x() > best->rect.x()))
            best = &c;
    }
    if (!best)
        return {};
    QString name = best->text;
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

} // namespace

QWidget* PropertyPage::CreateControl(const ControlTemplate& c, const QSize& base)
{
    QWidget* widget = nullptr;
    const int id = c.id;
    switch (c.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(c.text, m_window);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(m_window);
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { Notify(id, Notification::EditChange); });
        widget = edit;
        break;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(c.text, m_window);
        button->setAutoDefault(false);
        widget = button;
        break;
    }
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(c.text, m_window);
        radio->setAutoExclusive(false);
        widget = radio;
        break;
    }
    case ControlKind::CheckBox:
        widget = new QCheckBox(c.text, m_window);
        break;
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(c.text, m_window);
        // A frame around other controls: it takes no clicks and no focus.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->setFocusPolicy(Qt::NoFocus);
        widget = group;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(m_window);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        QObject::connect(combo, &QComboBox::activated, combo, [this, id] { Notify(id, Notification::SelChange); });
        widget = combo;
        break;
    }
    }

    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QObject::connect(button, &QAbstractButton::clicked, button, [this, id] { Notify(id, Notification::Clicked); });

    QRect rect = DialogUnitsToPixels(c.rect, base);
    if (c.kind == ControlKind::ComboBox) // the template's height includes the drop-down list
        rect.setHeight(DialogUnitsToPixels(QRect(0, 0, 0, std::min(c.rect.height(), 14)), base).height());
    widget->setGeometry(rect);
    if (!c.HasStyle("WS_TABSTOP") && c.kind != ControlKind::Label && c.kind != ControlKind::GroupBox)
        widget->setFocusPolicy(Qt::ClickFocus);
    if (c.kind != ControlKind::Label && c.kind != ControlKind::GroupBox) {
        QString name = c.accessibleName;
        if (name.isEmpty())
            name = (c.kind == ControlKind::Edit || c.kind == ControlKind::ComboBox) ? LabelBeside(Template(), c) : c.text;
        widget->setAccessibleName(name);
    }
    if (id >= 0)
        widget->setObjectName(QStringLiteral("control%1").arg(id));
    return widget;
}

void PropertyPage::Create(QWidget* parent)
{
    if (m_window)
        return;
    m_window = new QWidget(parent);
    const DialogTemplate& dialog = Template();
    const QFont font = TemplateFont(dialog.fontName, dialog.fontPoints);
    m_window->setFont(font);
    const QSize base = DialogBaseUnits(font);
    m_window->setFixedSize(DialogUnitsToPixels(dialog.size, base));

    // Auto radio buttons from a group-style control up to the next one are
    // exclusive; other controls of the group stay apart.
    QButtonGroup* radios = nullptr;
    std::vector<QWidget*> frames;
    for (const ControlTemplate& c : dialog.controls) {
        QWidget* widget = CreateControl(c, base);
        if (c.HasStyle("WS_GROUP"))
            radios = nullptr;
        if (c.kind == ControlKind::Radio && c.HasStyle("BS_AUTORADIOBUTTON")) {
            if (!radios) {
                radios = new QButtonGroup(m_window);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QAbstractButton*>(widget));
        }
        if (c.kind == ControlKind::GroupBox)
            frames.push_back(widget);
        if (c.id >= 0)
            m_controls[c.id] = widget;
    }
    for (QWidget* frame : frames)
        frame->lower();
    m_window->show();
    OnInitDialog();
}

bool PropertyPage::OnInitDialog()
{
    return UpdateData(false);
}

void PropertyPage::DoDataExchange(DataExchange&) {}

bool PropertyPage::UpdateData(bool saveAndValidate)
{
    if (!m_window)
        return false;
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void PropertyPage::EndDialog(int result)
{
    if (m_sheet)
        m_sheet->EndDialog(result);
}

void PropertyPage::ShowErrorMessage(const QString& text) const
{
    ShowMessageBox(m_window, text, std::nullopt, MessageIcon::Error);
}

void PropertyPage::Notify(int id, Notification code)
{
    const auto it = m_handlers.find({id, code});
    if (it != m_handlers.end())
        it->second();
}
