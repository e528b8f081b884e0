// SPDX-License-Identifier: MIT
#include "engine/EditCommand.h"

#include "engine/Matcher.h"

namespace brevanto {

// Builds a command only once its operands pass: a failed check returns early with `problem` set
// and `command` empty. A Replace needs a search text, and its pattern is compiled for checking
// only when the options call for the matcher; its replacement may be empty. The Add kinds need a
// text, and leave `search` and `match` at their defaults whatever was passed.
CommandCheck MakeCommand(EditKind kind, std::string_view search, std::string_view text,
                         const MatchOptions& match) {
    CommandCheck check;
    EditCommand command;
    command.kind = kind;
    command.text = text;
    if (kind == EditKind::Replace) {
        if (search.empty()) {
            check.problem = CommandProblem::EmptySearch;
            return check;
        }
        if (NeedsMatcher(match)) {
            if (const std::optional<PatternError> error = CheckPattern(search, text, match)) {
                check.problem = CommandProblem::BadPattern;
                check.detail = error->message;
                check.detailOffset = error->offset;
                check.detailInReplacement = error->inReplacement;
                return check;
            }
        }
        command.search = search;
        command.match = match;
    } else if (text.empty()) {
        check.problem = CommandProblem::EmptyText;
        return check;
    }
    check.command = std::move(command);
    return check;
}

}  // namespace brevanto
