// SPDX-License-Identifier: MIT
// The window's side of an edit command: the combo's texts, how a row of the commands list shows
// a command, and the messages for operands it refuses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/EditCommand.h"

namespace brevanto {

// The number of kinds in the criteria combo; an EditKind's value is its index in the combo and
// the image index of its rows.
inline constexpr int kCriterionKindCount = static_cast<int>(kEditKindCount);

// The combo text of a kind ("Replace", "Add to start of line", ...); empty for other values.
std::string_view CriterionComboText(int kind);

// The kind's combo text and its texts in double quotes: `Replace "abc" with "xyz"`,
// `Add to end of line ";"`. Tab, CR and LF read \t, \r and \n, other control characters \xNN,
// so that where a text begins and ends, and what it holds, shows. A Replace with other than the
// default matching options names them after it: `Replace "a.c" with "x" (regex, ignore case)`.
std::string CommandDisplayText(const EditCommand& command);

// The outcome of checking a new command. With a message, nothing may be added; with neither a
// command nor a message (no command selected), nothing is added and nothing is said.
struct CommandEntry {
    // The field a message is about, when it points at a place in it.
    enum class Field { None, This, With };

    std::optional<EditCommand> command;
    std::string message;
    Field field = Field::None;
    std::size_t position = 0;  // with a field: where in its text, in characters
};

// Checks the operands typed for `kind` (the combo index) and builds the command. `thisText` is
// the search text of Replace and ignored otherwise; `withText` is the replacement or the text to
// add; `match` applies to Replace only. A pattern or replacement the matcher refuses gives its
// message and the place of the fault.
CommandEntry CheckCommand(int kind, std::string_view thisText, std::string_view withText,
                          const MatchOptions& match = {});

}  // namespace brevanto
