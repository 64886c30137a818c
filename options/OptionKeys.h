#pragma once

#include <array>
#include <string_view>

// The keys of options.ini that the program knows, once: the options table
// holds exactly these, the pages save them, the command-line tool lists and
// checks them. They are the rows of options/keys.json, from which the build
// makes the rows below (OptionTabs.h and OptionKeyRows.h in the build
// tree), the sheet's table of its controls (pages/KeyControls.h), the
// Cockpit page's data and the manual page's list; scripts/key-list.py
// --write brings the README's and the module's lists and counts along.

// OptionTabs.h: OptionPage, the tab that shows a key (None for keys that
// are loaded but that no page shows); kInterfacePages, the tab of each
// network interface by its index; kMaxRequestBytes, the most a save through
// the settings service may carry (sections, keys and values together).
#include "OptionTabs.h"

// The number of network interfaces, each with its tab, block and page.
inline constexpr int kInterfaceCount = int(kInterfacePages.size());

struct OptionKey {
    std::string_view name; // "section/key"
    OptionPage page;
    bool secret = false; // a credential: kept out of diffs and logs

    constexpr std::string_view Section() const { return name.substr(0, name.find('/')); }
    constexpr std::string_view Key() const { return name.substr(name.find('/') + 1); }
};

// In the order in which the table registers them; a page saves its keys in
// this order.
inline constexpr auto kOptionKeys = std::to_array<OptionKey>({
#include "OptionKeyRows.h"
});

// The tab of network interface nic, 0 .. kInterfaceCount - 1; no tab for
// any other (std::out_of_range, or no constant where one is needed).
constexpr OptionPage NicPage(int nic)
{
    return kInterfacePages.at(size_t(nic));
}

// The interface whose tab that is, or -1: none.
constexpr int InterfaceOf(OptionPage page)
{
    for (int nic = 0; nic < kInterfaceCount; ++nic)
        if (NicPage(nic) == page)
            return nic;
    return -1;
}

// The known key of that name, or nullptr.
constexpr const OptionKey* FindOptionKey(std::string_view name)
{
    for (const OptionKey& key : kOptionKeys)
        if (key.name == name)
            return &key;
    return nullptr;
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
