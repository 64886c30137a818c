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
#include <tuple>
#include <utility>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Collects the first value of every key of the table in one scan of the
// text, and which of them the text holds (in the table's order).
class TableFill {
public:
    TableFill(OptionsStore::Table& table, OptionsStore::Present& present)
        : m_present(present), m_values(Found{this})
    {
        m_present.reset();
        m_slots.reserve(table.size());
        m_values.Reserve(table.size());
        for (auto& [fullKey, value] : table) {
            value.clear();
            m_slots.push_back(&value);
            m_values.Want(fullKey);
        }
    }
    TableFill(const TableFill&) = delete; // its values' finder points back at it
    TableFill& operator=(const TableFill&) = delete;

    bool Done() const { return m_values.Done(); }

    // The visitor that fills the table: over a whole text (profile::ScanAt)
    // or over a file's pieces (ScanInPieces).
    auto& Values() { return m_values; }

private:
    struct Found {
        TableFill* fill;
        void operator()(size_t index, std::string_view value) const
        {
            fill->m_slots[index]->assign(value);
            if (index < fill->m_present.size())
                fill->m_present.set(index);
        }
    };
    OptionsStore::Present& m_present;
    std::vector<std::string*> m_slots; // the table's values, in its order
    profile::FirstValues<Found> m_values;
};

// Fills table from the file open on fd, a piece at a time; false when a
// read fails or a section does not fit in memory (table is then partly filled).
bool FillFromFile(int fd, off_t size, OptionsStore::Table& table, OptionsStore::Present& present,
                  const StoreHooks& hooks)
{
    TableFill fill(table, present);
    if (fill.Done())
        return true;
    return ScanInPieces(fd, uint64_t(size), fill.Values(), nullptr, hooks);
}

// The known keys' names in the table's order, sorted when compiling.
constexpr auto kNamesInOrder = [] {
    std::array<std::string_view, kOptionKeys.size()> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = kOptionKeys[i].name;
    std::sort(names.begin(), names.end());
    return names;
}();

// Makes table hold every known key, each with an empty value: in order,
// each placed at the end without a search.
void MakeKnownKeysTable(OptionsStore::Table& table)
{
    table.clear();
    for (const std::string_view name : kNamesInOrder)
        table.emplace_hint(table.end(), std::piecewise_construct, std::forward_as_tuple(name), std::tuple<>());
}

} // namespace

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
    // makes its second one.
    if (m_next.size() != kOptionKeys.size())
        MakeKnownKeysTable(m_next);
    if (!FillFromFile(fd.Get(), st.st_size, m_next, m_nextPresent, hooks))
        return -1;
    m_table.swap(m_next);
    std::swap(m_present, m_nextPresent);
    return 0;
}

void OptionsStore::LoadText(std::string_view text, profile::ScanPath path)
{
    RegisterKnownKeys();
    TableFill fill(m_table, m_present);
    if (!fill.Done())
        profile::ScanAt(text, 0, fill.Values(), path);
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
