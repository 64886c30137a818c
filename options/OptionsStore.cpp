#include "OptionsStore.h"

#include "FileBytes.h"
#include "OptionKeys.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {


// Collects the first value of every wanted key in one scan of the text.
class TableFill {
public:
    TableFill(OptionsStore::Table& table, OptionsStore::Present& present, std::string_view text)
        : m_text(text), m_present(present)
    {
        m_present.reset();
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
            if (group == m_sections.size()) {
                m_sections.push_back(section);
                m_lengths |= profile::NameLengthBit(section.size());
            }
            m_wanted.push_back({int(group), full.substr(slash + 1), &value, m_wanted.size(), false});
        }
        m_remaining = m_wanted.size();
    }

    bool Done() const { return m_remaining == 0; }

    // Most headers of a long file are other software's: their length alone
    // tells most of them apart, and the scan passes over them.
    uint64_t NameLengths() const { return m_lengths; }

    int Section(std::string_view name) const
    {
        for (size_t group = 0; group < m_sections.size(); ++group) {
            const std::string_view wanted = m_sections[group];
            if (wanted.size() == name.size() && (wanted.empty() || wanted[0] == name[0]) && wanted == name)
                return int(group);
        }
        return -1;
    }

    bool Key(int group, std::string_view key, size_t begin, size_t end)
    {
        for (Wanted& w : m_wanted) {
            if (w.group == group && !w.found && w.key == key) {
                w.value->assign(m_text.substr(begin, end - begin));
                w.found = true;
                if (w.index < m_present.size())
                    m_present.set(w.index);
                return --m_remaining == 0;
            }
        }
        return false;
    }

    void End(int, const profile::SectionEnd&) {}

    // The text that the positions of the next Key calls are in.
    void SetText(std::string_view text) { m_text = text; }

private:
    struct Wanted {
        int group;
        std::string_view key;
        std::string* value;
        size_t index; // the key's place in the table, and in present
        bool found;
    };
    std::vector<std::string_view> m_sections;
    uint64_t m_lengths = 0; // of the wanted sections' names (NameLengthBit)
    std::vector<Wanted> m_wanted;
    size_t m_remaining = 0;
    std::string_view m_text;
    OptionsStore::Present& m_present;
};

// Fills table from the file open on fd, a piece at a time; false when a
// read fails or a section does not fit in memory (table is then partly filled).
bool FillFromFile(int fd, off_t size, OptionsStore::Table& table, OptionsStore::Present& present,
                  const StoreHooks& hooks)
{
    TableFill fill(table, present, {});
    if (fill.Done())
        return true;
    return ReadInPieces(fd, uint64_t(size), [&](std::string_view piece, uint64_t, bool last) {
        fill.SetText(piece);
        // A piece that ends inside a header's name is read again with more
        // after it; a scan again finds what it found.
        if (profile::ScanProfile(piece, fill).endsInOpenHeader && !last)
            return PieceUse::ReadOn;
        return fill.Done() ? PieceUse::Stop : PieceUse::Next;
    }, nullptr, hooks);
}

const OptionsStore::Table& KnownKeysTable()
{
    static const OptionsStore::Table table = [] {
        OptionsStore::Table known;
        for (const OptionKey& key : kOptionKeys)
            known.try_emplace(std::string(key.name));
        return known;
    }();
    return table;
}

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
    if (m_table.size() == kOptionKeys.size())
        return;
    for (const OptionKey& key : kOptionKeys)
        m_table.try_emplace(std::string(key.name));
}

int OptionsStore::Load(const std::string& path, const StoreHooks& hooks)
{
    if (path.empty())
        return -1;
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st);
    if (!fd.Valid())
        return -1;
    // The known keys are filled in a second table, then taken whole: a
    // failed load changes nothing. The two tables take turns; a new store
    // copies its second one, which copies the tree without comparing keys.
    if (m_next.size() != kOptionKeys.size())
        m_next = KnownKeysTable();
    if (!FillFromFile(fd.Get(), st.st_size, m_next, m_nextPresent, hooks))
        return -1;
    m_table.swap(m_next);
    std::swap(m_present, m_nextPresent);
    return 0;
}

void OptionsStore::LoadText(std::string_view text)
{
    RegisterKnownKeys();
    TableFill fill(m_table, m_present, text);
    if (!fill.Done())
        profile::ScanProfile(text, fill);
}

std::string OptionsStore::Get(const std::string& key) const
{
    const auto it = m_table.find(key);
    return it == m_table.end() ? std::string() : std::string(TrimSpaces(it->second));
}

std::optional<std::string> OptionsStore::Find(const std::string& key) const
{
    size_t index = 0;
    for (const auto& [name, value] : m_table) {
        if (name == key)
            return index < m_present.size() && m_present[index] ? std::optional(std::string(TrimSpaces(value)))
                                                                 : std::nullopt;
        ++index;
    }
    return std::nullopt;
}
