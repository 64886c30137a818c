#include "VProperties.h"

#include "Accessibility.h"
#include "ExeFolder.h"
#include "PlatformServices.h"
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
#include <QTabWidget>

#include <cerrno>

namespace {

// The five pages are built from the templates in the program's resources.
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

} // namespace

VProperties::VProperties(const QString& caption, QWidget* parent, int firstPage)
    : SaveAllSheet(caption, parent, firstPage), m_general(*this), m_ethernet1(*this), m_ethernet2(*this),
      m_others(*this)
{
    InstallDialogTemplates();
    AddPage(&m_general);
    AddPage(&m_ethernet1);
    AddPage(&m_ethernet2);
    AddPage(&m_others);
    AddPage(&m_help);
}

void VProperties::SaveAllPages()
{
    // A change by another program whose notice is still on its way (the
    // watcher's signal not yet delivered) would be taken for this save's
    // own: it is shown once the save is done, so the operator learns that
    // values not saved here may be newer than shown.
    const bool unseenChange = m_notice && !m_notice->isVisible() && KnownFileChanged();
    for (const auto& [page, failure] : SavedPages()) {
        if (page->SaveSettings() == -1) {
            ShowFailedSave(*page, failure);
            break;
        }
    }
    // The sheet's own saves are no change by another program.
    RememberTheFile();
    if (unseenChange)
        m_notice->show();
}

std::array<std::pair<DataPage*, const char*>, 4> VProperties::SavedPages()
{
    return {{
        {&m_general, QT_TRANSLATE_NOOP("VProperties", "General error")},
        {&m_ethernet1, QT_TRANSLATE_NOOP("VProperties", "Ethernet_1 error")},
        {&m_ethernet2, QT_TRANSLATE_NOOP("VProperties", "Ethernet_2 error")},
        {&m_others, QT_TRANSLATE_NOOP("VProperties", "Others error")},
    }};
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
        ShowMessageBox(nullptr, translated("OptionsFile", write.Word()),
                       translated("OptionsFile", OptionsFileStatus::Caption()), MessageIcon::None,
                       QString::fromStdString(OptionsFileStatus::TranslatedReason(write.reason)) + QStringLiteral(": ") +
                           QString::fromUtf8(write.file.data(), qsizetype(write.file.size())));
        // The page's own message for the field, owned by the page.
        if (failure->pageMessage)
            page.ShowErrorMessage(translated("SettingsBlocks", failure->pageMessage));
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
    const QString file = QFileInfo(QFile::decodeName(OptionsFilePath().c_str())).canonicalFilePath();
    m_watcher = new QFileSystemWatcher(Window());
    if (!file.isEmpty())
        m_watcher->addPaths({file, QFileInfo(file).absolutePath()});
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, m_notice, [this] { FileMayHaveChanged(); });
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_notice, [this] { FileMayHaveChanged(); });
    RememberTheFile();
}

void VProperties::ShowUnreadable()
{
    // The packaged file is 0640: outside its group the sheet opens with
    // empty fields, and says why and who may edit it.
    struct stat st {};
    std::string why;
    if (OpenFileForReading(OptionsFilePath(), st, &why).Valid() || why != ErrnoReason(EACCES))
        return;
    const QString says = QCoreApplication::translate(
        "VProperties", "options.ini cannot be read: Permission denied. Members of velora-config may edit it.");
    auto* line = new QLabel(says, Window());
    line->setObjectName(QStringLiteral("unreadableNotice"));
    line->setWordWrap(true);
    SetAccessibleRole(line, QAccessible::Notification);
    line->setAccessibleName(says);
    static_cast<QBoxLayout*>(Window()->layout())->insertWidget(0, line);
}

void VProperties::RememberTheFile()
{
    m_known = CurrentIdentity(OptionsFilePath());
}

void VProperties::FileMayHaveChanged()
{
    // A replaced file is a new one to watch.
    const QString file = QFileInfo(QFile::decodeName(OptionsFilePath().c_str())).canonicalFilePath();
    if (!file.isEmpty() && !m_watcher->files().contains(file))
        m_watcher->addPath(file);
    if (KnownFileChanged())
        m_notice->show();
}

bool VProperties::KnownFileChanged() const
{
    const std::optional<FileIdentity> now = CurrentIdentity(OptionsFilePath());
    return now.has_value() != m_known.has_value() || (now && !(*now == *m_known));
}

void VProperties::Reload()
{
    // Taken before the read: a change in between is announced again.
    RememberTheFile();
    if (LoadOptionsTable()) {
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
