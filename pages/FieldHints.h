#pragma once

#include <optional>
#include <string>
#include <string_view>

// What kind of value a field normally holds. Hints only: whatever the
// operator types is saved as typed, since the file's other readers may
// accept forms this check does not know.
enum class FieldKind {
    Ipv4Address,   // four numbers 0-255 in dotted decimal
    SubnetMask,    // an IPv4 address whose one bits come first
    Port,          // 1-65535
    ServerAddress, // an IPv4 address or a host name (RFC 1123)
};

// The hint for a text that is not what such a field holds; nothing when it
// is, or when the text is empty.
std::optional<std::string> FieldHint(FieldKind kind, std::string_view text);
