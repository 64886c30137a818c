#pragma once

// A plain, byte-at-a-time lookup written straight from the file grammar,
// with exact names and zero bytes as ordinary bytes. Slow on purpose: the
// fuzzers hold the real scanner to it.

#include <optional>
#include <string>
#include <string_view>

namespace reference {

inline bool LineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool White(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline std::optional<std::string> Lookup(std::string_view t, std::string_view section, std::string_view key)
{
    const size_t n = t.size();
    size_t i = 0;
    while (i < n) {
        const bool afterMark = i == 3 && t.substr(0, 3) == "\xEF\xBB\xBF";
        if (!(t[i] == '[' && (i == 0 || LineEnd(t[i - 1]) || afterMark))) {
            ++i;
            continue;
        }
        const size_t nameBegin = i + 1;
        i = nameBegin;
        while (i < n && t[i] != ']')
            ++i;
        if (t.substr(nameBegin, i - nameBegin) != section || i == n)
            continue;
        ++i;
        while (i < n && White(t[i]))
            ++i;
        for (;;) {
            if (i >= n)
                return std::nullopt;
            if (LineEnd(t[i - 1]) && t[i] == '[')
                break;
            size_t stop = i;
            while (stop < n && !LineEnd(t[stop]))
                ++stop;
            if (stop > i && t[i] != ';' && t[i] != '=') {
                size_t eq = i + 1;
                while (eq < stop && t[eq] != '=')
                    ++eq;
                if (eq < stop && t.substr(i, eq - i) == key)
                    return std::string(t.substr(eq + 1, stop - eq - 1));
            }
            i = stop + 1;
        }
    }
    return std::nullopt;
}

} // namespace reference
