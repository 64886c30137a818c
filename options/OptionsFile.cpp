#include "OptionsFile.h"

#include "DurableReplace.h"
#include "ExeFolder.h"
#include "MessageReporter.h"

#include <QCoreApplication>

#include <utility>

namespace {

constexpr std::string_view kCaption = QT_TRANSLATE_NOOP("OptionsFile", "ERROR");
constexpr const char* kOpenError = QT_TRANSLATE_NOOP("OptionsFile", "Open ERROR");
constexpr const char* kWriteError = QT_TRANSLATE_NOOP("OptionsFile", "Write ERROR");
constexpr const char* kSaveError = QT_TRANSLATE_NOOP("OptionsFile", "Save ERROR");

// How often a save reads the file again after another program changed it
// between the read and the replace, before it gives up.
constexpr int kAttempts = 5;

OptionsFile::CommitHook& Hook()
{
    static OptionsFile::CommitHook hook;
    return hook;
}

std::string Joined(const std::vector<std::string_view>& pieces)
{
    std::string text;
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

// The bytes before the edit, the edit, the bytes after it: the text as read
// is written around the edit, with no second copy of it.
std::vector<std::string_view> PiecesOf(std::string_view text, const OptionsEdit& edit)
{
    return {text.substr(0, edit.at), edit.with, text.substr(edit.at + edit.length)};
}

} // namespace

OptionsFile::OptionsFile() : OptionsFile(OptionsFilePath()) {}

OptionsFile::OptionsFile(std::string path) : m_path(std::move(path)) {}

OptionsFile::CommitHook OptionsFile::SetCommitHook(CommitHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

bool OptionsFile::Fail(std::string reason)
{
    m_reason = std::move(reason);
    return false;
}

// The writer's word, with the reason (in the operator's language where the
// program has a translation of it) and the file as its detail.
bool OptionsFile::Report(std::string_view text) const
{
    const std::string reason = QCoreApplication::translate("OptionsFile", m_reason.c_str()).toStdString();
    ReportOptionsMessage(text, kCaption, reason + ": " + m_shown);
    return false;
}

bool OptionsFile::SaveString(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value) {
        m_shown = m_path;
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name or value"));
        return Report(kWriteError);
    }
    return Save({{section, key, value}}, nullptr);
}

bool OptionsFile::SaveInt(const char* section, const char* key, int32_t value)
{
    if (!section || !key) {
        m_shown = m_path;
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name"));
        return Report(kWriteError);
    }
    return Save({{section, key, IntText(value)}}, nullptr);
}

bool OptionsFile::SaveSettings(const std::vector<OptionsSetting>& settings, Change* change)
{
    return Save(settings, change);
}

bool OptionsFile::Save(const std::vector<OptionsSetting>& settings, Change* change)
{
    m_replaced = false;
    m_document = {};
    m_document.path = m_path;
    m_shown = m_path;
    // The path is looked up once; from here on every step works in the
    // folder it led to, by descriptor.
    m_document.file = OpenTrustedFolder(m_path, &m_reason);
    if (!m_document.file)
        return Report(kOpenError);
    m_shown = m_document.file->shown;
    const int folder = m_document.file->folder.Get();
    const FolderLock lock(folder);
    if (lock.Result() == FolderLock::Busy) {
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another save of this file has not ended"));
        return Report(kSaveError);
    }
    if (lock.Result() == FolderLock::Failed) {
        Fail(ErrnoReason(lock.Error()));
        return Report(kSaveError);
    }
    if (lock.Result() == FolderLock::Locked)
        RemoveLeftovers(folder, m_document.file->name);

    for (int attempt = 1;; ++attempt) {
        if (!Read())
            return Report(kOpenError);
        const std::string_view text = m_document.text;
        std::vector<std::string_view> pieces;
        std::string edited; // several settings: the text with all of them made
        if (settings.size() == 1) {
            const OptionsSetting& s = settings.front();
            EditOutcome outcome = EditOptionsText(text, s.section, s.key, s.value);
            if (outcome.Refused()) {
                Fail(std::move(outcome.refusal));
                return Report(kWriteError);
            }
            if (!outcome.edit)
                return true; // the key already holds the value: the file stays as it is
            m_document.edit = std::move(outcome.edit);
            pieces = PiecesOf(text, *m_document.edit);
        } else {
            EditAllOutcome outcome = EditOptionsTextAll(text, settings);
            if (outcome.Refused()) {
                Fail(std::move(outcome.refusal));
                return Report(kWriteError);
            }
            if (!outcome.text)
                return true;
            edited = std::move(*outcome.text);
            pieces = {edited};
        }
        const Step step = Replace(pieces);
        if (m_replaced && change)
            *change = {std::string(text), Joined(pieces)};
        if (step == Step::Done)
            return true;
        // Another program changed the file since it was read: edit its new text.
        if (step == Step::ChangedMeanwhile && attempt == kAttempts)
            Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another program kept changing the file during the save"));
        if (step == Step::Failed || attempt == kAttempts)
            return Report(kSaveError);
    }
}

bool OptionsFile::Read()
{
    // The text of the previous read goes before the file is read again, so
    // that a save holds one copy of the file at a time.
    std::string().swap(m_document.text); // an assignment would keep its buffer
    m_document.edit.reset();
    const FileInFolder& file = *m_document.file;
    struct stat st {};
    const FileDescriptor fd = OpenRegularFile(file.folder.Get(), file.name, st, &m_reason);
    if (!fd.Valid())
        return false;
    std::string text;
    if (!ReadOpenFile(fd.Get(), st, text, &m_reason))
        return false;
    if (text.empty())
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "The file is empty"));
    m_document.text = std::move(text);
    m_document.read = st;
    return true;
}

OptionsFile::Step OptionsFile::Replace(const std::vector<std::string_view>& pieces)
{
    const FileInFolder& file = *m_document.file;
    ReplaceRequest request;
    request.folder = file.folder.Get();
    request.name = file.name;
    request.old = m_document.read;
    request.pieces = pieces;
    if (Hook())
        request.beforeRename = [&] { return Hook()(m_document.path, Joined(pieces)); };
    switch (ReplaceInFolder(request, m_reason)) {
    case ReplaceResult::Done:
        m_replaced = true;
        return Step::Done;
    case ReplaceResult::InPlaceNotSynced:
        m_replaced = true;
        return Step::Failed;
    case ReplaceResult::ChangedMeanwhile:
        return Step::ChangedMeanwhile;
    case ReplaceResult::Failed:
        break;
    }
    return Step::Failed;
}

bool OptionsFile::Load(const std::string& path)
{
    m_document = {};
    m_document.path = path;
    m_shown = path;
    m_document.file = OpenTrustedFolder(path, &m_reason);
    if (!m_document.file)
        return false;
    m_shown = m_document.file->shown;
    return Read();
}

bool OptionsFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    // Edits in a row (without a save between) build on each other.
    if (m_document.edit) {
        m_document.text = ApplyOptionsEdit(m_document.text, *m_document.edit);
        m_document.edit.reset();
    }
    EditOutcome outcome = EditOptionsText(m_document.text, section, key, value);
    if (outcome.Refused())
        return Fail(std::move(outcome.refusal));
    m_document.edit = std::move(outcome.edit);
    return true;
}

bool OptionsFile::SetInt(std::string_view section, std::string_view key, int32_t value)
{
    return SetString(section, key, IntText(value));
}

bool OptionsFile::Write()
{
    m_replaced = false;
    // The file is edited, never created: without a read there is nothing to replace.
    if (!m_document.file || m_document.text.empty())
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "No file was read"));
    const std::vector<std::string_view> pieces =
        m_document.edit ? PiecesOf(m_document.text, *m_document.edit) : std::vector<std::string_view>{m_document.text};
    return Replace(pieces) == Step::Done;
}
