#include "ProfileReader.h"

#include "FileBytes.h"
#include "ProfileGrammar.h"

#include <utility>

int ReadProfileString(std::string_view section, std::string_view key, std::string& value,
                      std::string_view defaultValue, const std::string& path)
{
    std::string text;
    if (ReadFileBytes(path, text)) {
        const profile::KeyLocation loc = profile::LocateKey(text, section, key);
        if (loc.found) {
            value = loc.value;
            return 1;
        }
    }
    value.assign(defaultValue);
    return 0;
}

ProfileReader::ProfileReader(std::string path) : m_path(std::move(path)) {}

void ProfileReader::SetSection(std::string section)
{
    m_section = std::move(section);
}

std::string ProfileReader::ReadString(std::string_view key, std::string_view defaultValue) const
{
    std::string value;
    ReadProfileString(m_section, key, value, defaultValue, m_path);
    return value;
}
