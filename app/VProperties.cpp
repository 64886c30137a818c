#include "VProperties.h"

#include "Accessibility.h"
#include "FileBytes.h"
#include "PlatformServices.h"
#include "RemoteSaver.h"
#include "ServicePolicy.h"
#include "SettingsBlocks.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTabWidget>
#include <QTime>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <cerrno>

namespace {

// The pages are built from the templates in the program's resources.
void InstallDialogTemplates()
{
    static const bool installed = [] {
        QFile file(QStringLiteral(":/velora/dialogs.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("dialog templates are missing from the program");
        SetDialogTemplates(ParseDialogTemplates(file.readAll()));
        return true;
    }();
    (void)installed;
}

// The texts that fill in the template's %1, %2, ... (each once, in order,
// the literal text between them never empty) when reason was made from it.
std::optional<QStringList> FilledIn(const QString& templ, const QString& reason)
{
    static const QRegularExpression marker(QStringLiteral("%[1-9]"));
    const QStringList literals = templ.split(marker);
    if (literals.size() < 2 || !reason.startsWith(literals.front()))
        return std::nullopt;
    QStringList values;
    qsizetype at = literals.front().size();
    for (qsizetype i = 1; i < literals.size(); ++i) {
        const qsizetype end = i + 1 == literals.size() && literals[i].isEmpty() ? reason.size()
                                                                               : reason.indexOf(literals[i], at);
        if (end < 0)
            return std::nullopt;
        values << reason.mid(at, end - at);
        at = end + literals[i].size();
    }
    if (at != reason.size())
        return std::nullopt;
    return values;
}

// The store's reason (English) in the language of the program's
// translation (context "OptionsFile"), the service's reasons with their own
// words inside.
QString TranslatedReason(const std::string& reason)
{
    const QString text = QString::fromStdString(reason);
    // The templates with one value and with three.
    for (const char* templ : {kServiceNeeded, kForeignStep}) {
        const std::optional<QStringList> values = FilledIn(QString::fromUtf8(templ), text);
        if (!values)
            continue;
        // At once: a value with "%2" in it is not filled in again.
        const QString translated = QCoreApplication::translate("OptionsFile", templ);
        const QStringList& v = *values;
        return v.size() == 1 ? translated.arg(v[0]) : translated.arg(v[0], v[1], v[2]);
    }
    return QCoreApplication::translate("OptionsFile", reason.c_str());
}

// What was not saved, as the page names it: "Ethernet_2: the subnet mask
// was not saved." The key is "section/key"; an interface's keys are named
// alike for every interface (the key table's "what").
QString WhatWasNotSaved(const DataPage& page, const std::string& key)
{
    const KeyControl* known = FindKeyControl(key);
    const QString thing = known && known->what ? QCoreApplication::translate("VProperties", known->what)
                                               : QString::fromStdString(key);
    return QCoreApplication::translate("VProperties", "%1: %2 was not saved.").arg(page.Caption(), thing);
}

// The untranslated line of WhatToDo.
const char* WhatToDoText(const std::string& reason)
{
    const std::string serviceNeeded = ServiceNeededReason("");
    if (reason == ErrnoReason(EACCES))
        return QT_TRANSLATE_NOOP("VProperties", "Save as a user who may write the file and its folder, "
                                                "or ask an administrator for that right.");
    if (reason == ErrnoReason(ENOSPC))
        return QT_TRANSLATE_NOOP("VProperties", "Free some space on that file system, then press Save again.");
    if (reason == ErrnoReason(EROFS))
        return QT_TRANSLATE_NOOP("VProperties",
                                 "Remount that file system read-write, or edit a copy elsewhere with --file.");
    if (reason == ErrnoReason(ENOENT))
        return QT_TRANSLATE_NOOP("VProperties",
                                 "Check the path given with --file: the editor never creates the file.");
    if (reason.compare(0, serviceNeeded.size(), serviceNeeded) == 0)
        return QT_TRANSLATE_NOOP("VProperties",
                                 "Install and start the service velora-propertiesd, then press Save again.");
    if (reason == kNotAuthorized)
        return QT_TRANSLATE_NOOP("VProperties",
                                 "Ask an administrator to add you to the group velora-config, then log in again.");
    return nullptr;
}

} // namespace

QString WhatToDo(const std::string& reason)
{
    const char* todo = WhatToDoText(reason);
    return todo ? QCoreApplication::translate("VProperties", todo) : QString();
}

namespace {

// The text fields of a block differ from what was read or saved.
bool FieldsEdited(const FieldMap& block)
{
    return std::ranges::any_of(block.fields, [](const auto& field) { return field.second.edited != field.second.loaded; });
}

// An interface's fields, or a click that left a choice other than the file's.
bool NicEdited(const NicSettingsBlock& block)
{
    const char* const type = block.dhcp == 1 ? "dhcp" : "static";
    return FieldsEdited(block) || (block.managedClicked && block.managed != ManagedShown(block)) ||
           (block.modeClicked && block.loadedNetworkType != type);
}

} // namespace

VProperties::VProperties(const QString& caption, QWidget* parent, int firstPage, std::string path)
    : SaveAllSheet(caption, parent, firstPage, std::move(path)), m_general(*this), m_others(*this)
{
    InstallDialogTemplates();
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        m_nics.push_back(std::make_unique<NetworkPage>(nic, *this));
    for (const auto& page : SavedPages())
        AddPage(page.first);
    AddPage(&m_help);
}

VProperties::~VProperties()
{
    if (m_hintLine)
        QObject::disconnect(qApp, nullptr, m_hintLine, nullptr);
    m_hintLine = nullptr;
    m_savedLine = nullptr;
}

void VProperties::SaveAllPages()
{
    // A change by another program whose notice is still on its way (the
    // watcher's signal not yet delivered) would be taken for this save's
    // own: it is shown once the save is done, so the operator learns that
    // values not saved here may be newer than shown.
    const bool unseenChange = m_notice && !m_notice->isVisible() && KnownFileChanged();
    // The line of the save before goes: no line beside a failure's boxes.
    if (m_savedLine)
        m_savedLine->hide();
    bool failed = false;
    bool replaced = false;
    for (const auto& [page, failure] : SavedPages()) {
        const int result = page->SaveSettings();
        replaced = replaced || page->ReplacedFile();
        if (result == -1) {
            failed = true;
            ShowFailedSave(*page, failure);
            break;
        }
    }
    // The sheet's own saves are no change by another program.
    RememberTheFile();
    if (!failed)
        ShowSaved(replaced);
    if (unseenChange)
        m_notice->show();
}

bool VProperties::HasUnsavedChanges() const
{
    const SheetState& state = State();
    return FieldsEdited(state.general) || std::ranges::any_of(state.nics, NicEdited) || FieldsEdited(state.others);
}

void VProperties::ControlsChanged()
{
    if (m_savedLine && m_savedLine->isVisible() && HasUnsavedChanges())
        m_savedLine->hide();
}

bool VProperties::QueryClose()
{
    if (!HasUnsavedChanges())
        return true;
    return AskQuestion(Window(), QCoreApplication::translate("VProperties", "Discard your changes?"),
                       QCoreApplication::translate("VProperties", "Discard"),
                       QCoreApplication::translate("VProperties", "Keep editing"));
}

void VProperties::ShowSaved(bool replaced)
{
    if (!m_savedLine)
        return;
    const QString text = replaced ? QCoreApplication::translate("VProperties", "Saved %1")
                                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                                  : QCoreApplication::translate("VProperties", "Nothing to save");
    m_savedLine->setText(text);
    m_savedLine->setAccessibleName(text);
    // Shown afresh after every Save, so a screen reader hears each one.
    m_savedLine->show();
}

void VProperties::HintsChanged()
{
    if (!m_hintLine)
        return;
    const int shown = Tabs()->currentIndex();
    const std::vector<DataPage*> pages = DataPages();
    QString text;
    if (shown >= 0 && shown < int(pages.size())) {
        const std::vector<DataPage::ShownHint> hints = pages[size_t(shown)]->ShownHints();
        const QWidget* focus = QApplication::focusWidget();
        const auto told = std::find_if(hints.begin(), hints.end(), [focus](const DataPage::ShownHint& hint) {
            return hint.edit == focus || (hint.edit && hint.edit->isAncestorOf(focus));
        });
        if (!hints.empty()) {
            const DataPage::ShownHint& hint = told != hints.end() ? *told : hints.front();
            text = QCoreApplication::translate("VProperties", "%1: %2").arg(hint.edit->accessibleName(), hint.words);
        }
    }
    if (m_hintLine->text() != text)
        m_hintLine->setText(text);
}

void VProperties::AddStatusLines()
{
    // The words of a hint, for a reader who does not hover over its mark,
    // under the tabs. A screen reader hears them from the mark and the field
    // already: the line names the area it lies in (as the notice's text
    // does), so it is not read again as loose text of the sheet.
    auto* hintArea = new QWidget(Window());
    hintArea->setObjectName(QStringLiteral("hintArea"));
    SetAccessibleRole(hintArea, QAccessible::Grouping);
    auto* hintLayout = new QVBoxLayout(hintArea);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    m_hintLine = new QLabel(hintArea);
    m_hintLine->setObjectName(QStringLiteral("hintLine"));
    m_hintLine->setWordWrap(true);
    m_hintLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hintLine->setBuddy(hintArea);
    hintLayout->addWidget(m_hintLine);
    Window()->layout()->addWidget(hintArea);
    // Beside the tabs, where the tab bar leaves room: the sheet grows no
    // taller for it. Announced when it appears, as the notice is; it takes
    // no keyboard. Its room is kept while it is hidden.
    m_savedLine = new QLabel(Tabs());
    m_savedLine->setObjectName(QStringLiteral("savedLine"));
    m_savedLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetAccessibleRole(m_savedLine, QAccessible::Notification);
    QSizePolicy keep = m_savedLine->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_savedLine->setSizePolicy(keep);
    const QFontMetrics metrics(m_savedLine->font());
    const int widest = std::max(
        metrics.horizontalAdvance(
            QCoreApplication::translate("VProperties", "Saved %1").arg(QStringLiteral("00:00:00"))),
        metrics.horizontalAdvance(QCoreApplication::translate("VProperties", "Nothing to save")));
    const QMargins around = m_savedLine->contentsMargins();
    m_savedLine->setMinimumWidth(widest + around.left() + around.right() + 2);
    Tabs()->setCornerWidget(m_savedLine, Qt::TopRightCorner);
    m_savedLine->hide();

    // The hint line is as wide as the tabs, whatever its text, and keeps one
    // height: that of the longest hint any field can show at that width, so
    // the sheet does not change size as one comes.
    m_hintLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_hintLine->ensurePolished();
    Window()->layout()->activate();
    const int width = Tabs()->width();
    int height = m_hintLine->heightForWidth(width);
    for (DataPage* page : DataPages())
        for (const DataPage::PossibleHint& hint : page->PossibleHints()) {
            m_hintLine->setText(QCoreApplication::translate("VProperties", "%1: %2").arg(hint.name, hint.words));
            height = std::max(height, m_hintLine->heightForWidth(width));
        }
    m_hintLine->clear();
    m_hintLine->setFixedHeight(height);
    QObject::connect(qApp, &QApplication::focusChanged, m_hintLine, [this] { HintsChanged(); });
    QObject::connect(Tabs(), &QTabWidget::currentChanged, m_hintLine, [this] { HintsChanged(); });
}

// Each data tab of the key table is General, Others or an interface's: a
// page of the sheet's own.
static_assert([] {
    for (const SheetTab& tab : kSheetTabs)
        if (tab.page != OptionPage::General && tab.page != OptionPage::Others && InterfaceOf(tab.page) < 0)
            return false;
    return true;
}());

std::vector<std::pair<DataPage*, const char*>> VProperties::SavedPages()
{
    std::vector<std::pair<DataPage*, const char*>> pages;
    for (const SheetTab& tab : kSheetTabs) {
        const int nic = InterfaceOf(tab.page);
        DataPage* const page = nic >= 0                          ? m_nics[size_t(nic)].get()
                               : tab.page == OptionPage::General ? static_cast<DataPage*>(&m_general)
                                                                 : &m_others;
        pages.emplace_back(page, tab.failure);
    }
    return pages;
}

void VProperties::ShowFailedSave(const DataPage& page, const char* sheetMessage) const
{
    auto translated = [](const char* context, const std::string& text) {
        return QCoreApplication::translate(context, text.c_str());
    };
    if (const std::optional<SaveFailure>& failure = page.SaveFailed()) {
        // The writer's word, captioned "ERROR", with no owner and no icon;
        // why (in the operator's language where the program has it) and the
        // file under it.
        const OptionsFileStatus& write = failure->write;
        // Then, for the reasons an operator can do something about, what.
        QString informative = TranslatedReason(write.reason) +
                              QStringLiteral(": ") + QString::fromUtf8(write.file.data(), qsizetype(write.file.size()));
        if (const QString todo = WhatToDo(write.reason); !todo.isEmpty())
            informative += QLatin1Char('\n') + todo;
        ShowMessageBox(nullptr, translated("OptionsFile", write.Word()),
                       translated("OptionsFile", OptionsFileStatus::Caption()), MessageIcon::None, informative);
        // The page's own message for the field, owned by the page, with
        // what was not saved under it.
        if (failure->pageMessage)
            page.ShowErrorMessage(translated("SettingsBlocks", failure->pageMessage), WhatWasNotSaved(page, failure->key));
    }
    ShowMessageBox(Window(), translated("VProperties", sheetMessage), std::nullopt, MessageIcon::Error);
}

std::vector<DataPage*> VProperties::DataPages()
{
    std::vector<DataPage*> pages;
    for (const auto& saved : SavedPages())
        pages.push_back(saved.first);
    return pages;
}

void VProperties::OnCreated()
{
    const QString says = QCoreApplication::translate("VProperties", "options.ini was changed by another program.");
    m_notice = new QFrame(Window());
    m_notice->setObjectName(QStringLiteral("changedNotice"));
    m_notice->setFrameShape(QFrame::StyledPanel);
    // Announced once when it appears, without taking the keyboard; its
    // buttons say what they answer.
    SetAccessibleRole(m_notice, QAccessible::Notification);
    m_notice->setAccessibleName(says);
    auto* row = new QHBoxLayout(m_notice);
    auto* text = new QLabel(says, m_notice);
    text->setBuddy(m_notice);
    auto* reload = new QPushButton(QCoreApplication::translate("VProperties", "Reload"), m_notice);
    auto* dismiss = new QPushButton(QCoreApplication::translate("VProperties", "Dismiss"), m_notice);
    reload->setObjectName(QStringLiteral("reloadButton"));
    dismiss->setObjectName(QStringLiteral("dismissButton"));
    for (QPushButton* button : {reload, dismiss}) {
        button->setAutoDefault(false);
        button->setAccessibleDescription(says);
        AddTabStop(button);
    }
    row->addWidget(text, 1);
    row->addWidget(reload);
    row->addWidget(dismiss);
    static_cast<QBoxLayout*>(Window()->layout())->insertWidget(0, m_notice);
    m_notice->hide();
    ShowUnreadable();
    QObject::connect(reload, &QPushButton::clicked, m_notice, [this] { Reload(); });
    QObject::connect(dismiss, &QPushButton::clicked, m_notice, [this] { Dismiss(); });

    // The file and its folder: a replace swaps the file for a new one.
    const QString file = QFileInfo(QFile::decodeName(State().path.c_str())).canonicalFilePath();
    m_watcher = new QFileSystemWatcher(Window());
    if (!file.isEmpty())
        m_watcher->addPaths({file, QFileInfo(file).absolutePath()});
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, m_notice, [this] { FileMayHaveChanged(); });
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_notice, [this] { FileMayHaveChanged(); });
    RememberTheFile();
    AddStatusLines();
}

void VProperties::ShowUnreadable()
{
    // A mistyped --file (no such file, a folder) or a file this user may
    // not read: the sheet says so at once, not at the first Save. The
    // packaged file is 0640: outside its group, the notice says who may
    // edit it, where the file's saves go through the service (its saver
    // takes the folder, as a save's walk opens it). An empty file is read
    // and edited as any other.
    struct stat st {};
    std::string why;
    const std::string path = State().path;
    if (OpenFileForReading(path, st, &why).Valid())
        return;
    const QString file = QFile::decodeName(path.c_str());
    const QString reason = TranslatedReason(why);
    const bool denied = why == ErrnoReason(EACCES);
    const std::optional<FileInFolder> folder = denied && Remote() ? OpenTrustedFolder(path) : std::nullopt;
    const bool throughService = folder && Remote()->Takes(folder->folder.Get());
    const QString says =
        throughService
            ? QCoreApplication::translate("VProperties",
                                          "%1 cannot be read: %2. Members of velora-config may edit it.")
                  .arg(file, reason)
            : QCoreApplication::translate("VProperties", "%1 cannot be read: %2.").arg(file, reason);
    m_unreadable = new QLabel(says, Window());
    m_unreadable->setObjectName(QStringLiteral("unreadableNotice"));
    m_unreadable->setWordWrap(true);
    SetAccessibleRole(m_unreadable, QAccessible::Notification);
    m_unreadable->setAccessibleName(says);
    static_cast<QBoxLayout*>(Window()->layout())->insertWidget(0, m_unreadable);
    for (DataPage* page : DataPages())
        OnPageShown(*page);
}

void VProperties::OnPageShown(PropertyPage& page)
{
    if (!m_unreadable || !page.Window())
        return;
    for (DataPage* data : DataPages())
        if (data == &page)
            data->EnableControls(false);
}

void VProperties::Readable()
{
    if (!m_unreadable)
        return;
    delete std::exchange(m_unreadable, nullptr);
    for (DataPage* page : DataPages())
        page->EnableControls(true);
}

void VProperties::RememberTheFile()
{
    m_known = CurrentIdentity(State().path);
}

void VProperties::FileMayHaveChanged()
{
    // A replaced file is a new one to watch.
    const QString file = QFileInfo(QFile::decodeName(State().path.c_str())).canonicalFilePath();
    if (!file.isEmpty() && !m_watcher->files().contains(file))
        m_watcher->addPath(file);
    if (KnownFileChanged())
        m_notice->show();
}

bool VProperties::KnownFileChanged() const
{
    const std::optional<FileIdentity> now = CurrentIdentity(State().path);
    return now.has_value() != m_known.has_value() || (now && !(*now == *m_known));
}

void VProperties::Reload()
{
    // Taken before the read: a change in between is announced again.
    RememberTheFile();
    if (LoadOptionsTable(State())) {
        Readable();
        for (DataPage* page : DataPages())
            page->ReloadSettings();
        for (DataPage* page : DataPages())
            page->RefreshControls();
    }
    HideNotice();
}

void VProperties::Dismiss()
{
    RememberTheFile();
    HideNotice();
}

void VProperties::HideNotice()
{
    // The keyboard goes back to the control it was on last on the page, and
    // first: hiding the focused button would send it elsewhere on the way.
    if (m_notice->isAncestorOf(QApplication::focusWidget()))
        FocusPage(Tabs()->currentIndex());
    m_notice->hide();
}
