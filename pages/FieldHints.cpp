#include "FieldHints.h"

#include <cstdint>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number 0-255 in decimal, without leading zeros (which some readers take
// as octal).
std::optional<uint32_t> Octet(std::string_view part)
{
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : part) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
    }
    return value <= 255 ? std::optional<uint32_t>(value) : std::nullopt;
}

// Four numbers 0-255 separated by three dots, as one 32-bit address.
std::optional<uint32_t> Ipv4(std::string_view text)
{
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.');
        if ((part < 3) != (dot != std::string_view::npos))
            return std::nullopt; // too few parts, or too many
        const std::optional<uint32_t> octet = Octet(text.substr(0, dot));
        if (!octet)
            return std::nullopt;
        address = address << 8 | *octet;
        text = part < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return address;
}

bool IsIpv4(std::string_view text)
{
    return Ipv4(text).has_value();
}

bool IsSubnetMask(std::string_view text)
{
    const std::optional<uint32_t> mask = Ipv4(text);
    // Ones, then zeros: adding the lowest one bit carries out of all of them.
    return mask && (*mask == 0 || uint32_t(*mask + (*mask & (~*mask + 1))) == 0);
}

bool IsPort(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// A host name as RFC 1123 allows: labels of letters, digits and hyphens,
// 1-63 characters, not beginning or ending with a hyphen, 253 in all; one
// final dot may close it.
bool IsHostName(std::string_view text)
{
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 253)
        return false;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find('.', begin), text.size());
        const std::string_view label = text.substr(begin, end - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-')
                return false;
        begin = end + 1;
    }
    return true;
}

bool LooksNumeric(std::string_view text)
{
    for (const char c : text)
        if (!IsDigit(c) && c != '.')
            return false;
    return true;
}

} // namespace

namespace {

// Whether the text is what a field of that kind holds.
bool Holds(FieldKind kind, std::string_view text)
{
    switch (kind) {
    case FieldKind::Ipv4Address:
        return IsIpv4(text);
    case FieldKind::SubnetMask:
        return IsSubnetMask(text);
    case FieldKind::Port:
        return IsPort(text);
    case FieldKind::ServerAddress:
        // Digits and dots alone are an address, and must be a whole one.
        return LooksNumeric(text) ? IsIpv4(text) : IsHostName(text);
    }
    return true;
}

} // namespace

std::optional<std::string> FieldHint(FieldKind kind, std::string_view text)
{
    if (text.empty() || Holds(kind, text))
        return std::nullopt;
    return kFieldHintTexts[size_t(kind)];
}
