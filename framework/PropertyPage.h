#pragma once

#include "Controls.h"
#include "DialogTemplate.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class PropertyPage;
class PropertySheet;
class QPushButton;

// Moves values between a page's controls and its members.
class DataExchange {
public:
    DataExchange(PropertyPage& page, bool saveAndValidate) : m_page(page), m_save(saveAndValidate) {}

    // Binds a control object to the page's control with that id.
    void Control(int id, Wnd& control);
    // Exchanges an edit's text with a string.
    void Text(int id, QString& value);

private:
    PropertyPage& m_page;
    bool m_save;
};

enum class Notification { Clicked, EditChange, SelChange };

// One tab of a property sheet, built from a dialog template. The page object
// lives with its sheet; its window is created the first time its tab is
// selected.
class PropertyPage {
public:
    // The template is looked up when the page is first shown or measured.
    explicit PropertyPage(int templateId);
    virtual ~PropertyPage();

    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;

    QString Caption() const { return TranslatedText(Template().caption); }
    // The caption as the template has it, in no other language.
    QString TemplateCaption() const { return Template().caption; }
    // The page's size in pixels, from its template and font.
    QSize PixelSize() const;
    // The pixels of a horizontal and a vertical dialog unit on this page:
    // the template font's, grown until every text of the page shows whole
    // in the font and style the controls have. Fixed once measured.
    QSize BaseUnits() const;

    // The row of buttons at the foot of the page, below every other control
    // (Save and Cancel): where a sheet too tall for its screen cuts the
    // page, the pixels from the top to that cut scroll and the row stays
    // in view under them. Nothing on a page without such a row.
    struct FootRow {
        int cut;    // in pixels: above it every other control, below it the row
        int bottom; // in pixels: the row's bottom with as much room under it as above
        std::vector<int> ids;
    };
    std::optional<FootRow> Foot() const;

    // The page's window, or nullptr before its tab was first selected.
    QWidget* Window() const { return m_window; }
    QWidget* GetDlgItem(int id) const;
    // Every control with an id, by its id (once the window exists).
    const std::map<int, QWidget*>& Controls() const { return m_controls; }
    // The name of a field as its label gives it (without the colon), in the
    // operator's language; empty when no label names it.
    QString FieldName(int id) const;
    // The controls that Tab visits, in template order (once the window exists).
    const std::vector<QWidget*>& TabStops() const { return m_tabStops; }

    // Builds the window inside parent and runs OnInitDialog. Does nothing
    // when the window exists.
    void Create(QWidget* parent);

    void SetSheet(PropertySheet* sheet) { m_sheet = sheet; }

    // Controls to members (true) or members to controls (false).
    bool UpdateData(bool saveAndValidate = true);

    // Ends the sheet that holds the page.
    void EndDialog(int result);

    // The button that Enter presses while the page is shown, wherever the
    // keyboard is on it but on another button (none unless the page set one).
    QPushButton* DefaultButton() const;

    // A box owned by the page's window (none before it exists), with the
    // sheet's caption as its title and the error icon; informative is a
    // second, smaller text under the first (none when empty).
    void ShowErrorMessage(const QString& text, const QString& informative = {}) const;

protected:
    // Runs once the window exists; the base moves the members into the controls.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& dx);

    // Routes a notification of a control to a handler.
    template <class Page>
    void Bind(int id, Notification code, void (Page::*handler)())
    {
        Page* self = static_cast<Page*>(this);
        BindHandler(id, code, [self, handler] { (self->*handler)(); });
    }
    void BindHandler(int id, Notification code, std::function<void()> handler)
    {
        m_handlers[{id, code}] = std::move(handler);
    }
    // Runs after every notification of a control, once its handler ran.
    virtual void OnNotified() {}
    // The button with that id is the page's default (DefaultButton).
    void SetDefaultButton(int id) { m_defaultId = id; }

private:
    // The page's template, from those the application gave the framework.
    const DialogTemplate& Template() const { return FindDialogTemplate(m_templateId); }
    void Notify(int id, Notification code);
    // A control of the template, placed and named; each kind has its maker.
    QWidget* CreateControl(const ControlTemplate& control, const QSize& base);
    QWidget* MakeLabel(const ControlTemplate& c);
    QWidget* MakeEdit(const ControlTemplate& c);
    QWidget* MakeButton(const ControlTemplate& c);
    QWidget* MakeRadio(const ControlTemplate& c);
    QWidget* MakeCheckBox(const ControlTemplate& c);
    QWidget* MakeGroupBox(const ControlTemplate& c);
    QWidget* MakeComboBox(const ControlTemplate& c);
    void GroupControls(const DialogTemplate& dialog, const std::vector<QWidget*>& created, const QSize& base);

    int m_templateId;
    std::optional<int> m_defaultId;
    QObject* m_altFilter = nullptr; // on every field of the window
    mutable std::optional<QSize> m_base;
    QPointer<QWidget> m_window;
    PropertySheet* m_sheet = nullptr;
    std::map<int, QWidget*> m_controls;
    std::vector<QWidget*> m_tabStops;
    std::map<std::pair<int, Notification>, std::function<void()>> m_handlers;
};
