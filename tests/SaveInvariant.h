#pragma once

// What every save must keep: the saved key reads back as saved, every other
// key reads as before, and the file's bytes differ only by the key's value
// or by the one line (and header) added for it.

#include "FileBytes.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "ProfileGrammar.h"

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace save_invariant {

using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

// The value a lookup gives for every (section, key) that the text holds.
inline KeyValues AllValues(std::string_view text)
{
    struct Visitor {
        std::string_view text;
        KeyValues values;
        std::string section;
        int Section(std::string_view name)
        {
            section.assign(name);
            return 0;
        }
        bool Key(int, std::string_view key, size_t begin, size_t end)
        {
            values.try_emplace({section, std::string(key)}, text.substr(begin, end - begin));
            return false;
        }
        void End(int, const profile::SectionEnd&) {}
    } visitor{text, {}, {}};
    profile::ScanProfile(text, visitor);
    return visitor.values;
}

inline bool IsOneInsertion(const std::string& before, const std::string& after, const std::string& inserted)
{
    if (after.size() != before.size() + inserted.size())
        return false;
    for (size_t pos = after.find(inserted); pos != std::string::npos; pos = after.find(inserted, pos + 1)) {
        if (after.compare(0, pos, before, 0, pos) == 0 &&
            after.compare(pos + inserted.size(), std::string::npos, before, pos) == 0)
            return true;
    }
    return false;
}

// Empty when the save from before to after kept the rules, else what broke.
inline std::string Check(const std::string& before, const std::string& after, const std::string& section,
                         const std::string& key, const std::string& value)
{
    const profile::KeyLocation now = profile::LocateKey(after, section, key);
    if (!now.found || now.value != value)
        return "the saved key does not read back";

    KeyValues expected = AllValues(before);
    expected[{section, key}] = value;
    if (AllValues(after) != expected)
        return "another key's value changed";

    const profile::KeyLocation was = profile::LocateKey(before, section, key);
    if (was.found) {
        std::string edited = before;
        edited.replace(size_t(was.valueBegin), size_t(was.valueEnd - was.valueBegin), value);
        return edited == after ? "" : "bytes outside the value changed";
    }
    const std::string line = key + "=" + value;
    for (const char* eol : {"\r\n", "\n"}) {
        const std::string header = "[" + section + "]" + eol;
        for (const std::string& inserted : {line + eol, eol + line + eol, header + line + eol,
                                            eol + header + line + eol}) {
            if (IsOneInsertion(before, after, inserted))
                return "";
        }
    }
    return "the insertion is not one line of its own";
}

// The one save of a valid value that may be refused: a new section for a
// text that ends inside an unclosed header, where it would not read back.
inline bool MayRefuse(std::string_view before, const std::string& section, const std::string& key)
{
    const profile::KeyLocation loc = profile::LocateKey(before, section, key);
    return loc.endsInOpenHeader && !loc.sectionFound;
}

// One save into the file at path, through the writer, held to the rules
// above. Empty when they held, else what broke and the texts. saved says
// whether the save went through; only a refusal that MayRefuse allows, with
// the file untouched, may keep it from doing so.
inline std::string SaveAndCheck(const std::string& path, const std::string& section, const std::string& key,
                                const std::string& value, bool& saved)
{
    std::string before, after;
    ReadFileBytes(path, before);
    saved = OptionsFile(path).SaveString(section.c_str(), key.c_str(), value.c_str());
    ReadFileBytes(path, after);
    std::string problem;
    if (!saved)
        problem = MayRefuse(before, section, key) && after == before ? "" : "refused without cause";
    else
        problem = Check(before, after, section, key, value);
    if (problem.empty())
        return problem;
    auto quoted = [](const std::string& s) {
        std::string q;
        for (const char c : s)
            q += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : c == '\0' ? std::string("\\0") : std::string(1, c);
        return q;
    };
    return problem + ": " + section + "/" + key + "=" + quoted(value) + "\nbefore " + quoted(before) + "\nafter  " +
           quoted(after);
}

// The known keys as (section, key) pairs, in the table's order.
inline std::vector<std::pair<std::string, std::string>> KnownSectionKeys()
{
    OptionsStore store;
    store.RegisterKnownKeys();
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& entry : store.Entries()) {
        const size_t slash = entry.first.find('/');
        keys.emplace_back(entry.first.substr(0, slash), entry.first.substr(slash + 1));
    }
    return keys;
}

// Random options files that mix every shape the grammar knows.
class FileMaker {
public:
    explicit FileMaker(uint32_t seed) : m_rng(seed) {}

    std::string File()
    {
        const char* const eols[] = {"\r\n", "\n", "\r"};
        const bool mixed = Chance(10);
        const char* eol = eols[Pick(3)];
        std::string text;
        const int lines = int(Pick(40));
        for (int i = 0; i < lines; ++i) {
            text += Line();
            text += mixed ? eols[Pick(3)] : eol;
        }
        if (Chance(20) && !text.empty())
            text.pop_back();
        return text;
    }

    std::string Line()
    {
        static const char* const sections[] = {"server", "network", "start_up", "db_limite", "zlib",
                                               "log_level", "net", "servers", "", "other"};
        static const char* const keys[] = {"uuid", "token", "address", "port", "managed_nic0", "nic0_ip_address",
                                           "nic0", "nic1_dns", "program0", "program", "num", "enable", "level",
                                           "ip_address", "x"};
        switch (Pick(12)) {
        case 0: return "; " + Value();
        case 1: return "";
        case 2: return std::string(Pick(3), ' ');
        case 3:
        case 4: return std::string(Chance(10) ? "  " : "") + "[" + sections[Pick(10)] + "]" +
                       (Chance(15) ? std::string(keys[Pick(15)]) + "=" + Value() : "");
        default: return std::string(Chance(10) ? " " : "") + keys[Pick(15)] + (Chance(10) ? " = " : "=") + Value();
        }
    }

    // A value as files hold them: now and then with a zero byte.
    std::string Value()
    {
        std::string v = SavableValue();
        if (Chance(3))
            v.insert(Pick(v.size() + 1), 1, '\0');
        return v;
    }

    // A value a save accepts.
    std::string SavableValue()
    {
        static const char alphabet[] = "abc019 .=;[]\\\t\"";
        std::string v;
        const size_t length = Pick(12);
        for (size_t i = 0; i < length; ++i)
            v += alphabet[Pick(sizeof alphabet - 1)];
        return v;
    }

    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }
    bool Chance(int percent) { return Pick(100) < size_t(percent); }

private:
    std::mt19937 m_rng;
};

} // namespace save_invariant
