#include "OptionsEdit.h"

#include "ProfileGrammar.h"

#include <QtGlobal>

#include <cstdio>

namespace {

bool HasLineBreakOrZero(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// CR LF, or LF for a file whose lines end in LF alone.
std::string_view LineEndOf(std::string_view text)
{
    const bool hasLf = text.find('\n') != std::string_view::npos;
    const bool hasCr = text.find('\r') != std::string_view::npos;
    return hasLf && !hasCr ? std::string_view("\n") : std::string_view("\r\n");
}

} // namespace

std::string RefusalOfSetting(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break or zero byte in the value would end its line early and
    // let the rest of it read as lines and keys of their own.
    if (HasLineBreakOrZero(value))
        return QT_TRANSLATE_NOOP("OptionsFile", "The value holds a line break or a zero byte");
    // A section and key that, written as "[section]" and "key=value" lines,
    // read back as that section and key.
    const bool sectionOk = !HasLineBreakOrZero(section) && section.find(']') == std::string_view::npos;
    const bool keyOk = !key.empty() && !HasLineBreakOrZero(key) && key.find('=') == std::string_view::npos &&
                       key.front() != ';' && key.front() != '[' && !profile::IsWhite(key.front());
    if (!sectionOk || !keyOk)
        return QT_TRANSLATE_NOOP("OptionsFile", "The section or key cannot be written as a name that reads back");
    return {};
}

EditOutcome EditOptionsText(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value)
{
    if (std::string refusal = RefusalOfSetting(section, key, value); !refusal.empty())
        return {std::move(refusal), std::nullopt};

    const profile::ProfileLocation loc = profile::LocateProfileValue(text, section, key);
    if (loc.found) {
        if (text.substr(loc.valueBegin, loc.valueEnd - loc.valueBegin) == value)
            return {};
        return {{}, OptionsEdit{loc.valueBegin, loc.valueEnd - loc.valueBegin, std::string(value)}};
    }

    const std::string_view eol = LineEndOf(text);
    std::string line;
    if (loc.sectionFound) {
        // A line of its own at the end of the section's content.
        if (loc.sectionEnd.needsLineEnd)
            line += eol;
        line.append(key).append("=").append(value).append(eol);
        return {{}, OptionsEdit{loc.sectionEnd.insertAt, 0, std::move(line)}};
    }
    // Appending after an unclosed "[" would become part of its name.
    if (loc.endsInOpenHeader)
        return {QT_TRANSLATE_NOOP("OptionsFile", "The file ends inside a section header that has no \"]\""),
                std::nullopt};
    // A new line, unless the text ends at a line start (a byte-order mark
    // alone is one).
    if (!text.empty() && !profile::IsLineEnd(text.back()) && text != profile::kByteOrderMark)
        line += eol;
    line.append("[").append(section).append("]").append(eol);
    line.append(key).append("=").append(value).append(eol);
    return {{}, OptionsEdit{text.size(), 0, std::move(line)}};
}

std::string ApplyOptionsEdit(std::string_view text, const OptionsEdit& edit)
{
    std::string edited;
    edited.reserve(text.size() - edit.length + edit.with.size());
    edited.append(text.substr(0, edit.at)).append(edit.with).append(text.substr(edit.at + edit.length));
    return edited;
}

EditAllOutcome EditOptionsTextAll(std::string_view text, const std::vector<OptionsSetting>& settings)
{
    std::optional<std::string> edited;
    for (size_t i = 0; i < settings.size(); ++i) {
        const OptionsSetting& s = settings[i];
        EditOutcome outcome = EditOptionsText(edited ? std::string_view(*edited) : text, s.section, s.key, s.value);
        if (outcome.Refused())
            return {std::move(outcome.refusal), i, std::nullopt};
        if (outcome.edit)
            edited = ApplyOptionsEdit(edited ? std::string_view(*edited) : text, *outcome.edit);
    }
    // Settings that undo each other leave the bytes as they were.
    if (edited && *edited == text)
        edited.reset();
    return {{}, 0, std::move(edited)};
}

std::string IntText(int32_t value)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", value);
    return std::string(digits, size_t(length));
}
