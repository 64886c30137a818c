// The writer: any save into any text changes the saved key's value and
// nothing else; a set of several settings found in one scan makes what
// they make one after another. Input: one byte picks the key (and a second
// key for the set), one byte the value's length, then the value, then the
// file's text.

#include "HeaderScan.h"
#include "OptionsEdit.h"
#include "SaveInvariant.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int CheckSave(const uint8_t* data, size_t size, profile::ScanPath path)
{
    if (size < 2)
        return 0;
    static const auto keys = save_invariant::KnownSectionKeys();
    const auto& [section, key] = keys[data[0] % keys.size()];
    const size_t length = std::min<size_t>(data[1], size - 2);
    std::string value(reinterpret_cast<const char*>(data) + 2, length);
    const std::string before(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

    const EditOutcome edit = EditOptionsText(before, section, key, value, path);
    const bool refusable = value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    if (edit.Refused()) {
        if (edit.edit || !(refusable || save_invariant::MayRefuse(before, section, key))) {
            std::fprintf(stderr, "a save was refused without cause (%s header search)\n", profile::ScanPathName(path));
            std::abort();
        }
        return 0;
    }
    if (refusable) {
        std::fprintf(stderr, "a value with a line break or zero byte was accepted (%s header search)\n",
                     profile::ScanPathName(path));
        std::abort();
    }
    const std::string after = edit.edit ? ApplyOptionsEdit(before, *edit.edit) : before;
    const std::string problem = save_invariant::Check(before, after, section, key, value);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s (%s header search)\n", problem.c_str(), profile::ScanPathName(path));
        std::abort();
    }
    return 0;
}

// A set of the key, another key, and the key again with another value (a
// key added and then set again, two sections added), in one scan and one
// after another.
void CheckSet(const uint8_t* data, size_t size, profile::ScanPath path)
{
    if (size < 2)
        return;
    static const auto keys = save_invariant::KnownSectionKeys();
    const auto& [section, key] = keys[data[0] % keys.size()];
    const auto& [otherSection, otherKey] = keys[(data[0] / keys.size()) % keys.size()];
    const size_t length = std::min<size_t>(data[1], size - 2);
    const std::string value(reinterpret_cast<const char*>(data) + 2, length);
    const std::string before(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
    const std::vector<OptionsSetting> settings = {
        {section, key, value}, {otherSection, otherKey, value}, {section, key, value + "z"}};
    const EditAllOutcome oneByOne = EditOptionsTextAll(before, settings, path);
    const SettingsPlan plan = PlanSettingsInText(before, settings, path);
    const bool same = plan.refusal == oneByOne.refusal && plan.refused == oneByOne.refused &&
                      (oneByOne.Refused() || (ApplyPlannedEdits(before, plan.edits) == oneByOne.text.value_or(before) &&
                                              plan.edits.empty() == !oneByOne.text));
    if (!same) {
        std::fprintf(stderr, "a set in one scan differs from its settings one by one (%s header search)\n",
                     profile::ScanPathName(path));
        std::abort();
    }
}

} // namespace

// The edit with every header search this CPU has, each held to the rules
// as the fastest one reads them (itself held to the plain one by the
// reader's fuzzer and the store's tests).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<profile::ScanPath> paths = profile::ScanPathsOfThisCpu();
    for (const profile::ScanPath path : paths) {
        CheckSave(data, size, path);
        CheckSet(data, size, path);
    }
    return 0;
}
