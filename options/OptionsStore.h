#pragma once

#include "OptionKeys.h"
#include "StoreHooks.h"

#include <bitset>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The in-memory copy of the settings the editor knows: exactly the known
// keys ("section/key"), each with its value in options.ini at the last
// successful Load, or empty. Read-only for the pages; saves go straight to
// the file through OptionsFile and do not refresh the table.
class OptionsStore {
public:
    using Table = std::map<std::string, std::string>;
    // One bit a key of the table, in its order: whether the file holds it.
    using Present = std::bitset<kOptionKeys.size()>;

    // Fills the table from one read of the file. 0 on success; -1 when the
    // path is empty or the file cannot be read, and the table stays as it was.
    // hooks: the reader's piece size, memory figure and header search in
    // place of its own (StoreHooks.h); the programs give none.
    int Load(const std::string& path, const StoreHooks& hooks = {});

    // Fills the table from the bytes of an options file, its headers found
    // by the search path takes (HeaderScan.h; the programs take the fastest).
    void LoadText(std::string_view text, profile::ScanPath path = profile::ScanPath::Fastest);

    // The key's value without leading and trailing spaces (0x20 only), or
    // empty when the key is not in the table. Changes nothing.
    std::string Get(const std::string& key) const;

    // The same, but nothing when the key is not in the file (or not a
    // known key): an absent key and an empty one differ.
    std::optional<std::string> Find(const std::string& key) const;

    // Enters every known key (OptionKeys.h) that is not in the table yet, with an empty value.
    void RegisterKnownKeys();

    const Table& Entries() const { return m_table; }

private:
    Table m_table;
    Present m_present; // which keys of the table, in its order, the file holds
    Table m_next;      // what a load fills before it replaces the table
    Present m_nextPresent;
};
