#pragma once

#include "HeaderScan.h"
#include "ProfileGrammar.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The edit that sets one key of an options file's text: pure, no system
// calls, so that a save, a preview (--check) and the fuzzer make the same.
//
// A key's line is found as a lookup reads it and only its value is
// replaced; a missing key becomes a line of its own at the end of its
// section's content; a missing section is appended at the end of the text
// with the key under it. New lines end like the file's (LF in a file of LF
// lines alone, else CR LF). Every other byte stays.
struct OptionsEdit {
    uint64_t at = 0;     // where in the text
    uint64_t length = 0; // how many bytes it replaces
    std::string with;
};

struct EditOutcome {
    // Why the key cannot be set in this text; empty when it can.
    std::string refusal;
    // The edit, or nothing when the key already holds the value.
    std::optional<OptionsEdit> edit;

    bool Refused() const { return !refusal.empty(); }
};

// path: the header search the key is found with (HeaderScan.h; the
// programs take the fastest).
EditOutcome EditOptionsText(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value, profile::ScanPath path = profile::ScanPath::Fastest);

struct TextFacts {
    uint64_t size = 0;
    bool hasCr = false;
    bool hasLf = false;
    bool endsAtLineStart = true; // empty, ending in a line end, or a byte-order mark alone
};

namespace profile {
struct KeyLocation; // ProfileGrammar.h
}

// The edit for a key's location; facts are asked for only when the key is
// not found (they take a look at the whole text).
EditOutcome EditAtLocation(const profile::KeyLocation& where, const std::function<TextFacts()>& facts,
                           std::string_view section, std::string_view key, std::string_view value);

// Why a section, key or value cannot be written so that it reads back as
// given; empty when it can. EditOptionsText refuses the same.
std::string RefusalOfSetting(std::string_view section, std::string_view key, std::string_view value);

// The text with the edit made.
std::string ApplyOptionsEdit(std::string_view text, const OptionsEdit& edit);

// One setting, as bytes.
struct OptionsSetting {
    std::string section;
    std::string key;
    std::string value;
};

// Every setting applied in turn, each to the text the ones before it left.
// The edited text, or nothing when no byte changes; refusal says why the
// first refused setting cannot be set (the text is then not edited). path:
// as EditOptionsText's.
struct EditAllOutcome {
    std::string refusal;
    size_t refused = 0; // which setting
    std::optional<std::string> text;

    bool Refused() const { return !refusal.empty(); }
};
EditAllOutcome EditOptionsTextAll(std::string_view text, const std::vector<OptionsSetting>& settings,
                                  profile::ScanPath path = profile::ScanPath::Fastest);

// The settings with each key once: where it first comes, with the value it
// last has (what applying them in turn leaves in the file).
std::vector<OptionsSetting> EachKeyOnce(const std::vector<OptionsSetting>& settings);

// Byte ranges [begin, end), in order.
using ByteRanges = std::vector<std::pair<size_t, size_t>>;

// One edit of a set made in one pass, with where the secret values are in
// the bytes it puts in (ranges of with), for a diff that masks them.
struct PlannedEdit {
    OptionsEdit edit;
    ByteRanges secrets;
};

// Every setting of a set found in one scan of the text (ScanAt, whole or a
// piece at a time with ScanInPieces): the first line of each key in its
// sections, and where a new line goes in the first section of each name.
// It stops the scan once every key is found. Sections and keys are looked
// up by hash: a set may name many.
class SettingsLocator {
public:
    explicit SettingsLocator(const std::vector<OptionsSetting>& settings);

    void SetText(std::string_view text, uint64_t base)
    {
        m_text = text;
        m_base = base;
    }
    uint64_t NameLengths() const { return m_lengths; }
    int Section(std::string_view name) const;
    bool Key(int group, std::string_view key, size_t begin, size_t end);
    void End(int group, const profile::SectionEnd& end);

    // Whether every key was found (the scan then stopped before the end).
    bool AllFound() const { return m_remaining == 0; }

private:
    friend struct SettingsPlanner;
    struct Entry {
        int group = 0;
        bool found = false;
        uint64_t valueBegin = 0, valueEnd = 0;
        std::string value;
    };
    struct Group {
        std::string_view name;
        bool found = false;
        uint64_t insertAt = 0;
        bool needsLineEnd = false;
        std::unordered_map<std::string_view, size_t> keys; // to entries
    };
    std::vector<Group> m_groups;
    std::unordered_map<std::string_view, int> m_groupOf;
    std::vector<Entry> m_entries;
    std::vector<size_t> m_entryOf; // each setting's entry
    uint64_t m_lengths = 0;
    size_t m_remaining = 0;
    std::string_view m_text;
    uint64_t m_base = 0;
};

// The edits that make the settings, in the order given, each on the text
// the ones before it left, as EditOptionsTextAll makes them one after the
// other: found by one scan (located) and made at once. The edits are in the
// text's order and do not overlap; none when no byte changes. facts: the
// whole text's, asked for only when a key is not found.
struct SettingsPlan {
    std::string refusal;
    size_t refused = 0; // which setting
    std::vector<PlannedEdit> edits;
    // "section/key" of each setting the text did not hold, once, in order.
    std::vector<std::string> changedSettings;
    // Whether a secret value changes or is added: a diff then tells the
    // old secret from the new.
    bool secretChanged = false;

    bool Refused() const { return !refusal.empty(); }
};
SettingsPlan PlanSettings(const SettingsLocator& located, bool endsInOpenHeader, const std::function<TextFacts()>& facts,
                          const std::vector<OptionsSetting>& settings);

// The same on a whole text.
SettingsPlan PlanSettingsInText(std::string_view text, const std::vector<OptionsSetting>& settings,
                                profile::ScanPath path = profile::ScanPath::Fastest);

// The text with the edits made (in the text's order, not overlapping).
std::string ApplyPlannedEdits(std::string_view text, const std::vector<PlannedEdit>& edits);

// Whether a line of key in a section of that name holds a secret value,
// as the diff's masking reads it.
bool IsSecretLine(std::string_view section, std::string_view key);

// A signed 32-bit value as the writer writes it ("%d").
std::string IntText(int32_t value);
