#include "ReadKeys.h"

#include "FileBytes.h"
#include "PieceReader.h"

#include <cstdint>

bool ReadKeys(const std::string& path, const std::vector<std::string_view>& names,
              std::vector<std::optional<std::string>>& values, std::string* why, const StoreHooks& hooks)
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
    return ScanInPieces(fd.Get(), uint64_t(st.st_size), found, why, hooks);
}
