#pragma once

#include "TranslateNoop.h"

#include <array>
#include <optional>
#include <string_view>

// The keys of options.ini that the program knows, once: the options table
// holds exactly these, the pages save them, the command-line tool lists and
// checks them, and the lists of the manual page, the README and the
// module's documentation are written from them (scripts/key-list.py).

// The tab that shows a key; None for keys that are loaded but that no page shows.
enum class OptionPage { General, Ethernet1, Ethernet2, Others, None };

// What kind of value a field normally holds. Hints only: whatever the
// operator types is saved as typed, since the file's other readers may
// accept forms this check does not know.
enum class FieldKind {
    Ipv4Address,   // four numbers 0-255 in dotted decimal
    SubnetMask,    // an IPv4 address whose one bits come first
    Port,          // 1-65535
    ServerAddress, // an IPv4 address or a host name (RFC 1123)
};

// How its page shows and saves a key: a text field (loaded, edited, saved
// when changed), the level list, an interface's managed flag or its
// addressing mode; None: no page shows it.
enum class OptionControl { None, Edit, List, Managed, NetworkType };

struct OptionKey {
    std::string_view name; // "section/key"
    OptionPage page;
    bool secret = false; // a credential: kept out of diffs and logs
    OptionControl control = OptionControl::None;
    int field = 0; // the control's id in its page's template; 0: none of its own
    std::optional<FieldKind> hint = std::nullopt; // for a text field: the kind its hint mark checks
    const char* failure = nullptr; // the page's message when its write fails (context "SettingsBlocks")
    int pauseBefore = 0;           // milliseconds before its write
    // What the sheet calls it when its write failed: "Ethernet_2: the subnet
    // mask was not saved." (context "VProperties"); none: the name itself.
    const char* what = nullptr;

    constexpr std::string_view Section() const { return name.substr(0, name.find('/')); }
    constexpr std::string_view Key() const { return name.substr(name.find('/') + 1); }
};

// In the order in which the table registers them; a page saves its keys in
// this order. One row a line: scripts read it (cockpit/make-page-data.py,
// scripts/key-list.py).
inline constexpr auto kOptionKeys = std::to_array<OptionKey>({
    {"server/uuid", OptionPage::General, false, OptionControl::Edit, 1005, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the series")},
    {"server/token", OptionPage::General, true, OptionControl::Edit, 1006, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the token")},
    {"server/address", OptionPage::General, false, OptionControl::Edit, 1003, FieldKind::ServerAddress, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the server's IP address or domain name")},
    {"server/port", OptionPage::General, false, OptionControl::Edit, 1004, FieldKind::Port, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the port")},
    {"network/managed_nic0", OptionPage::Ethernet1, false, OptionControl::Managed, 1002, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the choice \"Enable following configuration\"")},
    {"network/managed_nic1", OptionPage::Ethernet2, false, OptionControl::Managed, 1002, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the choice \"Enable following configuration\"")},
    {"network/nic0_network_type", OptionPage::Ethernet1, false, OptionControl::NetworkType, 0, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the choice between DHCP and a static address")},
    {"network/nic0_ip_address", OptionPage::Ethernet1, false, OptionControl::Edit, 1003, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_IP_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the IP address")},
    {"network/nic0_netmask", OptionPage::Ethernet1, false, OptionControl::Edit, 1004, FieldKind::SubnetMask, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_MASK_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the subnet mask")},
    {"network/nic0_gateway", OptionPage::Ethernet1, false, OptionControl::Edit, 1005, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_GATEWAY_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the default gateway")},
    {"network/nic0_dns", OptionPage::Ethernet1, false, OptionControl::Edit, 1006, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_DNS_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the DNS server")},
    {"network/nic1_network_type", OptionPage::Ethernet2, false, OptionControl::NetworkType, 0, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the choice between DHCP and a static address")},
    {"network/nic1_ip_address", OptionPage::Ethernet2, false, OptionControl::Edit, 1003, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_IP_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the IP address")},
    {"network/nic1_netmask", OptionPage::Ethernet2, false, OptionControl::Edit, 1004, FieldKind::SubnetMask, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_MASK_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the subnet mask")},
    {"network/nic1_gateway", OptionPage::Ethernet2, false, OptionControl::Edit, 1005, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_GATEWAY_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the default gateway")},
    {"network/nic1_dns", OptionPage::Ethernet2, false, OptionControl::Edit, 1006, FieldKind::Ipv4Address, QT_TRANSLATE_NOOP("SettingsBlocks", "更改N_NETWORK_DNS_0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the DNS server")},
    {"start_up/program0", OptionPage::Others, false, OptionControl::Edit, 1003, std::nullopt, QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM0错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the start-up program Program0")},
    {"start_up/program1", OptionPage::Others, false, OptionControl::Edit, 1004, std::nullopt, QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM1错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the start-up program Program1")},
    {"start_up/program2", OptionPage::Others, false, OptionControl::Edit, 1005, std::nullopt, QT_TRANSLATE_NOOP("SettingsBlocks", "更改START_UP_PROGRAM2错误"), 1, QT_TRANSLATE_NOOP("VProperties", "the start-up program Program2")},
    {"db_limite/num", OptionPage::None},
    {"zlib/enable", OptionPage::None},
    {"log_level/level", OptionPage::Others, false, OptionControl::List, 1015, std::nullopt, nullptr, 0, QT_TRANSLATE_NOOP("VProperties", "the log level")},
});

// The number of network interfaces, each a tab of its own.
inline constexpr int kInterfaceCount = 2;

// The page of network interface nic (0 or 1).
constexpr OptionPage NicPage(int nic)
{
    return nic == 0 ? OptionPage::Ethernet1 : OptionPage::Ethernet2;
}

// The page's key shown by that kind of control, or nullptr.
constexpr const OptionKey* PageKey(OptionPage page, OptionControl control)
{
    for (const OptionKey& key : kOptionKeys)
        if (key.page == page && key.control == control)
            return &key;
    return nullptr;
}

// The known key of that name, or nullptr.
constexpr const OptionKey* FindOptionKey(std::string_view name)
{
    for (const OptionKey& key : kOptionKeys)
        if (key.name == name)
            return &key;
    return nullptr;
}

// The id of the control that shows the key in its page's template, for the
// pages' own names of their controls; a name that is no key with a control
// of its own does not compile.
// (No pointer to a row is compared with null here: under the sanitizers
// GCC cannot evaluate that at compile time.)
consteval int FieldOf(std::string_view name)
{
    for (const OptionKey& key : kOptionKeys)
        if (key.name == name && key.field != 0)
            return key.field;
    throw "not a key with a control of its own";
}

// What a secret key's value is shown as wherever it is not shown in clear:
// the tool's list and diffs, the modules' results. It is never a value that
// may be saved as a secret (RefusalOfSetting), so that settings copied from
// what was shown cannot write it back as the credential.
inline constexpr std::string_view kSecretMask = "********";

// A value without its leading and trailing spaces (0x20 only), as the
// program shows and compares values.
constexpr std::string_view TrimSpaces(std::string_view value)
{
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}
