#include "ReadKeys.h"

#include "FileBytes.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"

#include <cstdint>

bool ReadKeys(const std::string& path, const std::vector<std::string_view>& names,
              std::vector<std::optional<std::string>>& values, std::string* why)
{
    struct stat st {};
    const FileDescriptor fd = OpenFileForReading(path, st, why);
    if (!fd.Valid())
        return false;
    values.assign(names.size(), std::nullopt);
    profile::FirstValues found([&values](size_t index, std::string_view value) { values[index].emplace(value); });
    for (const std::string_view name : names)
        found.Want(name);
    if (found.Done())
        return true;
    return ReadInPieces(fd.Get(), uint64_t(st.st_size), [&](std::string_view piece, uint64_t, bool last) {
        found.SetText(piece);
        // A piece that ends inside a header's name is read again with more
        // after it; a scan again finds what it found.
        if (profile::ScanProfile(piece, found).endsInOpenHeader && !last)
            return PieceUse::ReadOn;
        return found.Done() ? PieceUse::Stop : PieceUse::Next;
    }, why);
}
