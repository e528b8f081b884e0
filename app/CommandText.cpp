#include "app/CommandText.h"

#include <utility>

namespace brevanto {

namespace {

bool IsKind(int kind) {
    return kind >= 0 && kind < kCriterionKindCount;
}

// Replaces the one "%s" of `format` by `operand`.
std::string Format(std::string_view format, std::string_view operand) {
    const std::size_t at = format.find("%s");
    std::string result;
    result.reserve(format.size() + operand.size());
    result.append(format.substr(0, at)).append(operand).append(format.substr(at + 2));
    return result;
}

std::string_view ProblemText(CommandProblem problem) {
    switch (problem) {
        case CommandProblem::EmptySearch:
            return "You must have a string to Replace";
        case CommandProblem::EmptyText:
            return "You must have a string to add";
        case CommandProblem::BadPattern:
        case CommandProblem::None:
            break;
    }
    return {};
}

}  // namespace

std::string_view CriterionComboText(int kind) {
    switch (kind) {
        case 0:
            return "Replace";
        case 1:
            return "Add to start of Line";
        case 2:
            return "Add to end of Line";
        case 3:
            return "Add to start of File";
        case 4:
            return "Add to end of File";
        default:
            return {};
    }
}

std::string CommandDisplayText(const EditCommand& command) {
    switch (command.kind) {
        case EditKind::Replace: {
            std::string display = "Replace ";
            display.append(command.search).append(" with ").append(command.text);
            return display;
        }
        case EditKind::AddLineStart:
            return Format("Add %s to the start of every line", command.text);
        case EditKind::AddLineEnd:
            return Format("Add %s to the end of every line", command.text);
        case EditKind::AddFileStart:
            return Format("Add %s to the start of every file", command.text);
        case EditKind::AddFileEnd:
            return Format("Add %s to the end of every file", command.text);
    }
    return {};
}

CommandEntry CheckCommand(int kind, std::string_view thisText, std::string_view withText) {
    CommandEntry entry;
    if (!IsKind(kind)) {
        return entry;  // no command selected: nothing to add, nothing to say
    }
    CommandCheck made = MakeCommand(static_cast<EditKind>(kind), thisText, withText);
    if (!made.command) {
        entry.message = ProblemText(made.problem);
        return entry;
    }
    entry.command = std::move(made.command);
    return entry;
}

}  // namespace brevanto
