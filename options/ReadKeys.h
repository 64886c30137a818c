#pragma once

#include "StoreHooks.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values of the named keys ("section/key") in the options file at
// path, found in one read of it a piece at a time, so that the file is
// never held whole: each value as it stands between the "=" and the line's
// end (the first line a lookup reads), or nothing where the file lacks the
// key. A name without "/" is never found. False when the file cannot be
// read; why then says why and values are not to be used.
// hooks.pieceSize and hooks.memoryFigure, when given, stand for the piece
// reader's own (StoreHooks.h); the programs give none.
bool ReadKeys(const std::string& path, const std::vector<std::string_view>& names,
              std::vector<std::optional<std::string>>& values, std::string* why = nullptr,
              const StoreHooks& hooks = {});
