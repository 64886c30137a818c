#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The file as one save sees it: where it is and all its bytes.
class OptionsDocument {
public:
    std::string path;
    std::string text;
    bool changed = false; // the last edit changed the text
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
    ~OptionsFile();

    OptionsFile(const OptionsFile&) = delete;
    OptionsFile& operator=(const OptionsFile&) = delete;

    // True when the key holds value in the file afterwards. On failure the
    // operator is told ("Open ERROR", "Write ERROR" or "Save ERROR", caption
    // "ERROR") and the file is left as it was.
    bool SaveString(const char* section, const char* key, const char* value);
    bool SaveInt(const char* section, const char* key, int32_t value);

    // The steps of a save.
    bool Load(const std::string& path);
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    bool SetInt(std::string_view section, std::string_view key, int32_t value);
    bool Write();

    OptionsDocument* Document() { return m_document.get(); }

    // Called with the file's path and new text after the text is written
    // and before it replaces the file; false abandons the replace. Lets tests
    // watch every rewrite and fail a save at its last moment.
    using CommitHook = std::function<bool(const std::string& path, const std::string& text)>;
    static CommitHook SetCommitHook(CommitHook hook);

private:
    bool Save(const std::function<bool()>& set);

    std::string m_path;
    std::unique_ptr<OptionsDocument> m_document;
};
