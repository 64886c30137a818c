#include "OptionsFile.h"

#include "ExeFolder.h"
#include "FileBytes.h"
#include "MessageReporter.h"
#include "ProfileGrammar.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <new>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::string_view kCaption = "ERROR";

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

} // namespace

OptionsFile::OptionsFile() : OptionsFile(OptionsFilePath()) {}

OptionsFile::OptionsFile(std::string path)
    : m_path(std::move(path)), m_document(new (std::nothrow) OptionsDocument)
{
}

OptionsFile::~OptionsFile() = default;

OptionsFile::CommitHook OptionsFile::SetCommitHook(CommitHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

bool OptionsFile::Save(const std::function<bool()>& set)
{
    if (!Load(m_path)) {
        ReportOptionsMessage("Open ERROR", kCaption);
        return false;
    }
    if (!set()) {
        ReportOptionsMessage("Write ERROR", kCaption);
        return false;
    }
    if (!m_document->changed)
        return true; // the key already holds the value: leave the file alone
    if (!Write()) {
        ReportOptionsMessage("Save ERROR", kCaption);
        return false;
    }
    return true;
}

bool OptionsFile::SaveString(const char* section, const char* key, const char* value)
{
    return Save([&] { return section && key && value && SetString(section, key, value); });
}

bool OptionsFile::SaveInt(const char* section, const char* key, int32_t value)
{
    return Save([&] { return section && key && SetInt(section, key, value); });
}

bool OptionsFile::Load(const std::string& path)
{
    if (!m_document)
        return false;
    m_document->path = path;
    std::string text;
    if (!ReadFileBytes(path, text) || text.empty())
        return false;
    m_document->text = std::move(text);
    m_document->changed = false;
    return true;
}

bool OptionsFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!m_document)
        return false;
    // A line break or zero byte in the value would end its line early and
    // let the rest of it read as lines and keys of their own.
    if (HasLineBreakOrZero(value) || !IsWritableName(section, key))
        return false;

    std::string& text = m_document->text;
    const profile::ProfileLocation loc = profile::LocateProfileValue(text, section, key);
    if (loc.found) {
        const size_t length = loc.valueEnd - loc.valueBegin;
        m_document->changed = text.compare(loc.valueBegin, length, value) != 0;
        if (m_document->changed)
            text.replace(loc.valueBegin, length, value);
        return true;
    }

    const std::string_view eol = LineEndOf(text);
    std::string line;
    if (loc.sectionFound) {
        // A line of its own at the end of the section's content.
        if (loc.sectionEnd.needsLineEnd)
            line += eol;
        line.append(key).append("=").append(value).append(eol);
        text.insert(loc.sectionEnd.insertAt, line);
    } else {
        // Appending after an unclosed "[" would become part of its name.
        if (loc.endsInOpenHeader)
            return false;
        if (!text.empty() && !profile::IsLineEnd(text.back()))
            line += eol;
        line.append("[").append(section).append("]").append(eol);
        line.append(key).append("=").append(value).append(eol);
        text += line;
    }
    m_document->changed = true;
    return true;
}

bool OptionsFile::SetInt(std::string_view section, std::string_view key, int32_t value)
{
    if (!m_document)
        return false;
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", value);
    return SetString(section, key, std::string_view(digits, size_t(length)));
}

bool OptionsFile::Write()
{
    if (!m_document || m_document->path.empty())
        return false;

    // A symlinked file keeps its link: its target is what gets replaced.
    const QString name = QFile::decodeName(m_document->path.c_str());
    const QFileInfo info(name);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    // The file is edited, never created: if it went away since it was
    // read, or is not a file one may write, the save fails.
    if (target.isEmpty() || !QFileInfo(target).isFile())
        return false;
#ifndef _WIN32
    const QByteArray nativeTarget = QFile::encodeName(target);
    struct stat st {};
    if (::access(nativeTarget.constData(), W_OK) != 0 || ::stat(nativeTarget.constData(), &st) != 0)
        return false;
#endif

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
#ifndef _WIN32
    // The new file replaces the old one. QSaveFile gives it the old one's
    // mode; it also takes over its owner where this user may give it away,
    // so that an administrator's save does not take the file from its user.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        (void)!::fchown(file.handle(), st.st_uid, st.st_gid);
#endif
    const std::string& text = m_document->text;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    if (Hook() && !Hook()(m_document->path, text)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
