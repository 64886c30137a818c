#include "OptionsFile.h"

#include "ExeFolder.h"
#include "MessageReporter.h"
#include "ProfileGrammar.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kCaption = QT_TRANSLATE_NOOP("OptionsFile", "ERROR");

// How often a save reads the file again after another program changed it
// between the read and the replace, before it gives up.
constexpr int kAttempts = 5;

// How long a save waits for another save of this program to end.
constexpr std::chrono::seconds kLockWait{10};

OptionsFile::CommitHook& Hook()
{
    static OptionsFile::CommitHook hook;
    return hook;
}

bool HasLineBreakOrZero(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A section and key that, written as "[section]" and "key=value" lines,
// read back as that section and key.
bool IsWritableName(std::string_view section, std::string_view key)
{
    if (HasLineBreakOrZero(section) || section.find(']') != std::string_view::npos)
        return false;
    if (key.empty() || HasLineBreakOrZero(key) || key.find('=') != std::string_view::npos)
        return false;
    return key.front() != ';' && key.front() != '[' && !profile::IsWhite(key.front());
}

// CR LF, or LF for a file whose lines end in LF alone.
std::string_view LineEndOf(std::string_view text)
{
    const bool hasLf = text.find('\n') != std::string_view::npos;
    const bool hasCr = text.find('\r') != std::string_view::npos;
    return hasLf && !hasCr ? std::string_view("\n") : std::string_view("\r\n");
}

std::string FolderOf(const std::string& realPath)
{
    const size_t slash = realPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : realPath.substr(0, slash);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

int OpenFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// An exclusive lock on the folder of the file, held by every save of this
// program from its read to its replace. The folder is what the replace does
// not swap away, and locking it creates no file.
class FolderLock {
public:
    enum State { Locked, NoFolder, Busy };

    explicit FolderLock(const std::string& folder) : m_folder(OpenFolder(folder))
    {
        if (m_folder.Get() < 0) {
            m_state = NoFolder;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        auto pause = std::chrono::microseconds(100);
        while (::flock(m_folder.Get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
                m_state = Busy;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
        m_state = Locked;
    }

    State Result() const { return m_state; }

private:
    Descriptor m_folder; // closing it releases the lock
    State m_state = NoFolder;
};

// The termination signals that can be caught are held back while a
// replace runs and delivered after it, so that a signal ends the program
// either before the new file has a name or after it took the old one's
// place. The handler is a process-wide setting, so this holds for every
// thread, whichever the kernel picks for a signal.
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_signalPending[std::size(kHeldSignals)];

extern "C" void HoldSignal(int signal)
{
    for (size_t i = 0; i < std::size(kHeldSignals); ++i)
        if (kHeldSignals[i] == signal)
            g_signalPending[i] = 1;
}

class HeldSignals {
public:
    HeldSignals()
    {
        struct sigaction hold {};
        hold.sa_handler = HoldSignal;
        sigemptyset(&hold.sa_mask);
        for (size_t i = 0; i < std::size(kHeldSignals); ++i) {
            g_signalPending[i] = 0;
            // An ignored signal stays ignored.
            m_replaced[i] = ::sigaction(kHeldSignals[i], nullptr, &m_previous[i]) == 0 &&
                            m_previous[i].sa_handler != SIG_IGN &&
                            ::sigaction(kHeldSignals[i], &hold, nullptr) == 0;
        }
    }

    ~HeldSignals()
    {
        for (size_t i = 0; i < std::size(kHeldSignals); ++i)
            if (m_replaced[i])
                ::sigaction(kHeldSignals[i], &m_previous[i], nullptr);
        for (size_t i = 0; i < std::size(kHeldSignals); ++i)
            if (m_replaced[i] && g_signalPending[i])
                ::raise(kHeldSignals[i]);
    }

    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    struct sigaction m_previous[std::size(kHeldSignals)] {};
    bool m_replaced[std::size(kHeldSignals)] {};
};

bool IdentityNow(const std::string& realPath, struct stat& st, FileIdentity& identity)
{
    if (::stat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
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

OptionsFile::WriteResult OptionsFile::FailWith(std::string reason)
{
    m_reason = std::move(reason);
    return WriteResult::Failed;
}

OptionsFile::WriteResult OptionsFile::FailWithErrno()
{
    return FailWith(std::strerror(errno));
}

// The writer's word, with the reason (in the operator's language where the
// program has a translation of it) and the file as its detail.
void OptionsFile::Report(std::string_view text) const
{
    const std::string& file = m_document.realPath.empty() ? m_path : m_document.realPath;
    const std::string reason = QCoreApplication::translate("OptionsFile", m_reason.c_str()).toStdString();
    ReportOptionsMessage(text, kCaption, reason + ": " + file);
}

bool OptionsFile::Save(const std::function<bool()>& set)
{
    m_document.path = m_path;
    m_document.realPath.clear();
    const std::optional<std::string> real = ResolveTrustedPath(m_path, &m_reason);
    if (!real) {
        Report(QT_TRANSLATE_NOOP("OptionsFile", "Open ERROR"));
        return false;
    }
    m_document.realPath = *real;
    const FolderLock lock(FolderOf(*real));
    if (lock.Result() == FolderLock::NoFolder) {
        Fail(std::strerror(errno));
        Report(QT_TRANSLATE_NOOP("OptionsFile", "Open ERROR"));
        return false;
    }
    if (lock.Result() == FolderLock::Busy) {
        Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another save of this file has not ended"));
        Report(QT_TRANSLATE_NOOP("OptionsFile", "Save ERROR"));
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        if (!Read(*real)) {
            Report(QT_TRANSLATE_NOOP("OptionsFile", "Open ERROR"));
            return false;
        }
        if (!set()) {
            Report(QT_TRANSLATE_NOOP("OptionsFile", "Write ERROR"));
            return false;
        }
        if (!m_document.changed)
            return true; // the key already holds the value: leave the file alone
        const WriteResult result = Replace();
        if (result == WriteResult::Done)
            return true;
        // Another program changed the file since it was read: edit its new text.
        if (result == WriteResult::ChangedMeanwhile && attempt == kAttempts)
            Fail(QT_TRANSLATE_NOOP("OptionsFile", "Another program kept changing the file during the save"));
        if (result == WriteResult::Failed || attempt == kAttempts) {
            Report(QT_TRANSLATE_NOOP("OptionsFile", "Save ERROR"));
            return false;
        }
    }
}

bool OptionsFile::SaveString(const char* section, const char* key, const char* value)
{
    return Save([&] {
        return section && key && value ? SetString(section, key, value)
                                       : Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name or value"));
    });
}

bool OptionsFile::SaveInt(const char* section, const char* key, int32_t value)
{
    return Save([&] {
        return section && key ? SetInt(section, key, value) : Fail(QT_TRANSLATE_NOOP("OptionsFile", "No name"));
    });
}

bool OptionsFile::Load(const std::string& path)
{
    m_document.path = path;
    const std::optional<std::string> real = ResolveTrustedPath(path, &m_reason);
    return real && Read(*real);
}

bool OptionsFile::Read(const std::string& realPath)
{
    // The text of the previous save goes before the file is read again, so
    // that a page's saves hold one copy of the file at a time.
    std::string().swap(m_document.text); // an assignment would keep its buffer
    m_document.changed = false;
    std::string text;
    FileIdentity identity;
    if (!ReadRegularFile(realPath, text, &identity, &m_reason))
        return false;
    if (text.empty())
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "The file is empty"));
    m_document.text = std::move(text);
    m_document.realPath = realPath;
    m_document.identity = identity;
    m_document.changed = false;
    m_document.edit = {};
    return true;
}

std::string OptionsDocument::EditedText() const
{
    if (!changed)
        return text;
    std::string edited = text;
    edited.replace(edit.at, edit.length, edit.with);
    return edited;
}

bool OptionsFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break or zero byte in the value would end its line early and
    // let the rest of it read as lines and keys of their own.
    if (HasLineBreakOrZero(value))
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "The value holds a line break or a zero byte"));
    if (!IsWritableName(section, key))
        return Fail(QT_TRANSLATE_NOOP("OptionsFile", "The section or key cannot be written as a name that reads back"));
    // Edits in a row (without a save between) build on each other.
    if (m_document.changed) {
        m_document.text = m_document.EditedText();
        m_document.changed = false;
        m_document.edit = {};
    }

    const std::string& text = m_document.text;
    OptionsDocument::Edit& edit = m_document.edit;
    const profile::ProfileLocation loc = profile::LocateProfileValue(text, section, key);
    if (loc.found) {
        edit = {loc.valueBegin, loc.valueEnd - loc.valueBegin, std::string(value)};
        m_document.changed = text.compare(edit.at, edit.length, value) != 0;
        return true;
    }

    const std::string_view eol = LineEndOf(text);
    std::string line;
    if (loc.sectionFound) {
        // A line of its own at the end of the section's content.
        if (loc.sectionEnd.needsLineEnd)
            line += eol;
        line.append(key).append("=").append(value).append(eol);
        edit = {loc.sectionEnd.insertAt, 0, std::move(line)};
    } else {
        // Appending after an unclosed "[" would become part of its name.
        if (loc.endsInOpenHeader)
            return Fail(QT_TRANSLATE_NOOP("OptionsFile", "The file ends inside a section header that has no \"]\""));
        if (!text.empty() && !profile::IsLineEnd(text.back()))
            line += eol;
        line.append("[").append(section).append("]").append(eol);
        line.append(key).append("=").append(value).append(eol);
        edit = {text.size(), 0, std::move(line)};
    }
    m_document.changed = true;
    return true;
}

bool OptionsFile::SetInt(std::string_view section, std::string_view key, int32_t value)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", value);
    return SetString(section, key, std::string_view(digits, size_t(length)));
}

bool OptionsFile::Write()
{
    return Replace() == WriteResult::Done;
}

// Replaces the file that was read with the document's text: written whole,
// synced, renamed over the old file, and the folder synced, each step
// checked. Until the rename the old file stays as it was, and whatever
// fails, no new file is left.
OptionsFile::WriteResult OptionsFile::Replace()
{
    const std::string& target = m_document.realPath;
    struct stat st {};
    FileIdentity now;
    // The file is edited, never created: if it went away since it was
    // read, the save fails.
    if (target.empty())
        return FailWith(QT_TRANSLATE_NOOP("OptionsFile", "No file was read"));
    if (!IdentityNow(target, st, now))
        return FailWithErrno();
    if (!(now == m_document.identity))
        return WriteResult::ChangedMeanwhile;

    const HeldSignals held;
    // Unbuffered, so that a full disk fails this write and not, unnoticed,
    // the flush inside commit().
    QSaveFile file(QFile::decodeName(target.c_str()));
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FailWith(errno != 0 ? std::strerror(errno) : file.errorString().toStdString());
    const int fd = file.handle();
    // The new file takes the old one's place with its owner where this user
    // may give it away (an administrator's save does not take the file from
    // its user), and exactly its mode: a read-only file stays read-only.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        (void)!::fchown(fd, st.st_uid, st.st_gid);
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return FailWithErrno();
    // The bytes before the edit, the edit, the bytes after it.
    const std::string_view text = m_document.text;
    const OptionsDocument::Edit none;
    const OptionsDocument::Edit& edit = m_document.changed ? m_document.edit : none;
    const size_t after = std::min(edit.at + edit.length, text.size());
    const std::string_view pieces[] = {text.substr(0, edit.at), edit.with, text.substr(after)};
    for (const std::string_view piece : pieces) {
        errno = 0;
        if (!piece.empty() && file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
            return FailWith(errno != 0 ? std::strerror(errno) : file.errorString().toStdString());
    }
    if (file.error() != QFileDevice::NoError)
        return FailWith(file.errorString().toStdString());
    if (::fdatasync(fd) != 0)
        return FailWithErrno();
    if (Hook() && !Hook()(m_document.path, m_document.EditedText()))
        return FailWith(QT_TRANSLATE_NOOP("OptionsFile", "The save was stopped before the replace"));
    // Saves of this program are locked out; another program may still have
    // written the file since it was read.
    if (!IdentityNow(target, st, now))
        return FailWithErrno();
    if (!(now == m_document.identity))
        return WriteResult::ChangedMeanwhile;
    errno = 0;
    if (!file.commit())
        return FailWith(errno != 0 ? std::strerror(errno) : file.errorString().toStdString());

    // The rename is on the disk only once its folder is.
    Descriptor folder(OpenFolder(FolderOf(target)));
    if (folder.Get() < 0 || ::fsync(folder.Get()) != 0 || !folder.Close())
        return FailWithErrno();
    return WriteResult::Done;
}
