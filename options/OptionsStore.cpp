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
    TableFill(OptionsStore::Table& table, std::set<std::string>& present, std::string_view text)
        : m_text(text), m_present(present)
    {
        m_present.clear();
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
            m_wanted.push_back({int(group), full.substr(slash + 1), &fullKey, &value, false});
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
                m_present.insert(*w.name);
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
        const std::string* name;
        std::string* value;
        bool found;
    };
    std::vector<std::string_view> m_sections;
    std::vector<Wanted> m_wanted;
    size_t m_remaining = 0;
    std::string_view m_text;
    std::set<std::string>& m_present;
};

// Fills table from the file open on fd, a piece at a time; false when a
// read fails or a section does not fit in memory (table is then partly filled).
bool FillFromFile(int fd, off_t size, OptionsStore::Table& table, std::set<std::string>& present)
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
    });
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

int OptionsStore::Load(const std::string& path)
{
    if (path.empty())
        return -1;
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st);
    if (!fd.Valid())
        return -1;
    // The known keys are filled in a second table, then taken whole: a
    // failed load changes nothing. The two tables take turns.
    if (m_next.size() != kOptionKeys.size())
        for (const OptionKey& key : kOptionKeys)
            m_next.try_emplace(std::string(key.name));
    if (!FillFromFile(fd.Get(), st.st_size, m_next, m_nextPresent))
        return -1;
    m_table.swap(m_next);
    m_present.swap(m_nextPresent);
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
    if (!m_present.count(key))
        return std::nullopt;
    return Get(key);
}
