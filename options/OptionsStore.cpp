#include "OptionsStore.h"

#include "FileBytes.h"
#include "ProfileGrammar.h"

#include <array>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<const char*, 22> kKnownKeys = {
    "server/uuid",
    "server/token",
    "server/address",
    "server/port",
    "network/managed_nic0",
    "network/managed_nic1",
    "network/nic0_network_type",
    "network/nic0_ip_address",
    "network/nic0_netmask",
    "network/nic0_gateway",
    "network/nic0_dns",
    "network/nic1_network_type",
    "network/nic1_ip_address",
    "network/nic1_netmask",
    "network/nic1_gateway",
    "network/nic1_dns",
    "start_up/program0",
    "start_up/program1",
    "start_up/program2",
    "db_limite/num",
    "zlib/enable",
    "log_level/level",
};

// Collects the first value of every wanted key in one scan of the text.
class TableFill {
public:
    TableFill(OptionsStore::Table& table, std::string_view text) : m_text(text)
    {
        m_sections.reserve(table.size());
        m_wanted.reserve(table.size());
        for (auto& [fullKey, value] : table) {
            const size_t slash = fullKey.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string_view full(fullKey);
            const std::string_view section = full.substr(0, slash);
            value.clear();
            size_t group = 0;
            while (group < m_sections.size() && m_sections[group] != section)
                ++group;
            if (group == m_sections.size())
                m_sections.push_back(section);
            m_wanted.push_back({int(group), full.substr(slash + 1), &value, false});
        }
        m_remaining = m_wanted.size();
    }

    bool Done() const { return m_remaining == 0; }

    int Section(std::string_view name) const
    {
        for (size_t group = 0; group < m_sections.size(); ++group)
            if (m_sections[group] == name)
                return int(group);
        return -1;
    }

    bool Key(int group, std::string_view key, size_t begin, size_t end)
    {
        for (Wanted& w : m_wanted) {
            if (w.group == group && !w.found && w.key == key) {
                w.value->assign(m_text.substr(begin, end - begin));
                w.found = true;
                return --m_remaining == 0;
            }
        }
        return false;
    }

    void End(int, const profile::SectionEnd&) {}

private:
    struct Wanted {
        int group;
        std::string_view key;
        std::string* value;
        bool found;
    };
    std::vector<std::string_view> m_sections;
    std::vector<Wanted> m_wanted;
    size_t m_remaining = 0;
    std::string_view m_text;
};

} // namespace

OptionsStore* const g_optionsStore = OptionsStore::Instance();

OptionsStore* OptionsStore::Instance()
{
    static OptionsStore* instance = new OptionsStore;
    return instance;
}

void OptionsStore::RegisterKnownKeys()
{
    // The table holds known keys only: with as many as there are, it has all.
    if (m_table.size() == kKnownKeys.size())
        return;
    for (const char* key : kKnownKeys)
        m_table.try_emplace(key);
}

int OptionsStore::Load(const std::string& path)
{
    if (path.empty())
        return -1;
    std::string text;
    if (!ReadFileBytes(path, text))
        return -1;

    LoadText(text);
    return 0;
}

void OptionsStore::LoadText(std::string_view text)
{
    RegisterKnownKeys();
    TableFill fill(m_table, text);
    if (!fill.Done())
        profile::ScanProfile(text, fill);
}

std::string OptionsStore::Get(const std::string& key)
{
    const auto it = m_table.find(key);
    if (it == m_table.end())
        return {};
    std::string& value = it->second;
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        value.clear();
    } else {
        value.erase(value.find_last_not_of(' ') + 1);
        value.erase(0, first);
    }
    return value;
}
