#include "engine/EditCommand.h"

namespace brevanto {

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
        command.search = search;
        // A literal search always makes a command; a pattern is checked by the matcher that
        // compiles it.
        command.match = match;
    } else if (text.empty()) {
        check.problem = CommandProblem::EmptyText;
        return check;
    }
    check.command = std::move(command);
    return check;
}

}  // namespace brevanto
