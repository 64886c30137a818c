#pragma once

#include <string>
#include <string_view>

// JSON text for velora-options' --json output, written by hand: keys keep
// the order they are written in (the options table's), and every string is
// bytes. JSON is Unicode, so a byte sequence that is not valid UTF-8 is shown
// as U+FFFD, one per byte; only the JSON output does that, text output
// gives the bytes as they are.
namespace json {

// A JSON string literal of the bytes, quotes included.
std::string Quoted(std::string_view bytes);

// Builds one object: Add(key, ...) in the order wanted, then Text().
class Object {
public:
    Object& Add(std::string_view key, std::string_view text) { return Raw(key, Quoted(text)); }
    Object& Add(std::string_view key, const char* text) { return Raw(key, Quoted(text)); }
    Object& Add(std::string_view key, bool flag) { return Raw(key, flag ? "true" : "false"); }
    Object& Null(std::string_view key) { return Raw(key, "null"); }
    // A value that is JSON text already (a nested object).
    Object& Raw(std::string_view key, std::string_view json);

    std::string Text() const { return m_text + "}"; }

private:
    std::string m_text = "{";
};

} // namespace json
