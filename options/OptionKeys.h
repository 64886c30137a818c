#pragma once

#include <array>
#include <string_view>

// The keys of options.ini that the program knows, once: the options table
// holds exactly these, the pages save them, the command-line tool lists and
// checks them, and the manual page and the module's documentation name them
// (a test holds them to this list).

// The tab that shows a key; None for keys that are loaded but that no page shows.
enum class OptionPage { General, Ethernet1, Ethernet2, Others, None };

struct OptionKey {
    std::string_view name; // "section/key"
    OptionPage page;
    bool secret = false; // a credential: kept out of diffs and logs

    std::string_view Section() const { return name.substr(0, name.find('/')); }
    std::string_view Key() const { return name.substr(name.find('/') + 1); }
};

// In the order in which the table registers them.
inline constexpr auto kOptionKeys = std::to_array<OptionKey>({
    {"server/uuid", OptionPage::General},
    {"server/token", OptionPage::General, true},
    {"server/address", OptionPage::General},
    {"server/port", OptionPage::General},
    {"network/managed_nic0", OptionPage::Ethernet1},
    {"network/managed_nic1", OptionPage::Ethernet2},
    {"network/nic0_network_type", OptionPage::Ethernet1},
    {"network/nic0_ip_address", OptionPage::Ethernet1},
    {"network/nic0_netmask", OptionPage::Ethernet1},
    {"network/nic0_gateway", OptionPage::Ethernet1},
    {"network/nic0_dns", OptionPage::Ethernet1},
    {"network/nic1_network_type", OptionPage::Ethernet2},
    {"network/nic1_ip_address", OptionPage::Ethernet2},
    {"network/nic1_netmask", OptionPage::Ethernet2},
    {"network/nic1_gateway", OptionPage::Ethernet2},
    {"network/nic1_dns", OptionPage::Ethernet2},
    {"start_up/program0", OptionPage::Others},
    {"start_up/program1", OptionPage::Others},
    {"start_up/program2", OptionPage::Others},
    {"db_limite/num", OptionPage::None},
    {"zlib/enable", OptionPage::None},
    {"log_level/level", OptionPage::Others},
});

// The known key of that name, or nullptr.
constexpr const OptionKey* FindOptionKey(std::string_view name)
{
    for (const OptionKey& key : kOptionKeys)
        if (key.name == name)
            return &key;
    return nullptr;
}

// A value without its leading and trailing spaces (0x20 only), as the
// program shows and compares values.
constexpr std::string_view TrimSpaces(std::string_view value)
{
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}
