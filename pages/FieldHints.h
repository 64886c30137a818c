#pragma once

#include "FieldKinds.h"

#include <optional>
#include <string>
#include <string_view>

// FieldKind: the kinds of value the key table (options/keys.json) gives its
// fields, with their hints' words (FieldKinds.h, made by the build).

// The hint for a text that is not what such a field holds; nothing when it
// is, or when the text is empty.
std::optional<std::string> FieldHint(FieldKind kind, std::string_view text);
