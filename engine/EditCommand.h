// SPDX-License-Identifier: MIT
// One edit command as the engine applies it: a plain value with no window concept in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

enum class EditKind {
    Replace,
    AddLineStart,
    AddLineEnd,
    AddFileStart,
    AddFileEnd,
};

inline constexpr std::size_t kEditKindCount = 5;

// How a Replace finds its text. The defaults are a literal, case-sensitive search.
struct MatchOptions {
    bool matchCase = true;
    bool wholeWord = false;
    bool regex = false;

    bool operator==(const MatchOptions&) const = default;
};

struct EditCommand {
    EditKind kind = EditKind::Replace;
    std::string search;    // Replace: what to find; empty for the other kinds
    std::string text;      // Replace: the replacement; the other kinds: the text to add
    MatchOptions match{};  // Replace only

    bool operator==(const EditCommand&) const = default;
};

// Why a command cannot be made from what was typed.
enum class CommandProblem {
    None,
    EmptySearch,  // a Replace without a search text
    EmptyText,    // an Add without a text to add
    BadPattern,   // a regular expression that does not compile, or a replacement that refers to
                  // a group the pattern does not have
};

struct CommandCheck {
    std::optional<EditCommand> command;
    CommandProblem problem = CommandProblem::None;
    std::string detail;                // BadPattern: the matcher's own message
    std::size_t detailOffset = 0;      // BadPattern: where in the pattern (or replacement) it is
    bool detailInReplacement = false;  // BadPattern: the offset is in the replacement
};

// Checks the operands of a new command and builds it. `search` is ignored for the Add kinds.
CommandCheck MakeCommand(EditKind kind, std::string_view search, std::string_view text,
                         const MatchOptions& match = {});

}  // namespace brevanto
