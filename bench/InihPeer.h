#pragma once

#include "OptionsStore.h"

#include <string>

// inih's handler, as the benchmarks run inih against the store: it keeps
// the known keys in a table (the first value of each), as the store does.
inline int KeepKnown(void* user, const char* section, const char* name, const char* value)
{
    auto& table = *static_cast<OptionsStore::Table*>(user);
    std::string key = section;
    key += '/';
    key += name;
    const auto it = table.find(key);
    if (it != table.end() && it->second.empty())
        it->second = value;
    return 1;
}
