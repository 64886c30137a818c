#pragma once

#include "HeaderScan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// A signed 32-bit value as the writer writes it ("%d").
std::string IntText(int32_t value);
