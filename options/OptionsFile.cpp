#include "OptionsFile.h"

#include "DurableReplace.h"
#include "ExeFolder.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"

#include <QtGlobal>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr auto kOpenError = OptionsFileStatus::OpenError;
constexpr auto kWriteError = OptionsFileStatus::WriteError;
constexpr auto kSaveError = OptionsFileStatus::SaveError;

// How often a save reads the file again after another program changed it
// between the read and the replace, before it gives up.
constexpr int kAttempts = 5;

OptionsFile::CommitHook& Hook()
{
    static OptionsFile::CommitHook hook;
    return hook;
}

// The bytes before the edit, the edit, the bytes after it, all from the
// text as read: no second copy of it.
std::vector<ReplaceSegment> SegmentsOf(std::string_view text, const OptionsEdit& edit)
{
    return {{text.substr(0, size_t(edit.at))}, {edit.with}, {text.substr(size_t(edit.at + edit.length))}};
}

// The same from the old file itself: copied, never read into memory.
std::vector<ReplaceSegment> SegmentsOf(uint64_t size, const OptionsEdit& edit)
{
    const uint64_t after = edit.at + edit.length;
    return {{{}, 0, edit.at}, {edit.with}, {{}, after, size - after}};
}

// The new file's bytes, read back for the tests' hook.
std::string BytesOf(int fd)
{
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            return text;
        text.append(buffer, size_t(got));
        at += got;
    }
}

// Where one key is in the file open on fd, read a piece at a time: only
// the key's value is held. When it is not there, also what an edit needs
// to know of the whole text.
bool LocateInFile(int fd, uint64_t size, std::string_view section, std::string_view key, KeyLocation& where,
                  TextFacts& facts, std::string* why)
{
    struct Visitor {
        std::string_view section;
        std::string_view key;
        KeyLocation& where;
        std::string_view piece;
        uint64_t base = 0;

        int Section(std::string_view name) const { return name == section ? 0 : -1; }
        bool Key(int, std::string_view k, size_t begin, size_t end)
        {
            if (k != key)
                return false;
            where.found = true;
            where.valueBegin = base + begin;
            where.valueEnd = base + end;
            where.value.assign(piece.substr(begin, end - begin));
            return true;
        }
        void End(int, const profile::SectionEnd& end)
        {
            if (!where.sectionFound) {
                where.sectionFound = true;
                where.insertAt = base + end.insertAt;
                where.needsLineEnd = end.needsLineEnd;
            }
        }
    };
    where = {};
    facts = {size, false, false, size == 0};
    Visitor visitor{section, key, where, {}, 0};
    return ReadInPieces(fd, size, [&](std::string_view piece, uint64_t offset, bool last) {
        visitor.piece = piece;
        visitor.base = offset;
        const profile::ScanResult scan = profile::ScanProfile(piece, visitor);
        if (where.found)
            return PieceUse::Stop;
        if (scan.endsInOpenHeader && !last)
            return PieceUse::ReadOn; // a scan again finds what it found
        where.endsInOpenHeader = scan.endsInOpenHeader;
        facts.hasCr = facts.hasCr || piece.find('\r') != std::string_view::npos;
        facts.hasLf = facts.hasLf || piece.find('\n') != std::string_view::npos;
        if (last && !piece.empty())
            facts.endsAtLineStart = profile::IsLineEnd(piece.back()) ||
                                    (offset == 0 && piece == profile::kByteOrderMark);
        return PieceUse::Next;
    }, why);
}

} // namespace

const char* OptionsFileStatus::Word() const
{
    switch (error) {
    case NoError:
        break;
    case OpenError:
        return QT_TRANSLATE_NOOP("OptionsFile", "Open ERROR");
    case WriteError:
        return QT_TRANSLATE_NOOP("OptionsFile", "Write ERROR");
    case SaveError:
        return QT_TRANSLATE_NOOP("OptionsFile", "Save ERROR");
    }
    return "";
}

const char* OptionsFileStatus::Caption()
{
    return QT_TRANSLATE_NOOP("OptionsFile", "ERROR");
}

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

bool OptionsFile::Failed(OptionsFileStatus::Error error)
{
    m_status = {error, m_reason, m_shown};
    return false;
}

bool OptionsFile::SaveString(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value) {
        m_shown = m_path;
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name or value"));
        return Failed(kWriteError);
    }
    return Save({{section, key, value}}, nullptr);
}

bool OptionsFile::SaveInt(const char* section, const char* key, int32_t value)
{
    if (!section || !key) {
        m_shown = m_path;
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name"));
        return Failed(kWriteError);
    }
    return Save({{section, key, IntText(value)}}, nullptr);
}

bool OptionsFile::SaveSettings(const std::vector<OptionsSetting>& settings, Change* change)
{
    return Save(settings, change);
}

bool OptionsFile::Begin()
{
    m_replaced = false;
    m_wouldChange = false;
    m_status = {};
    m_document = {};
    m_document.path = m_path;
    m_shown = m_path;
    // The path is looked up once; from here on every step works in the
    // folder it led to, by descriptor.
    m_document.file = OpenTrustedFolder(m_path, &m_reason);
    if (!m_document.file)
        return Failed(kOpenError);
    m_shown = m_document.file->shown;
    return true;
}

bool OptionsFile::Preview(const std::vector<OptionsSetting>& settings, Change* change)
{
    if (!Begin())
        return false;
    const FileDescriptor old = OpenForEdit();
    if (!old.Valid())
        return Failed(kOpenError);
    std::string edited;
    const bool streamed = settings.size() == 1 && !change;
    if (!PlanEdit(old.Get(), settings, streamed, edited))
        return false;
    if (m_wouldChange && change)
        *change = {m_document.text, std::move(edited)};
    const struct stat& st = m_document.read;
    // The replace's own first check.
    if (m_wouldChange && !MayReplace(st)) {
        Fail(ErrnoReason(EACCES));
        return Failed(kSaveError);
    }
    // And what its rename would answer for a file bound over the name.
    if (m_wouldChange && !m_inPlace && IsMountedOver(m_document.file->folder.Get(), m_document.file->name)) {
        Fail(ErrnoReason(EBUSY));
        return Failed(kSaveError);
    }
    return true;
}

bool OptionsFile::PlanEdit(int old, const std::vector<OptionsSetting>& settings, bool streamed, std::string& edited)
{
    const struct stat& st = m_document.read;
    m_wouldChange = false;
    if (streamed) {
        const OptionsSetting& s = settings.front();
        KeyLocation where;
        TextFacts facts;
        if (!LocateInFile(old, uint64_t(st.st_size), s.section, s.key, where, facts, &m_reason))
            return Failed(kOpenError);
        EditOutcome outcome = EditAtLocation(where, [&] { return facts; }, s.section, s.key, s.value);
        if (outcome.Refused()) {
            Fail(std::move(outcome.refusal));
            return Failed(kWriteError);
        }
        m_document.edit = std::move(outcome.edit);
        m_wouldChange = m_document.edit.has_value();
        return true;
    }
    if (!ReadOpenFile(old, st, m_document.text, &m_reason))
        return Failed(kOpenError);
    EditAllOutcome outcome = EditOptionsTextAll(m_document.text, settings);
    if (outcome.Refused()) {
        Fail(std::move(outcome.refusal));
        return Failed(kWriteError);
    }
    m_wouldChange = outcome.text.has_value();
    if (outcome.text)
        edited = std::move(*outcome.text);
    return true;
}

bool OptionsFile::Save(const std::vector<OptionsSetting>& settings, Change* change)
{
    if (!Begin())
        return false;
    const int folder = m_document.file->folder.Get();
    const FolderLock lock(folder);
    if (lock.Result() == FolderLock::Busy) {
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another save of this file has not ended"));
        return Failed(kSaveError);
    }
    if (lock.Result() == FolderLock::Failed) {
        Fail(ErrnoReason(lock.Error()));
        return Failed(kSaveError);
    }
    if (lock.Result() == FolderLock::Locked)
        RemoveLeftovers(folder, m_document.file->name);

    // One setting (the sheet's saves) is found a piece at a time and the
    // rest of the file copied around it: the file is never held in memory.
    // Several, or a caller that wants the texts, edit the text read whole.
    // A copy of the old bytes is copied from the old file either way.
    m_backupPath.clear();
    const bool streamed = settings.size() == 1 && !change;
    for (int attempt = 1;; ++attempt) {
        const FileDescriptor old = OpenForEdit();
        if (!old.Valid())
            return Failed(kOpenError);
        std::string edited; // several settings: the text with all of them made
        if (!PlanEdit(old.Get(), settings, streamed, edited))
            return false;
        if (!m_wouldChange)
            return true; // every key already holds its value: the file stays as it is
        const std::vector<ReplaceSegment> segments =
            streamed ? SegmentsOf(uint64_t(m_document.read.st_size), *m_document.edit)
                     : std::vector<ReplaceSegment>{{edited}};
        if (m_backupName && !WriteBackup(old.Get()))
            return Failed(kSaveError);
        const Step step = Replace(segments, old.Get());
        if (!m_replaced && !m_backupPath.empty()) {
            // No replace: the copy of this try's text is not a backup of anything.
            ::unlinkat(folder, m_backupPath.substr(m_backupPath.rfind('/') + 1).c_str(), 0);
            m_backupPath.clear();
        }
        if (m_replaced && change)
            *change = {m_document.text, edited};
        if (step == Step::Done)
            return true;
        // Another program changed the file since it was read: edit its new text.
        if (step == Step::ChangedMeanwhile && attempt == kAttempts)
            Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another program kept changing the file during the save"));
        if (step == Step::Failed || attempt == kAttempts)
            return Failed(kSaveError);
    }
}

bool OptionsFile::WriteBackup(int oldFile)
{
    const FileInFolder& file = *m_document.file;
    const std::string name = m_backupName(file.name);
    if (name.empty() || name.find('/') != std::string::npos || name == file.name)
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name for the copy of the old text"));
    FileDescriptor copy(
        ::openat(file.folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.Valid())
        return Fail(ErrnoReason(errno));
    // Copied from the file as read, in the kernel where it can: not held. A
    // file that another program changed meanwhile fails the replace's
    // identity check, and this copy goes with that try.
    const bool ok = ::fchmod(copy.Get(), m_document.read.st_mode & 0777) == 0 &&
                    CopyFileRange(oldFile, 0, uint64_t(m_document.read.st_size), copy.Get()) &&
                    ::fdatasync(copy.Get()) == 0 && copy.Close();
    if (!ok) {
        Fail(ErrnoReason(errno));
        ::unlinkat(file.folder.Get(), name.c_str(), 0);
        return false;
    }
    m_backupPath = file.shown.substr(0, file.shown.size() - file.name.size()) + name;
    return true;
}

FileDescriptor OptionsFile::OpenForEdit()
{
    // The text of the last read goes first, so that a save holds one copy
    // of the file at a time (an assignment would keep its buffer).
    std::string().swap(m_document.text);
    m_document.edit.reset();
    const FileInFolder& file = *m_document.file;
    FileDescriptor fd = OpenRegularFile(file.folder.Get(), file.name, m_document.read, &m_reason);
    if (fd.Valid() && m_document.read.st_size == 0) {
        // The file is edited, never made: an empty one is as good as none.
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "The file is empty"));
        return FileDescriptor();
    }
    return fd;
}

bool OptionsFile::Read()
{
    const FileDescriptor fd = OpenForEdit();
    return fd.Valid() && ReadOpenFile(fd.Get(), m_document.read, m_document.text, &m_reason);
}

OptionsFile::Step OptionsFile::Replace(std::vector<ReplaceSegment> segments, int oldFile)
{
    const FileInFolder& file = *m_document.file;
    ReplaceRequest request;
    request.folder = file.folder.Get();
    request.name = file.name;
    request.old = m_document.read;
    request.oldFile = oldFile;
    request.segments = std::move(segments);
    request.inPlaceWhenBusy = m_inPlace;
    if (Hook())
        request.beforeRename = [&](int newFile) {
            return Hook()(m_document.path, [newFile] { return BytesOf(newFile); });
        };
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
    std::vector<ReplaceSegment> segments = m_document.edit ? SegmentsOf(m_document.text, *m_document.edit)
                                                           : std::vector<ReplaceSegment>{{m_document.text}};
    return Replace(std::move(segments), -1) == Step::Done;
}
