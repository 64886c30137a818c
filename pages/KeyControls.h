#pragma once

#include "OptionKeys.h"

#include <array>
#include <optional>
#include <string_view>

// How the sheet shows and saves the keys that a tab shows: the sheet's side
// of the rows of options/keys.json (OptionKeys.h holds what the file's other
// users need). The build makes the rows below from that file: FieldKinds.h,
// KeyControlRows.h and SheetTabRows.h in the build tree.

// FieldKinds.h: FieldKind, what kind of value a text field normally holds
// (hints only: whatever the operator types is saved as typed, since the
// file's other readers may accept forms this check does not know), with
// kFieldHintTexts, the words of each kind's hint (context "FieldHints"),
// and kListItems, the items of the page's list.
#include "FieldKinds.h"

// The control that shows a key: a text field (loaded, edited, saved when
// changed), the level list, an interface's managed flag or its addressing
// mode; None: no page shows it.
enum class OptionControl { None, Edit, List, Managed, NetworkType };

struct KeyControl {
    std::string_view name; // "section/key", a row of kOptionKeys
    OptionPage page;
    OptionControl control;
    int field = 0; // the control's id in its page's template; 0: none of its own
    std::optional<FieldKind> hint = std::nullopt; // for a text field: the kind its hint mark checks
    const char* failure = nullptr; // the page's message when its write fails (context "SettingsBlocks")
    int pauseBefore = 0;           // milliseconds before its write
    // What the sheet calls it when its write failed: "Ethernet_2: the subnet
    // mask was not saved." (context "VProperties").
    const char* what = nullptr;

    constexpr std::string_view Section() const { return name.substr(0, name.find('/')); }
    constexpr std::string_view Key() const { return name.substr(name.find('/') + 1); }
};

// Each key that a tab shows, in the order of kOptionKeys.
inline constexpr auto kKeyControls = std::to_array<KeyControl>({
#include "KeyControlRows.h"
});

// A data tab of the sheet, in the sheet's order: its template in
// resources/dialogs.json and the sheet's message when its save fails
// (context "VProperties").
struct SheetTab {
    OptionPage page;
    int templateId;
    const char* failure;
};

inline constexpr auto kSheetTabs = std::to_array<SheetTab>({
#include "SheetTabRows.h"
});

// The page's key shown by that kind of control, or nullptr.
constexpr const KeyControl* PageKey(OptionPage page, OptionControl control)
{
    for (const KeyControl& key : kKeyControls)
        if (key.page == page && key.control == control)
            return &key;
    return nullptr;
}

// How the key of that name is shown, or nullptr: no tab shows it.
constexpr const KeyControl* FindKeyControl(std::string_view name)
{
    for (const KeyControl& key : kKeyControls)
        if (key.name == name)
            return &key;
    return nullptr;
}

// The tab of that page.
consteval const SheetTab& TabOf(OptionPage page)
{
    for (const SheetTab& tab : kSheetTabs)
        if (tab.page == page)
            return tab;
    throw "not a tab of the sheet";
}

// The id of the control that shows the key in its page's template, for the
// pages' own names of their controls; a name that is no key with a control
// of its own does not compile.
// (No pointer to a row is compared with null here: under the sanitizers
// GCC cannot evaluate that at compile time.)
consteval int FieldOf(std::string_view name)
{
    for (const KeyControl& key : kKeyControls)
        if (key.name == name && key.field != 0)
            return key.field;
    throw "not a key with a control of its own";
}
