#include "OptionsStore.h"

#include "FileBytes.h"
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

constexpr std::array<const char*, 22> kKnownKeys = {
    "server/uuid",
    "server/token",
    "server/address",
    "server/port",
    "network/managed_nic0",
    "network/managed_nic1",
    "network/nic0_network_type",
    "network/nic0_ip_address",
    "network/nic0_netmask",
    "network/nic0_gateway",
    "network/nic0_dns",
    "network/nic1_network_type",
    "network/nic1_ip_address",
    "network/nic1_netmask",
    "network/nic1_gateway",
    "network/nic1_dns",
    "start_up/program0",
    "start_up/program1",
    "start_up/program2",
    "db_limite/num",
    "zlib/enable",
    "log_level/level",
};

// Collects the first value of every wanted key in one scan of the text.
class TableFill {
public:
    TableFill(OptionsStore::Table& table, std::string_view text) : m_text(text)
    {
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
            m_wanted.push_back({int(group), full.substr(slash + 1), &value, false});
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
        bool found;
    };
    std::vector<std::string_view> m_sections;
    std::vector<Wanted> m_wanted;
    size_t m_remaining = 0;
    std::string_view m_text;
};

// The reader's buffer, reused by every load of the thread: a file is read
// through it a piece at a time and never held whole. A piece ends where a
// section begins, so each is read as the whole text would be; a section
// larger than the buffer makes it grow.
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kSmallest = 4096;

size_t& PieceSize()
{
    static size_t size = kPiece;
    return size;
}

class ReadBuffer {
public:
    char* Data() { return m_data.get(); }
    size_t Capacity() const { return m_capacity; }

    // Room for capacity bytes, the first keep of those held kept. New bytes
    // are not zeroed: they are read over.
    bool Grow(size_t capacity, size_t keep)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity > PieceSize() && capacity > MemoryForReading())
            return false;
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
        if (!bigger)
            return false;
        if (keep > 0)
            std::memcpy(bigger.get(), m_data.get(), keep);
        m_data = std::move(bigger);
        m_capacity = capacity;
        return true;
    }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
};

thread_local ReadBuffer t_buffer;
thread_local size_t t_bufferPiece = 0;

// Fills table from the file open on fd, a piece at a time; false when a
// read fails or a section does not fit in memory (table is then partly filled).
bool FillFromFile(int fd, off_t size, OptionsStore::Table& table)
{
    TableFill fill(table, {});
    if (fill.Done())
        return true;
    ReadBuffer& buffer = t_buffer;
    if (t_bufferPiece != PieceSize()) { // another piece size (tests): a buffer of its own
        buffer = ReadBuffer();
        t_bufferPiece = PieceSize();
    }
    const size_t piece = PieceSize();
    const size_t first = std::min(std::max(size_t(size) + 1, std::min(kSmallest, piece)), piece);
    if (!buffer.Grow(first, 0))
        return false;
    size_t have = 0;
    uint64_t total = 0; // the file is read to the size it had when opened
    for (bool end = false; !end && !fill.Done();) {
        if (have == buffer.Capacity() && !buffer.Grow(2 * buffer.Capacity(), have))
            return false;
        const ssize_t got = ::read(fd, buffer.Data() + have, buffer.Capacity() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        have += size_t(got);
        total += uint64_t(got);
        end = got == 0 || total >= uint64_t(size);
        const std::string_view data(buffer.Data(), have);
        // The last section may go on in the bytes not read yet.
        const size_t cut = end ? have : profile::detail::LastHeaderAfter(data, 0);
        if (cut == std::string_view::npos)
            continue;
        const std::string_view part = data.substr(0, cut);
        fill.SetText(part);
        if (profile::ScanProfile(part, fill).endsInOpenHeader && !end)
            continue; // that "[" was inside a header's name: read on (a scan again finds what it found)
        std::memmove(buffer.Data(), buffer.Data() + cut, have - cut);
        have -= cut;
    }
    return true;
}

} // namespace

size_t SetReadPieceSize(size_t size)
{
    return std::exchange(PieceSize(), size == 0 ? kPiece : size);
}

OptionsStore* const g_optionsStore = OptionsStore::Instance();

OptionsStore* OptionsStore::Instance()
{
    static OptionsStore* instance = new OptionsStore;
    return instance;
}

void OptionsStore::RegisterKnownKeys()
{
    // The table holds known keys only: with as many as there are, it has all.
    if (m_table.size() == kKnownKeys.size())
        return;
    for (const char* key : kKnownKeys)
        m_table.try_emplace(key);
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
    if (m_next.size() != kKnownKeys.size())
        for (const char* key : kKnownKeys)
            m_next.try_emplace(key);
    if (!FillFromFile(fd.Get(), st.st_size, m_next))
        return -1;
    m_table.swap(m_next);
    return 0;
}

void OptionsStore::LoadText(std::string_view text)
{
    RegisterKnownKeys();
    TableFill fill(m_table, text);
    if (!fill.Done())
        profile::ScanProfile(text, fill);
}

std::string OptionsStore::Get(const std::string& key)
{
    const auto it = m_table.find(key);
    if (it == m_table.end())
        return {};
    std::string& value = it->second;
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        value.clear();
    } else {
        value.erase(value.find_last_not_of(' ') + 1);
        value.erase(0, first);
    }
    return value;
}
