#pragma once

#include "FileBytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The file as one save sees it: where it is, its bytes as read, which file
// they came from, and the one edit a save makes to them. The edit is kept
// apart from the text, so that a save writes the unchanged bytes before and
// after it straight from the text as read and holds no second copy.
class OptionsDocument {
public:
    struct Edit {
        size_t at = 0;     // where in the text
        size_t length = 0; // how many bytes it replaces
        std::string with;
    };

    std::string path;
    std::string text;
    bool changed = false;  // an edit is pending that changes the text
    Edit edit;
    std::string realPath;  // the file that a write replaces (links followed)
    FileIdentity identity; // of the file as read

    // The text with the pending edit made.
    std::string EditedText() const;
};

// Writes settings into options.ini one key at a time: each save reads the
// whole file, edits the key's line in place (or adds the key, or its
// section) and atomically replaces the file. Every other byte is kept.
class OptionsFile {
public:
    // Works on the options file beside the executable.
    OptionsFile();
    // Works on the file at path.
    explicit OptionsFile(std::string path);

    OptionsFile(const OptionsFile&) = delete;
    OptionsFile& operator=(const OptionsFile&) = delete;

    // True when the key holds value in the file afterwards, on the disk. On
    // failure the operator is told ("Open ERROR", "Write ERROR" or "Save
    // ERROR", caption "ERROR") and the file is left as it was. Saves of this
    // program run one at a time (a lock on the file's folder); a change that
    // another program makes meanwhile is read again and kept.
    bool SaveString(const char* section, const char* key, const char* value);
    bool SaveInt(const char* section, const char* key, int32_t value);

    // The steps of a save. Write alone takes no lock, but still refuses to
    // replace a file that changed since Load.
    bool Load(const std::string& path);
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    bool SetInt(std::string_view section, std::string_view key, int32_t value);
    bool Write();

    OptionsDocument* Document() { return &m_document; }

    // Why the last step failed ("Permission denied", "No space left on
    // device", ...), as a save reports it beside the file's path.
    const std::string& Reason() const { return m_reason; }

    // Called with the file's path and new text after the text is written
    // and synced and before it replaces the file; false abandons the replace.
    // Lets tests watch every rewrite and fail a save at its last moment.
    using CommitHook = std::function<bool(const std::string& path, const std::string& text)>;
    static CommitHook SetCommitHook(CommitHook hook);

private:
    enum class WriteResult { Done, Failed, ChangedMeanwhile };

    bool Save(const std::function<bool()>& set);
    bool Read(const std::string& realPath);
    WriteResult Replace();
    bool Fail(std::string reason);
    WriteResult FailWith(std::string reason);
    WriteResult FailWithErrno();
    void Report(std::string_view text) const;

    std::string m_path;
    OptionsDocument m_document;
    std::string m_reason;
};
