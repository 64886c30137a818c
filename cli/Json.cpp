#include "Json.h"

#include <cstdint>
#include <cstdio>

namespace json {

namespace {

// The length of the valid UTF-8 sequence at pos, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
size_t Utf8Length(std::string_view s, size_t pos)
{
    const auto at = [&](size_t i) { return uint8_t(s[i]); };
    const uint8_t c = at(pos);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the second byte's range
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (pos + length > s.size() || at(pos + 1) < low || at(pos + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (at(pos + i) < 0x80 || at(pos + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string Quoted(std::string_view bytes)
{
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const size_t length = Utf8Length(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for this byte
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (uint8_t(c) < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
        ++i;
    }
    return out + "\"";
}

Object& Object::Raw(std::string_view key, std::string_view json)
{
    if (m_text.size() > 1)
        m_text += ',';
    m_text.append(Quoted(key)).append(":").append(json);
    return *this;
}

} // namespace json
