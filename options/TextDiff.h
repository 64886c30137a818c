#pragma once

#include "OptionKeys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What velora-options shows of a change to options.ini: a unified diff of
// the texts before and after it, and the secret values kept out of it.
// Written here rather than taken from a diff library: the diff is of bytes
// as they are (CR LF, no newline at the end, invalid UTF-8), masks secrets
// inside lines, and is made from the set's edits a piece at a time.

// Byte ranges [begin, end) of a text that are not to be shown.
using Ranges = std::vector<std::pair<size_t, size_t>>;

// The values of server/token in an options text, read as a lookup reads
// them: every line of that key in every section of that name, so that an
// old token further down is not shown either.
Ranges SecretValues(std::string_view text);

// The text with every range replaced by mask (an empty value stays empty).
std::string Masked(std::string_view text, const Ranges& secrets, std::string_view mask = kSecretMask);

// What the secrets of each side are shown as: "********" when they hold the
// same values, and "******** (old)" and "******** (new)" when they differ,
// so that a change of a secret alone is still seen as a change.
std::pair<std::string, std::string> SecretMasks(std::string_view before, const Ranges& beforeSecrets,
                                                std::string_view after, const Ranges& afterSecrets);

// A unified diff of two texts, line by line (a line ends at CR LF, LF or CR,
// as the file's grammar reads it), with `context` unchanged lines around
// each change and, after each hunk's line numbers, the header of the section
// that holds its first change ("@@ -5,7 +5,7 @@ [server]"). Lines are shown
// without their line ends; a last line without one is followed by
// "\ No newline at end of file". The secret ranges of each text are masked
// (as masks gives them, before's and after's). Empty when the texts are equal.
std::string UnifiedDiff(std::string_view label, std::string_view before, const Ranges& beforeSecrets,
                        std::string_view after, const Ranges& afterSecrets, size_t context = 3,
                        const std::pair<std::string, std::string>& masks = {std::string(kSecretMask),
                                                                            std::string(kSecretMask)});

struct OptionsSetting;
struct PlannedEdit;

// The same unified diff, made from the edits of a set (PlanSettings,
// OptionsEdit.h) and the text they edit, fed to it a piece at a time in
// order (each piece starting at a line's start and ending at one, or at the
// text's end, as ReadInPieces gives them): only the lines around the edits
// are held. The edits and the lines they touch are shown as changed lines
// (those removed, then those added), with context as UnifiedDiff shows it.
// The secrets (SecretValues) are masked unless showSecrets; masks as
// SecretMasks gives them, from whether a secret changes.
class EditDiff {
public:
    EditDiff(std::string label, const std::vector<PlannedEdit>& edits, bool secretChanged, bool showSecrets,
             size_t context = 3);
    ~EditDiff();
    EditDiff(const EditDiff&) = delete;
    EditDiff& operator=(const EditDiff&) = delete;

    // The next piece, offset bytes into the text; its scan by the grammar
    // must not end inside a header unless it is the last (ScanInPieces reads
    // such a piece again, longer).
    void Piece(std::string_view piece, uint64_t offset);
    // The diff, once every piece is given: empty when nothing changes.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
