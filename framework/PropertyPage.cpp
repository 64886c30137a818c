#include "PropertyPage.h"

#include "Accessibility.h"
#include "DialogUnits.h"
#include "PlatformServices.h"
#include "PropertySheet.h"
#include "TextFit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>
#include <map>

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
    return DialogUnitsToPixels(Template().size, BaseUnits());
}

QWidget* PropertyPage::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

namespace {

// While a page is built, the texts its controls are filled with are no
// typing: a screen reader told of them as text changes and caret moves
// takes them for the operator's, and presents the field that then takes the
// keyboard as a moved caret instead of a new field. It meets the controls
// when they are shown and focused. The page's other events pass.
class QuietFilling {
public:
    explicit QuietFilling(QWidget* page)
    {
        s_page = page;
        s_previous = QAccessible::installUpdateHandler(&Filter);
    }
    ~QuietFilling()
    {
        QAccessible::installUpdateHandler(s_previous);
        s_page = nullptr;
    }
    QuietFilling(const QuietFilling&) = delete;
    QuietFilling& operator=(const QuietFilling&) = delete;

private:
    static void Filter(QAccessibleEvent* event)
    {
        switch (event->type()) {
        case QAccessible::TextCaretMoved:
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
        case QAccessible::TextSelectionChanged:
        case QAccessible::ValueChanged:
            if (auto* widget = qobject_cast<QWidget*>(event->object()); widget && s_page && s_page->isAncestorOf(widget))
                return;
            break;
        default:
            break;
        }
        // On to the platform: without a handler, Qt passes the event there.
        const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(s_previous);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(self);
    }

    static inline QWidget* s_page = nullptr;
    static inline QAccessible::UpdateHandler s_previous = nullptr;
};

// Alt with a letter is a mnemonic: in a field it types nothing, whether or
// not a button of the page answers it. AltGr's characters ("@", "|" on
// many layouts) come without the Alt modifier and still type.
class AltTypesNothing : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        return (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && !key->text().isEmpty();
    }
};

// A label's text as a name: without the colon and spaces that end it (the
// full-width ones of a Chinese label too).
QString NameFromLabel(QString text)
{
    static const QString ending = QStringLiteral(": \uFF1A\u3000");
    while (!text.isEmpty() && ending.contains(text.back()))
        text.chop(1);
    return text;
}

// A control's place in pixels.
QRect PixelRect(const ControlTemplate& c, const QSize& base)
{
    QRect rect = DialogUnitsToPixels(c.rect, base);
    if (c.kind == ControlKind::ComboBox) // the template's height includes the drop-down list
        rect.setHeight(DialogUnitsToPixels(QRect(0, 0, 0, std::min(c.rect.height(), 14)), base).height());
    return rect;
}

// A label whose text needs more than its template's place (a translation, a
// wider font, a style sheet's padding) may take the room up to the field it
// names on its right, and a line's height about its middle.
void LetLabelShow(QLabel* label, std::optional<int> fieldX)
{
    label->ensurePolished();
    const int room = fieldX ? *fieldX - label->x() - 2 : 0;
    if (room > label->width() && TextNeeds(label).width() > TextArea(label).width())
        label->resize(room, label->height());
    const int taller = TextNeeds(label).height() - TextArea(label).height();
    if (taller > 0 && !RunningText(*label))
        label->setGeometry(label->x(), label->y() - taller / 2, label->width(), label->height() + taller);
}

} // namespace

QSize PropertyPage::BaseUnits() const
{
    if (m_base)
        return *m_base;
    const DialogTemplate& dialog = Template();
    const QFont font = TemplateFont(dialog.fontName, dialog.fontPoints);
    QSize base = DialogBaseUnits(font);
    // The units come from the font's average character, which no text is:
    // they grow until every text shows whole. What a control of each kind
    // takes around its text (a style sheet's padding and borders too) is
    // measured once on a stand-in with the font and style it will have, on a
    // page that is never shown; every place and size grows with the units,
    // so the template's order and grouping stay.
    QWidget probe;
    probe.setFont(font);
    const auto chromeOf = [&probe, &font](QWidget* standIn) {
        standIn->setFont(font);
        standIn->ensurePolished();
        standIn->setGeometry(0, 0, 400, 100);
        const QRect area = TextArea(standIn);
        return QSize(400 - area.width(), 100 - area.height());
    };
    auto* label = new QLabel(QStringLiteral("x"), &probe);
    label->setWordWrap(true);
    const std::map<ControlKind, QSize> chrome = {
        {ControlKind::Label, chromeOf(label)},
        {ControlKind::Button, chromeOf(new QPushButton(QStringLiteral("x"), &probe))},
        {ControlKind::Radio, chromeOf(new QRadioButton(QStringLiteral("x"), &probe))},
        {ControlKind::CheckBox, chromeOf(new QCheckBox(QStringLiteral("x"), &probe))},
    };
    const QFontMetrics metrics(font);
    const auto fit = [&](const QSize& units, bool heightsToo) {
        for (const ControlTemplate& c : dialog.controls) {
            const auto kind = chrome.find(c.kind);
            const QString text = TranslatedText(c.text);
            if (kind == chrome.end() || text.isEmpty())
                continue;
            const QRect rect = PixelRect(c, units);
            QSize area = rect.size() - kind->second;
            if (c.kind == ControlKind::Label) {
                if (text.contains(QLatin1Char('\n')) || 2 * rect.height() > 3 * metrics.height()) {
                    // Running text: all its lines at its width (Create wraps it).
                    const int lines = metrics.boundingRect(QRect(0, 0, area.width(), 1 << 20),
                                                           Qt::TextWordWrap, text).height();
                    if (heightsToo && lines > area.height())
                        return false;
                    continue;
                }
                // One line: it may take the room up to the field it names,
                // and grows to a line's height in Create.
                for (const ControlTemplate& field : dialog.controls)
                    if (c.buddy != 0 && field.id == c.buddy && field.rect.x() > c.rect.x())
                        area.setWidth(std::max(area.width(), DialogUnitsToPixels(field.rect, units).x() - rect.x() - 2 -
                                                                 kind->second.width()));
                if (metrics.horizontalAdvance(text) > area.width())
                    return false;
                continue;
            }
            // A button's mnemonic "&" is drawn as an underline.
            const int advance = c.kind == ControlKind::Button ? metrics.size(Qt::TextShowMnemonic, text).width()
                                                              : metrics.horizontalAdvance(text);
            if (advance > area.width() || (heightsToo && metrics.height() > area.height()))
                return false;
        }
        return true;
    };
    const QSize start = base;
    while (!fit(base, false) && base.width() < 3 * start.width())
        base.rwidth()++;
    while (!fit(base, true) && base.height() < 3 * start.height())
        base.rheight()++;
    m_base = base;
    return base;
}

std::optional<PropertyPage::FootRow> PropertyPage::Foot() const
{
    const DialogTemplate& dialog = Template();
    const QSize base = BaseUnits();
    int others = 0; // the lowest bottom of the controls that are not in the row
    for (const ControlTemplate& c : dialog.controls)
        if (c.kind != ControlKind::Button)
            others = std::max(others, PixelRect(c, base).bottom() + 1);
    FootRow row{0, 0, {}};
    int top = 1 << 20;
    for (const ControlTemplate& c : dialog.controls) {
        const QRect rect = PixelRect(c, base);
        if (c.kind != ControlKind::Button || rect.top() < others)
            continue;
        row.ids.push_back(c.id);
        top = std::min(top, rect.top());
        row.bottom = std::max(row.bottom, rect.bottom() + 1);
    }
    if (row.ids.empty())
        return std::nullopt;
    row.cut = (others + top) / 2;
    row.bottom += top - row.cut;
    return row;
}

QString PropertyPage::FieldName(int id) const
{
    for (const ControlTemplate& c : Template().controls)
        if (c.kind == ControlKind::Label && c.buddy == id)
            return NameFromLabel(TranslatedText(c.text));
    return {};
}

QWidget* PropertyPage::MakeLabel(const ControlTemplate& c)
{
    auto* label = new QLabel(c.text, m_window);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (c.HasStyle("WS_TABSTOP")) {
        // Text to be read, not only seen: it takes the keyboard, and a
        // screen reader reads it whole when it does.
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        label->setFocusPolicy(Qt::StrongFocus);
    }
    return label;
}

QWidget* PropertyPage::MakeEdit(const ControlTemplate& c)
{
    auto* edit = new QLineEdit(m_window);
    edit->installEventFilter(m_altFilter);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id = c.id] { Notify(id, Notification::EditChange); });
    return edit;
}

QWidget* PropertyPage::MakeButton(const ControlTemplate& c)
{
    auto* button = new QPushButton(c.text, m_window);
    button->setAutoDefault(false);
    return button;
}

QWidget* PropertyPage::MakeRadio(const ControlTemplate& c)
{
    // Kept exclusive by the group of its template (see Create); it stays
    // auto-exclusive too, which is what makes it a radio button to a
    // screen reader.
    return new QRadioButton(c.text, m_window);
}

QWidget* PropertyPage::MakeCheckBox(const ControlTemplate& c)
{
    return new QCheckBox(c.text, m_window);
}

QWidget* PropertyPage::MakeGroupBox(const ControlTemplate& c)
{
    auto* group = new QGroupBox(c.text, m_window);
    // A frame around other controls: it takes no clicks and no focus.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    group->setFocusPolicy(Qt::NoFocus);
    return group;
}

QWidget* PropertyPage::MakeComboBox(const ControlTemplate& c)
{
    auto* combo = new QComboBox(m_window);
    NameListByLabel(combo);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->installEventFilter(m_altFilter);
    QObject::connect(combo, &QComboBox::activated, combo, [this, id = c.id] { Notify(id, Notification::SelChange); });
    return combo;
}

QWidget* PropertyPage::CreateControl(const ControlTemplate& template_, const QSize& base)
{
    // The template's texts as the operator reads them.
    ControlTemplate c = template_;
    c.text = TranslatedText(c.text);
    c.accessibleName = TranslatedText(c.accessibleName);
    QWidget* widget = nullptr;
    switch (c.kind) {
    case ControlKind::Label: widget = MakeLabel(c); break;
    case ControlKind::Edit: widget = MakeEdit(c); break;
    case ControlKind::Button: widget = MakeButton(c); break;
    case ControlKind::Radio: widget = MakeRadio(c); break;
    case ControlKind::CheckBox: widget = MakeCheckBox(c); break;
    case ControlKind::GroupBox: widget = MakeGroupBox(c); break;
    case ControlKind::ComboBox: widget = MakeComboBox(c); break;
    }
    const int id = c.id;
    // The page's font on each control itself: a style sheet's rules give a
    // control the application's font unless it has one of its own.
    widget->setFont(m_window->font());

    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QObject::connect(button, &QAbstractButton::clicked, button, [this, id] { Notify(id, Notification::Clicked); });

    widget->setGeometry(PixelRect(c, base));
    if (!c.HasStyle("WS_TABSTOP") && c.kind != ControlKind::Label && c.kind != ControlKind::GroupBox)
        widget->setFocusPolicy(Qt::ClickFocus);
    // Buttons are named by their text (without its mnemonic); fields by the
    // label that names them (Create).
    if (c.kind != ControlKind::Label && c.kind != ControlKind::GroupBox)
        widget->setAccessibleName(c.accessibleName.isEmpty() ? WithoutMnemonic(c.text) : c.accessibleName);
    if (id >= 0)
        widget->setObjectName(QStringLiteral("control%1").arg(id));
    return widget;
}

void PropertyPage::Create(QWidget* parent)
{
    if (m_window)
        return;
    m_window = new QWidget(parent);
    m_altFilter = new AltTypesNothing(m_window);
    const QuietFilling quiet(m_window);
    // Named by its tab: entering the page, a screen reader hears which one.
    SetAccessibleRole(m_window, QAccessible::Grouping);
    m_window->setAccessibleName(Caption());
    const DialogTemplate& dialog = Template();
    const QFont font = TemplateFont(dialog.fontName, dialog.fontPoints);
    m_window->setFont(font);
    const QSize base = BaseUnits();
    m_window->setFixedSize(DialogUnitsToPixels(dialog.size, base));

    // Auto radio buttons from a group-style control up to the next one are
    // exclusive; other controls of the group stay apart.
    QButtonGroup* radios = nullptr;
    std::vector<QWidget*> created; // in template order
    for (const ControlTemplate& c : dialog.controls) {
        QWidget* widget = CreateControl(c, base);
        created.push_back(widget);
        if (c.HasStyle("WS_GROUP"))
            radios = nullptr;
        if (c.kind == ControlKind::Radio && c.HasStyle("BS_AUTORADIOBUTTON")) {
            if (!radios) {
                radios = new QButtonGroup(m_window);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QAbstractButton*>(widget));
        }
        if (c.id >= 0)
            m_controls[c.id] = widget;
        if (c.HasStyle("WS_TABSTOP"))
            m_tabStops.push_back(widget);
    }
    for (size_t i = 0; i < created.size(); ++i) {
        const ControlTemplate& c = dialog.controls[i];
        if (c.kind == ControlKind::GroupBox)
            created[i]->lower(); // a frame behind the controls it holds
        // Each label names its field: for the keyboard (its buddy) and for
        // screen readers; a list's own edit field carries the same name.
        QWidget* field = c.kind == ControlKind::Label && c.buddy != 0 ? GetDlgItem(c.buddy) : nullptr;
        if (c.kind == ControlKind::Label)
            LetLabelShow(static_cast<QLabel*>(created[i]),
                         field && field->x() > created[i]->x() ? std::optional<int>(field->x()) : std::nullopt);
        if (!field)
            continue;
        auto* label = static_cast<QLabel*>(created[i]);
        label->setBuddy(field);
        const QString name = NameFromLabel(TranslatedText(c.text));
        field->setAccessibleName(name);
        if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
            combo->lineEdit()->setAccessibleName(name);
    }
    GroupControls(dialog, created, base);
    m_window->show();
    OnInitDialog();
}

void PropertyPage::GroupControls(const DialogTemplate& dialog, const std::vector<QWidget*>& created, const QSize& base)
{
    // A heading names the controls in its area and a named group box those in
    // its frame: for a screen reader they are the group's children, so it
    // hears the group's name on entering it. The controls keep their place
    // on the screen and in the Tab order.
    for (size_t i = 0; i < created.size(); ++i) {
        const ControlTemplate& c = dialog.controls[i];
        QWidget* group = nullptr;
        QRect area;
        if (c.kind == ControlKind::GroupBox && !c.accessibleName.isEmpty()) {
            group = created[i];
            group->setAccessibleName(TranslatedText(c.accessibleName));
            // It holds controls now, which take their own clicks.
            group->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            area = c.rect;
        } else if (c.kind == ControlKind::Label && !c.groupArea.isEmpty()) {
            group = new QWidget(m_window);
            SetAccessibleRole(group, QAccessible::Grouping);
            group->setAccessibleName(NameFromLabel(TranslatedText(c.text)));
            group->setGeometry(DialogUnitsToPixels(c.groupArea, base));
            group->lower();
            static_cast<QLabel*>(created[i])->setBuddy(group); // the heading, not a text of its own
            area = c.groupArea;
        }
        if (!group)
            continue;
        for (size_t j = 0; j < created.size(); ++j) {
            QWidget* member = created[j];
            if (j == i || member->parentWidget() != m_window || !area.contains(dialog.controls[j].rect))
                continue;
            const QPoint at = member->pos() - group->pos();
            member->setParent(group);
            member->move(at);
        }
    }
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

void PropertyPage::ShowErrorMessage(const QString& text, const QString& informative) const
{
    ShowMessageBox(m_window, text, std::nullopt, MessageIcon::Error, informative);
}

void PropertyPage::Notify(int id, Notification code)
{
    const auto it = m_handlers.find({id, code});
    if (it != m_handlers.end())
        it->second();
    OnNotified();
}

QPushButton* PropertyPage::DefaultButton() const
{
    return m_defaultId ? qobject_cast<QPushButton*>(GetDlgItem(*m_defaultId)) : nullptr;
}
