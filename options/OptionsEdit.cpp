#include "OptionsEdit.h"

#include "OptionKeys.h"
#include "ProfileGrammar.h"

#include "TranslateNoop.h"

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

bool IsSecretLine(std::string_view section, std::string_view key)
{
    // Any secret key's section, any secret key's name: as SecretValues
    // (TextDiff.h) reads the text.
    bool inSection = false, named = false;
    for (const OptionKey& known : kOptionKeys) {
        if (!known.secret)
            continue;
        inSection = inSection || known.Section() == section;
        named = named || known.Key() == key;
    }
    return inSection && named;
}

SettingsLocator::SettingsLocator(const std::vector<OptionsSetting>& settings)
{
    m_entryOf.reserve(settings.size());
    for (const OptionsSetting& s : settings) {
        auto [group, added] = m_groupOf.try_emplace(s.section, int(m_groups.size()));
        if (added) {
            m_groups.push_back({});
            m_groups.back().name = s.section;
            m_lengths |= profile::NameLengthBit(s.section.size());
        }
        Group& g = m_groups[size_t(group->second)];
        auto [entry, fresh] = g.keys.try_emplace(s.key, m_entries.size());
        if (fresh) {
            m_entries.push_back({});
            m_entries.back().group = group->second;
            ++m_remaining;
        }
        m_entryOf.push_back(entry->second);
    }
}

int SettingsLocator::Section(std::string_view name) const
{
    const auto it = m_groupOf.find(name);
    return it == m_groupOf.end() ? -1 : it->second;
}

bool SettingsLocator::Key(int group, std::string_view key, size_t begin, size_t end)
{
    const Group& g = m_groups[size_t(group)];
    const auto it = g.keys.find(key);
    if (it == g.keys.end())
        return false;
    Entry& e = m_entries[it->second];
    if (e.found) // a later line of the key: the first one holds
        return false;
    e.found = true;
    e.valueBegin = m_base + begin;
    e.valueEnd = m_base + end;
    e.value.assign(m_text.substr(begin, end - begin));
    return --m_remaining == 0;
}

void SettingsLocator::End(int group, const profile::SectionEnd& end)
{
    Group& g = m_groups[size_t(group)];
    if (!g.found) {
        g.found = true;
        g.insertAt = m_base + end.insertAt;
        g.needsLineEnd = end.needsLineEnd;
    }
}

// The settings made one after another on a model of the text: a key found
// keeps its line and takes the last value given; a key not found gets a
// line at the end of its section's content, after the lines added there
// before it; a section not found is added at the text's end, after those
// added before it. Values hold no line end, so no edit moves a line, a
// header or a section's end as the next setting would find them: each
// setting finds what the one-by-one edit would find.
struct SettingsPlanner {
    static SettingsPlan Plan(const SettingsLocator& located, bool endsInOpenHeader,
                             const std::function<TextFacts()>& facts, const std::vector<OptionsSetting>& settings)
    {
        SettingsPlan plan;
        const size_t count = located.m_entries.size();
        std::vector<const std::string*> value(count, nullptr); // the last value given
        std::vector<const OptionsSetting*> setting(count, nullptr);
        std::vector<std::vector<size_t>> added(located.m_groups.size()); // entries added to a group, in order
        std::vector<size_t> appended;                                    // groups added at the end, in order
        std::vector<bool> isAppended(located.m_groups.size(), false);
        std::vector<bool> isAdded(count, false);
        std::vector<bool> named(count, false); // in changedSettings
        for (size_t i = 0; i < settings.size(); ++i) {
            const OptionsSetting& s = settings[i];
            if (std::string refusal = RefusalOfSetting(s.section, s.key, s.value); !refusal.empty())
                return Refuse(std::move(refusal), i);
            const size_t e = located.m_entryOf[i];
            const SettingsLocator::Entry& entry = located.m_entries[e];
            const size_t group = size_t(entry.group);
            if (!entry.found && !isAdded[e]) {
                if (!located.m_groups[group].found && !isAppended[group]) {
                    // Appending after an unclosed "[" would become part of its name.
                    if (endsInOpenHeader)
                        return Refuse(
                            QT_TRANSLATE_NOOP("OptionsFile", "The file ends inside a section header that has no \"]\""),
                            i);
                    isAppended[group] = true;
                    appended.push_back(group);
                }
                isAdded[e] = true;
                added[group].push_back(e);
            }
            value[e] = &s.value;
            setting[e] = &s;
            // Named once, at the first setting of the key that the text did
            // not hold.
            if (!(entry.found && entry.value == s.value) && !named[e]) {
                named[e] = true;
                plan.changedSettings.push_back(s.section + "/" + s.key);
            }
        }

        // Kind 0: a value in its line; 1: lines added to a section; 2: the
        // sections added at the end. At one place they go in that order.
        struct Placed {
            uint64_t at;
            int kind;
            PlannedEdit edit;
        };
        std::vector<Placed> placed;
        for (size_t e = 0; e < count; ++e) {
            const SettingsLocator::Entry& entry = located.m_entries[e];
            if (!entry.found || !value[e] || *value[e] == entry.value)
                continue;
            PlannedEdit edit{{entry.valueBegin, entry.valueEnd - entry.valueBegin, *value[e]}, {}};
            if (IsSecretLine(setting[e]->section, setting[e]->key)) {
                edit.secrets.emplace_back(0, value[e]->size());
                plan.secretChanged = true;
            }
            placed.push_back({entry.valueBegin, 0, std::move(edit)});
        }
        bool anyAdded = false;
        for (const auto& lines : added)
            anyAdded = anyAdded || !lines.empty();
        if (anyAdded) {
            const TextFacts text = facts();
            // CR LF, or LF for a file whose lines end in LF alone; lines added
            // end alike, so this holds for every setting in turn.
            const std::string_view eol =
                text.hasLf && !text.hasCr ? std::string_view("\n") : std::string_view("\r\n");
            auto addLines = [&](PlannedEdit& edit, size_t group) {
                for (const size_t e : added[group]) {
                    const OptionsSetting& s = *setting[e];
                    edit.edit.with.append(s.key).append("=");
                    if (IsSecretLine(s.section, s.key)) {
                        edit.secrets.emplace_back(edit.edit.with.size(), edit.edit.with.size() + value[e]->size());
                        plan.secretChanged = true;
                    }
                    edit.edit.with.append(*value[e]).append(eol);
                }
            };
            bool lineEndAtEnd = text.endsAtLineStart;
            for (size_t group = 0; group < added.size(); ++group) {
                const SettingsLocator::Group& g = located.m_groups[group];
                if (!g.found || added[group].empty())
                    continue;
                PlannedEdit edit{{g.insertAt, 0, {}}, {}};
                if (g.needsLineEnd) {
                    edit.edit.with += eol;
                    lineEndAtEnd = true; // that line was the text's last
                }
                addLines(edit, group);
                placed.push_back({g.insertAt, 1, std::move(edit)});
            }
            if (!appended.empty()) {
                PlannedEdit edit{{text.size, 0, {}}, {}};
                if (!lineEndAtEnd)
                    edit.edit.with += eol;
                for (const size_t group : appended) {
                    edit.edit.with.append("[").append(located.m_groups[group].name).append("]").append(eol);
                    addLines(edit, group);
                }
                placed.push_back({text.size, 2, std::move(edit)});
            }
        }
        std::sort(placed.begin(), placed.end(),
                  [](const Placed& a, const Placed& b) { return a.at != b.at ? a.at < b.at : a.kind < b.kind; });
        for (Placed& p : placed)
            plan.edits.push_back(std::move(p.edit));
        return plan;
    }

    static SettingsPlan Refuse(std::string refusal, size_t which)
    {
        SettingsPlan plan;
        plan.refusal = std::move(refusal);
        plan.refused = which;
        return plan;
    }
};

SettingsPlan PlanSettings(const SettingsLocator& located, bool endsInOpenHeader, const std::function<TextFacts()>& facts,
                          const std::vector<OptionsSetting>& settings)
{
    return SettingsPlanner::Plan(located, endsInOpenHeader, facts, settings);
}

SettingsPlan PlanSettingsInText(std::string_view text, const std::vector<OptionsSetting>& settings,
                                profile::ScanPath path)
{
    SettingsLocator located(settings);
    const bool open = profile::ScanAt(text, 0, located, path).endsInOpenHeader;
    return PlanSettings(located, open, [text] { return FactsOf(text); }, settings);
}

std::string ApplyPlannedEdits(std::string_view text, const std::vector<PlannedEdit>& edits)
{
    std::string edited;
    size_t size = text.size();
    for (const PlannedEdit& e : edits)
        size = size - size_t(e.edit.length) + e.edit.with.size();
    edited.reserve(size);
    size_t pos = 0;
    for (const PlannedEdit& e : edits) {
        edited.append(text.substr(pos, size_t(e.edit.at) - pos)).append(e.edit.with);
        pos = size_t(e.edit.at + e.edit.length);
    }
    edited.append(text.substr(pos));
    return edited;
}
