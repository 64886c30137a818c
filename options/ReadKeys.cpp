#include "ReadKeys.h"

#include "FileBytes.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"

#include <cstdint>

namespace {

// The scan's visitor: the sections named, and the first value of each key.
class KeysFound {
public:
    KeysFound(const std::vector<std::string_view>& names, std::vector<std::optional<std::string>>& values)
        : m_values(values)
    {
        values.assign(names.size(), std::nullopt);
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t slash = names[i].find('/');
            if (slash == std::string_view::npos)
                continue;
            const std::string_view section = names[i].substr(0, slash);
            size_t group = 0;
            while (group < m_sections.size() && m_sections[group] != section)
                ++group;
            if (group == m_sections.size())
                m_sections.push_back(section);
            m_wanted.push_back({int(group), names[i].substr(slash + 1), i});
        }
        m_remaining = m_wanted.size();
    }

    bool Done() const { return m_remaining == 0; }
    void SetPiece(std::string_view piece) { m_piece = piece; }

    int Section(std::string_view name) const
    {
        for (size_t group = 0; group < m_sections.size(); ++group)
            if (m_sections[group] == name)
                return int(group);
        return -1;
    }

    bool Key(int group, std::string_view key, size_t begin, size_t end)
    {
        for (const Wanted& w : m_wanted) {
            if (w.group == group && !m_values[w.index] && w.key == key) {
                m_values[w.index] = std::string(m_piece.substr(begin, end - begin));
                return --m_remaining == 0;
            }
        }
        return false;
    }

    void End(int, const profile::SectionEnd&) {}

private:
    struct Wanted {
        int group;
        std::string_view key;
        size_t index;
    };
    std::vector<std::optional<std::string>>& m_values;
    std::vector<std::string_view> m_sections;
    std::vector<Wanted> m_wanted;
    size_t m_remaining = 0;
    std::string_view m_piece;
};

} // namespace

bool ReadKeys(const std::string& path, const std::vector<std::string_view>& names,
              std::vector<std::optional<std::string>>& values, std::string* why)
{
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st, why);
    if (!fd.Valid())
        return false;
    KeysFound found(names, values);
    if (found.Done())
        return true;
    return ReadInPieces(fd.Get(), uint64_t(st.st_size), [&](std::string_view piece, uint64_t, bool last) {
        found.SetPiece(piece);
        // A piece that ends inside a header's name is read again with more
        // after it; a scan again finds what it found.
        if (profile::ScanProfile(piece, found).endsInOpenHeader && !last)
            return PieceUse::ReadOn;
        return found.Done() ? PieceUse::Stop : PieceUse::Next;
    }, why);
}
