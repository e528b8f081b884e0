// The window's side of an edit command: the combo's texts, how a row of the criteria list shows
// and keeps a command, and the messages for operands it refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EditCommand.h"

namespace brevanto {

// The number of kinds in the criteria combo; an EditKind's value is its index in the combo and
// the image index of its rows.
inline constexpr int kCriterionKindCount = static_cast<int>(kEditKindCount);

// Separates the fields of a row's storage text and of the stored recent lists. It has no
// escape, so no field may contain it.
inline constexpr char kFieldSeparator = '\x05';

// The combo text of a kind ("Replace", "Add to start of Line", ...); empty for other values.
std::string_view CriterionComboText(int kind);

// "Replace abc with xyz", "Add // to the start of every line", ...
std::string CommandDisplayText(const EditCommand& command);

// One row of the criteria list: what the user sees, the operands and the kind.
struct CriterionRow {
    std::string display;  // CommandDisplayText
    std::string storage;  // Replace: search, separator, replacement; Add: the text to add
    int kind = 0;         // an EditKind value

    bool operator==(const CriterionRow&) const = default;
};

// The outcome of checking a new criterion. With a message, nothing may be added; with neither
// a row nor a message (no command selected), nothing is added and nothing is said.
struct CriterionCheck {
    std::optional<CriterionRow> row;
    std::string message;
};

// Checks the operands typed for `kind` and builds its row. `thisText` is the search text of
// Replace and ignored otherwise; `withText` is the replacement or the text to add.
CriterionCheck MakeCriterion(int kind, std::string_view thisText, std::string_view withText);

// The command a row keeps; nothing for a row of no known kind.
std::optional<EditCommand> CommandFromRow(const CriterionRow& row);

// The commands of the rows, in order; rows of no known kind are left out.
std::vector<EditCommand> CommandsFromRows(const std::vector<CriterionRow>& rows);

}  // namespace brevanto
