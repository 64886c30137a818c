#pragma once

#include <string>
#include <string_view>

// Looks up one key of a section in the file at path. Returns 1 and the value
// when the key is found, 0 and the default when the file does not open or
// has no such key. The whole file is read on every call; nothing is kept.
int ReadProfileString(std::string_view section, std::string_view key, std::string& value,
                      std::string_view defaultValue, const std::string& path);

// Reads keys of one file section by section, a lookup (and a read of the
// file) per key. The program does not use it: the options table fills all
// its keys from one read (OptionsStore::Load). This is the plain per-key
// form that the table's results are checked against (StoreTest.cpp).
class ProfileReader {
public:
    explicit ProfileReader(std::string path);
    virtual ~ProfileReader() = default;

    void SetSection(std::string section);

    // The key's value in the current section, or the default when the file
    // or the key is missing.
    std::string ReadString(std::string_view key, std::string_view defaultValue) const;

private:
    std::string m_path;
    std::string m_section;
};
