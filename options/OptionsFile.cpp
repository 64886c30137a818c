#include "OptionsFile.h"

#include "DurableReplace.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"
#include "RemoteSaver.h"
#include "TextDiff.h"

#include "TranslateNoop.h"

#include <cassert>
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

// The bytes around the edits and the edits, in order, the bytes from the
// old file itself: copied, never read into memory. The edits were found
// in at most size bytes of the file (the piece reader reads no more), so
// they lie within them; nothing otherwise.
std::optional<std::vector<ReplaceSegment>> SegmentsOf(uint64_t size, const std::vector<PlannedEdit>& edits)
{
    std::vector<ReplaceSegment> segments;
    uint64_t pos = 0;
    for (const PlannedEdit& planned : edits) {
        const OptionsEdit& edit = planned.edit;
        const bool within = edit.at >= pos && edit.at <= size && edit.length <= size - edit.at;
        assert(within && "the edits lie beyond the file's size or out of order");
        if (!within)
            return std::nullopt;
        if (edit.at > pos)
            segments.push_back({{}, pos, edit.at - pos});
        segments.push_back({edit.with});
        pos = edit.at + edit.length;
    }
    if (pos < size)
        segments.push_back({{}, pos, size - pos});
    return segments;
}

// The new file's bytes, read back for a caller's beforeRename hook.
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

// Where every setting's key is in the file open on fd, read a piece at a
// time: only the keys' values are held. When one is not there, also what
// an edit needs to know of the whole text.
bool LocateInFile(int fd, uint64_t size, SettingsLocator& located, bool& endsInOpenHeader, TextFacts& facts,
                  std::string* why, const StoreHooks& hooks)
{
    facts = {size, false, false, size == 0};
    endsInOpenHeader = false;
    return ScanInPieces(fd, size, located, why, hooks, [&](std::string_view piece, uint64_t offset, bool last,
                                                           const profile::ScanResult& scan) {
        endsInOpenHeader = scan.endsInOpenHeader;
        facts.hasCr = facts.hasCr || piece.find('\r') != std::string_view::npos;
        facts.hasLf = facts.hasLf || piece.find('\n') != std::string_view::npos;
        if (last && !piece.empty())
            facts.endsAtLineStart = profile::IsLineEnd(piece.back()) ||
                                    (offset == 0 && piece == profile::kByteOrderMark);
    });
}

// The diff of the edits of the file open on fd, read again from its start
// a piece at a time, as the scan read it.
bool DiffInFile(int fd, uint64_t size, EditDiff& diff, std::string* why, const StoreHooks& hooks)
{
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        if (why)
            *why = ErrnoReason(errno);
        return false;
    }
    return ReadInPieces(fd, size, [&](std::string_view piece, uint64_t offset, bool last) {
        struct NoKeys {
            int Section(std::string_view) const { return -1; }
            bool Key(int, std::string_view, size_t, size_t) { return false; }
            void End(int, const profile::SectionEnd&) {}
        } headers;
        // A piece that ends inside a header's name comes again, longer.
        if (!last && profile::ScanProfile(piece, headers, hooks.scanPath).endsInOpenHeader)
            return PieceUse::ReadOn;
        diff.Piece(piece, offset);
        return PieceUse::Next;
    }, why, hooks);
}

} // namespace

bool OptionsFile::IsPackagedFolder(int folder)
{
    struct stat open {}, packaged {};
    return ::fstat(folder, &open) == 0 && ::stat(kPackagedFolder, &packaged) == 0 && open.st_dev == packaged.st_dev &&
           open.st_ino == packaged.st_ino;
}

bool OptionsFile::ThroughRemote() const
{
    return m_remote && m_remote->Takes(m_document.file->folder.Get());
}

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

OptionsFile::OptionsFile(std::string path, StoreHooks hooks) : OptionsFile(std::move(path), nullptr, std::move(hooks)) {}

OptionsFile::OptionsFile(std::string path, RemoteSaver* remote, StoreHooks hooks)
    : m_path(std::move(path)), m_remote(remote), m_hooks(std::move(hooks))
{
}

bool OptionsFile::KeepReason(std::string reason)
{
    m_reason = std::move(reason);
    return false;
}

bool OptionsFile::FailWith(OptionsFileStatus::Error error)
{
    m_status = {error, m_reason, m_shown};
    return false;
}

bool OptionsFile::SaveString(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value) {
        m_shown = m_path;
        KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "No name or value"));
        return FailWith(kWriteError);
    }
    return Save({{section, key, value}}, nullptr);
}

bool OptionsFile::SaveInt(const char* section, const char* key, int32_t value)
{
    if (!section || !key) {
        m_shown = m_path;
        KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "No name"));
        return FailWith(kWriteError);
    }
    return Save({{section, key, IntText(value)}}, nullptr);
}

bool OptionsFile::SaveSettings(const std::vector<OptionsSetting>& settings, Change* change)
{
    return Save(settings, change);
}

bool OptionsFile::OpenFolder()
{
    m_replaced = false;
    m_lockBusy = false;
    m_attributesChanged = false;
    m_wouldChange = false;
    m_status = {};
    m_document = {};
    m_document.path = m_path;
    m_shown = m_path;
    // The path is looked up once; from here on every step works in the
    // folder it led to, by descriptor.
    m_document.file = OpenTrustedFolder(m_path, &m_reason);
    if (!m_document.file)
        return FailWith(kOpenError);
    m_shown = m_document.file->shown;
    return true;
}

bool OptionsFile::Save(const std::vector<OptionsSetting>& settings, Change* change)
{
    if (!OpenFolder())
        return false;
    if (ThroughRemote())
        return SaveRemotely(settings, change);
    return SaveInFolder(settings, change);
}

bool OptionsFile::Preview(const std::vector<OptionsSetting>& settings, Change* change)
{
    return OpenFolder() && PreviewInFolder(settings, change);
}

bool OptionsFile::PreviewInFolder(const std::vector<OptionsSetting>& settings, Change* change)
{
    // Each step asks what the save's own step would meet, in the save's
    // order, so that it fails with the save's line: the lock first.
    const int folder = m_document.file->folder.Get();
    struct stat there {};
    const bool haveFile =
        ::fstatat(folder, m_document.file->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode);
    std::optional<FolderLock> lock; // none beside a missing file, as a save makes none
    if (haveFile)
        lock.emplace(FolderLock::Probe(folder, m_document.file->name, IsPackagedFolder(folder)));
    if (lock && lock->Result() == FolderLock::Failed) {
        KeepReason(lock->Reason());
        return FailWith(kSaveError);
    }
    const FileDescriptor old = OpenForEdit();
    if (!old.Valid())
        return FailWith(kOpenError);
    std::string edited;
    const bool streamed = !change;
    if (!PlanEdit(old.Get(), settings, streamed, edited))
        return false;
    // The diff read the file a second time: a file changed in between gave
    // it other lines than the edits were found in. A save notices that at
    // its replace and reads the file again; a check says so.
    struct stat now {};
    if (streamed && !m_diff.empty() &&
        (::fstat(old.Get(), &now) != 0 || !(IdentityOf(now) == IdentityOf(m_document.read)))) {
        KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "The file changed while it was read"));
        return FailWith(kOpenError);
    }
    // No lock this user may open or make: a save then writes nothing.
    if (lock && lock->Result() == FolderLock::NotMade && (m_wouldChange || m_attributes.DifferFrom(m_document.read))) {
        KeepReason(lock->Reason());
        return FailWith(kSaveError);
    }
    const struct stat& st = m_document.read;
    const uint64_t oldSize = uint64_t(st.st_size);
    uint64_t newSize = oldSize;
    for (const PlannedEdit& e : m_document.plan.edits)
        newSize = newSize - e.edit.length + e.edit.with.size();
    if (m_wouldChange && change)
        *change = {m_document.text, std::move(edited)};
    if (m_wouldChange) {
        // The copy of the old bytes, made in the folder before the replace;
        // the replace's own first check, the file's mode; then its new file,
        // made and written in the folder, beside the copy.
        int error = m_backupName ? NewFilesRefusal(folder, {oldSize}) : 0;
        if (error == 0 && !MayReplace(st))
            error = EACCES;
        if (error == 0)
            error = m_backupName ? NewFilesRefusal(folder, {oldSize, newSize}) : NewFilesRefusal(folder, {newSize});
        if (error != 0) {
            KeepReason(ErrnoReason(error));
            return FailWith(kSaveError);
        }
    }
    // What its rename would answer for a file bound over the name.
    const bool bound = m_wouldChange && IsMountedOver(folder, m_document.file->name);
    if (bound && !m_inPlace) {
        KeepReason(ErrnoReason(EBUSY));
        return FailWith(kSaveError);
    }
    // And the attributes asked for, as the save would give them: to the new
    // file, or to the file itself (the text stays, or is written in place).
    if (!MayGiveAttributes(m_attributes, st, folder, m_wouldChange && !bound)) {
        KeepReason(ErrnoReason(EPERM));
        return FailWith(kSaveError);
    }
    return true;
}

bool OptionsFile::PlanEdit(int old, const std::vector<OptionsSetting>& settings, bool streamed, std::string& edited)
{
    const struct stat& st = m_document.read;
    const uint64_t size = uint64_t(st.st_size);
    m_wouldChange = false;
    m_diff.clear();
    SettingsPlan plan;
    if (streamed) {
        SettingsLocator located(settings);
        bool open = false;
        TextFacts facts;
        if (!LocateInFile(old, size, located, open, facts, &m_reason, m_hooks))
            return FailWith(kOpenError);
        plan = PlanSettings(located, open, [&] { return facts; }, settings);
    } else {
        if (!ReadOpenFile(old, st, m_document.text, &m_reason, m_hooks))
            return FailWith(kOpenError);
        plan = PlanSettingsInText(m_document.text, settings, m_hooks.scanPath);
    }
    if (plan.Refused()) {
        KeepReason(std::move(plan.refusal));
        return FailWith(kWriteError);
    }
    m_wouldChange = !plan.edits.empty();
    if (!streamed && m_wouldChange)
        edited = ApplyPlannedEdits(m_document.text, plan.edits);
    if (m_wouldChange && m_diffLabel) {
        EditDiff diff(*m_diffLabel, plan.edits, plan.secretChanged, m_diffShowsSecrets);
        if (streamed) {
            if (!DiffInFile(old, size, diff, &m_reason, m_hooks))
                return FailWith(kOpenError);
        } else {
            diff.Piece(m_document.text, 0);
        }
        m_diff = diff.Finish();
    }
    m_document.plan = std::move(plan);
    return true;
}

bool OptionsFile::SaveInFolder(const std::vector<OptionsSetting>& settings, Change* change)
{
    const int folder = m_document.file->folder.Get();
    struct stat there {};
    if (::fstatat(folder, m_document.file->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode)) {
        // No file to edit (none, or a folder, a device, ...): says so as the
        // edit's open does, and makes no lock file beside it.
        if (!OpenForEdit().Valid())
            return FailWith(kOpenError);
    }
    // The packaged folder is root's and anyone may read it: its lock is
    // root's own, elsewhere (its savers are root: the others save through
    // the service).
    const FolderLock lock(folder, m_document.file->name, IsPackagedFolder(folder),
                          m_hooks.lockWait.value_or(kLockWait));
    if (lock.Result() == FolderLock::Busy) {
        m_lockBusy = true;
        KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "Another save of this file has not ended"));
        return FailWith(kSaveError);
    }
    if (lock.Result() == FolderLock::Failed) {
        KeepReason(lock.Reason());
        return FailWith(kSaveError);
    }
    // No lock file, and none can be made here: a save that writes nothing
    // (every key holds its value) still reads the file and says so; any
    // other fails as its replace would.
    const bool writesNothingOnly = lock.Result() == FolderLock::NotMade;
    auto failUnlocked = [&] {
        KeepReason(lock.Reason());
        return FailWith(kSaveError);
    };
    if (lock.Result() == FolderLock::Locked)
        RemoveLeftovers(folder, m_document.file->name);

    // Every setting is found in one scan a piece at a time and the rest of
    // the file copied around the edits: the file is never held in memory.
    // A caller that wants the texts has the text read whole and edited.
    // A copy of the old bytes is copied from the old file either way.
    m_backupPath.clear();
    const bool streamed = !change;
    for (int attempt = 1;; ++attempt) {
        const FileDescriptor old = OpenForEdit();
        if (!old.Valid())
            return FailWith(kOpenError);
        std::string edited; // the texts asked for: the text with every setting made
        if (!PlanEdit(old.Get(), settings, streamed, edited))
            return false;
        if (!m_wouldChange && !(writesNothingOnly && m_attributes.DifferFrom(m_document.read)))
            return KeepText(old.Get()); // every key already holds its value: the text stays as it is
        if (writesNothingOnly)
            return failUnlocked();
        std::vector<ReplaceSegment> segments;
        if (streamed) {
            std::optional<std::vector<ReplaceSegment>> around =
                SegmentsOf(uint64_t(m_document.read.st_size), m_document.plan.edits);
            if (!around) {
                KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "The file changed while it was read"));
                return FailWith(kOpenError);
            }
            segments = std::move(*around);
        } else {
            segments = {{edited}};
        }
        if (m_backupName && !WriteBackup(old.Get()))
            return FailWith(kSaveError);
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
            KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "Another program kept changing the file during the save"));
        if (step == Step::Failed || attempt == kAttempts)
            return FailWith(kSaveError);
    }
}

bool OptionsFile::RemoteRefuses()
{
    if (const char* refused = m_remote->Refusal(m_backupName != nullptr, !m_attributes.Empty())) {
        KeepReason(refused);
        FailWith(kSaveError);
        return true;
    }
    m_status.file = m_shown;
    return false;
}

bool OptionsFile::SaveRemotely(const std::vector<OptionsSetting>& settings, Change* change)
{
    if (RemoteRefuses())
        return false;
    if (settings.size() == 1 && !change) {
        bool changed = false;
        if (!m_remote->SaveString(settings.front(), changed, m_status))
            return false;
        m_replaced = changed;
        return true;
    }
    SetReport report;
    const bool saved = m_remote->SaveSettings(settings, false, false, report, m_status);
    m_replaced = report.changed;
    return saved;
}

bool OptionsFile::SaveSettingsReported(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                                       const std::string& label, SetReport& report)
{
    report = {};
    if (!OpenFolder())
        return false;
    if (ThroughRemote())
        return !RemoteRefuses() && m_remote->SaveSettings(settings, check, diff, report, m_status);
    // Every setting is found, and saved, a piece at a time: nothing holds
    // the file's text, unless the caller asks for the texts.
    const bool streamed = !m_keepTexts;
    m_diffLabel.reset();
    if (diff)
        m_diffLabel = label;
    Change change;
    bool done = false;
    bool textChanged = false;
    if (check) {
        // Everything the save does up to the replace, with its refusals.
        done = PreviewInFolder(settings, streamed ? nullptr : &change);
        textChanged = done && m_wouldChange;
        report.changed = textChanged || (done && m_attributes.DifferFrom(m_document.read));
    } else {
        // A replace whose folder sync failed is a change, and a failure.
        done = SaveInFolder(settings, streamed ? nullptr : &change);
        textChanged = m_replaced;
        report.changed = m_replaced || m_attributesChanged;
    }
    m_diffLabel.reset();
    if (m_document.read.st_ino != 0 && (done || report.changed)) {
        // The file as the set left it (in check mode: as read), known from
        // the descriptors the save used.
        report.file = m_document.read;
        if (!check) {
            if (m_replaced || m_attributesChanged)
                *report.file = m_attributes.AppliedTo(m_document.read);
            if (m_replaced)
                report.file->st_size = off_t(m_newSize);
        }
    }
    if (textChanged) {
        report.changedSettings = std::move(m_document.plan.changedSettings);
        report.diff = std::move(m_diff);
        if (!streamed)
            report.texts = std::move(change);
    }
    return done;
}

bool OptionsFile::WriteBackup(int oldFile)
{
    const FileInFolder& file = *m_document.file;
    const std::string name = m_backupName(file.name);
    if (name.empty() || name.find('/') != std::string::npos || name == file.name)
        return KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "No name for the copy of the old text"));
    FileDescriptor copy(
        ::openat(file.folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.Valid())
        return KeepReason(ErrnoReason(errno));
    // The copy is the old file's as much as its bytes are: its owner, its
    // group and its mode, so that it shows no one what the file did not.
    // Copied from the file as read, in the kernel where it can: not held. A
    // file that another program changed meanwhile fails the replace's
    // identity check, and this copy goes with that try.
    const bool ok = GiveOwnerOf(copy.Get(), m_document.read) &&
                    ::fchmod(copy.Get(), m_document.read.st_mode & 0777) == 0 &&
                    CopyFileRange(oldFile, 0, uint64_t(m_document.read.st_size), copy.Get()) &&
                    ::fsync(copy.Get()) == 0 && copy.Close();
    if (!ok) {
        KeepReason(ErrnoReason(errno));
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
    m_document.plan = {};
    const FileInFolder& file = *m_document.file;
    FileDescriptor fd = OpenRegularFile(file.folder.Get(), file.name, m_document.read, &m_reason);
    if (fd.Valid() && m_document.read.st_size == 0) {
        // The file is edited, never made: an empty one is as good as none.
        KeepReason(QT_TRANSLATE_NOOP("OptionsFile", "The file is empty"));
        return FileDescriptor();
    }
    return fd;
}

bool OptionsFile::KeepText(int oldFile)
{
    if (!m_attributes.DifferFrom(m_document.read))
        return true;
    // Only the attributes differ: they go on the file that was read, by its
    // descriptor (opened by the trusted walk, not through a link), never
    // by its name; synced, as a save's are.
    if (!ApplyAttributes(oldFile, m_attributes) || ::fsync(oldFile) != 0) {
        KeepReason(ErrnoReason(errno));
        return FailWith(kSaveError);
    }
    m_attributesChanged = true;
    return true;
}

OptionsFile::Step OptionsFile::Replace(std::vector<ReplaceSegment> segments, int oldFile)
{
    const FileInFolder& file = *m_document.file;
    ReplaceRequest request;
    request.folder = file.folder.Get();
    request.name = file.name;
    request.old = m_document.read;
    request.oldFile = oldFile;
    m_newSize = 0;
    for (const ReplaceSegment& segment : segments)
        m_newSize += segment.length > 0 ? segment.length : segment.bytes.size();
    request.segments = std::move(segments);
    request.attributes = m_attributes;
    request.inPlaceWhenBusy = m_inPlace;
    if (m_hooks.beforeRename)
        request.beforeRename = [&](int newFile) {
            return m_hooks.beforeRename(m_document.path, [newFile] { return BytesOf(newFile); });
        };
    switch (ReplaceInFolder(request, m_reason)) {
    case ReplaceResult::Done:
        m_replaced = true;
        m_attributesChanged = m_attributes.DifferFrom(m_document.read);
        return Step::Done;
    case ReplaceResult::InPlaceNotSynced:
        m_replaced = true;
        m_attributesChanged = m_attributes.DifferFrom(m_document.read);
        return Step::Failed;
    case ReplaceResult::ChangedMeanwhile:
        return Step::ChangedMeanwhile;
    case ReplaceResult::Failed:
        break;
    }
    return Step::Failed;
}
