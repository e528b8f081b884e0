// Edit criteria: the five commands, how a criteria row holds one, and how the edit run decodes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The five edit commands. The value is also the index in the criteria combo and the image
// index of a criteria row.
enum class CriterionKind : int {
    Replace = 0,
    AddLineStart = 1,
    AddLineEnd = 2,
    AddFileStart = 3,
    AddFileEnd = 4,
};

inline constexpr int kCriterionKindCount = 5;

// Separates the fields of storage texts, command strings and the stored recent lists. It has
// no escape, so no field may contain it.
inline constexpr char kFieldSeparator = '\x05';

// The combo text of a kind ("Replace", "Add to start of Line", ...); empty for other values.
std::string_view CriterionComboText(int kind);

// One row of the criteria list: what the user sees, the operands and the kind.
struct CriterionRow {
    std::string display;  // "Replace abc with xyz", "Add // to the start of every line", ...
    std::string storage;  // Replace: search, separator, replacement; Add: the text to add
    int kind = 0;         // a CriterionKind value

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

// A decoded command, as the edit run works from it.
struct EditCommand {
    int kind = 0;
    std::string text;    // Replace: the replacement; Add: the text to add
    std::string search;  // Replace: the search text; Add: empty

    bool operator==(const EditCommand&) const = default;
};

// The command string: decimal kind, separator, text, separator, search, separator.
std::string EncodeCommand(const EditCommand& command);

// Splits a command string: kind from the leading digits of field 0 (none give 0), text from
// field 1, search from field 2; missing fields are empty.
EditCommand DecodeCommand(std::string_view commandString);

// Turns a criteria row into its command string.
std::string CommandStringFromRow(const CriterionRow& row);

// Cuts `text` at every `separator`. Empty fields between separators and before the first one
// are kept; a final empty field is not. Nothing is trimmed.
std::vector<std::string> SplitString(char separator, std::string_view text);

}  // namespace brevanto
