#include "OptionsEdit.h"

#include "OptionKeys.h"
#include "ProfileGrammar.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace {

bool HasLineBreakOrZero(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

static TextFacts FactsOf(std::string_view text);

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
    // A secret read back through the tool or a module comes masked; saved,
    // the mask would become the credential. The name as the grammar
    // matches it, byte for byte, and the value as it reads back.
    if (TrimSpaces(value) == kSecretMask) {
        std::string name = std::string(section) + '/' + std::string(key);
        if (const OptionKey* known = FindOptionKey(name); known && known->secret)
            return QT_TRANSLATE_NOOP("OptionsFile", "The value is the mask a secret is shown as, not the secret itself");
    }
    return {};
}

EditOutcome EditAtLocation(const profile::KeyLocation& where, const std::function<TextFacts()>& facts,
                           std::string_view section, std::string_view key, std::string_view value)
{
    if (std::string refusal = RefusalOfSetting(section, key, value); !refusal.empty())
        return {std::move(refusal), std::nullopt};
    if (where.found) {
        if (where.value == value)
            return {};
        return {{}, OptionsEdit{where.valueBegin, where.valueEnd - where.valueBegin, std::string(value)}};
    }
    const TextFacts text = facts();
    // CR LF, or LF for a file whose lines end in LF alone.
    const std::string_view eol = text.hasLf && !text.hasCr ? std::string_view("\n") : std::string_view("\r\n");
    std::string line;
    if (where.sectionFound) {
        // A line of its own at the end of the section's content.
        if (where.needsLineEnd)
            line += eol;
        line.append(key).append("=").append(value).append(eol);
        return {{}, OptionsEdit{where.insertAt, 0, std::move(line)}};
    }
    // Appending after an unclosed "[" would become part of its name.
    if (where.endsInOpenHeader)
        return {QT_TRANSLATE_NOOP("OptionsFile", "The file ends inside a section header that has no \"]\""),
                std::nullopt};
    if (!text.endsAtLineStart)
        line += eol;
    line.append("[").append(section).append("]").append(eol);
    line.append(key).append("=").append(value).append(eol);
    return {{}, OptionsEdit{text.size, 0, std::move(line)}};
}

static TextFacts FactsOf(std::string_view text)
{
    return {text.size(), text.find('\r') != std::string_view::npos, text.find('\n') != std::string_view::npos,
            text.empty() || profile::IsLineEnd(text.back()) || text == profile::kByteOrderMark};
}

EditOutcome EditOptionsText(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value, profile::ScanPath path)
{
    if (std::string refusal = RefusalOfSetting(section, key, value); !refusal.empty())
        return {std::move(refusal), std::nullopt};
    const profile::KeyLocation where = profile::LocateKey(text, section, key, path);
    return EditAtLocation(where, [text] { return FactsOf(text); }, section, key, value);
}

std::string ApplyOptionsEdit(std::string_view text, const OptionsEdit& edit)
{
    const size_t at = size_t(edit.at);
    const size_t after = size_t(edit.at + edit.length);
    std::string edited;
    edited.reserve(text.size() - size_t(edit.length) + edit.with.size());
    edited.append(text.substr(0, at)).append(edit.with).append(text.substr(after));
    return edited;
}

EditAllOutcome EditOptionsTextAll(std::string_view text, const std::vector<OptionsSetting>& settings,
                                  profile::ScanPath path)
{
    std::optional<std::string> edited;
    for (size_t i = 0; i < settings.size(); ++i) {
        const OptionsSetting& s = settings[i];
        EditOutcome outcome =
            EditOptionsText(edited ? std::string_view(*edited) : text, s.section, s.key, s.value, path);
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

std::vector<OptionsSetting> EachKeyOnce(const std::vector<OptionsSetting>& settings)
{
    std::vector<OptionsSetting> once;
    for (const OptionsSetting& s : settings) {
        const auto same = std::find_if(once.begin(), once.end(), [&s](const OptionsSetting& kept) {
            return kept.section == s.section && kept.key == s.key;
        });
        if (same == once.end())
            once.push_back(s);
        else
            same->value = s.value;
    }
    return once;
}

std::string IntText(int32_t value)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", value);
    return std::string(digits, size_t(length));
}
