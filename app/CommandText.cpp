#include "app/CommandText.h"

#include "engine/Text.h"

namespace brevanto {

namespace {

constexpr std::string_view kSeparatorMessage =
    "The text may not contain the control character with code 5.";

bool HasSeparator(std::string_view text) {
    return text.find(kFieldSeparator) != std::string_view::npos;
}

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

CriterionCheck MakeCriterion(int kind, std::string_view thisText, std::string_view withText) {
    CriterionCheck check;
    if (!IsKind(kind)) {
        return check;  // no command selected: nothing to add, nothing to say
    }
    CommandCheck made = MakeCommand(static_cast<EditKind>(kind), thisText, withText);
    if (!made.command) {
        check.message = ProblemText(made.problem);
        return check;
    }
    const EditCommand& command = *made.command;
    if (HasSeparator(command.search) || HasSeparator(command.text)) {
        check.message = kSeparatorMessage;
        return check;
    }
    CriterionRow row{CommandDisplayText(command), command.text, kind};
    if (command.kind == EditKind::Replace) {
        row.storage.assign(command.search).append(1, kFieldSeparator).append(command.text);
    }
    check.row = std::move(row);
    return check;
}

std::optional<EditCommand> CommandFromRow(const CriterionRow& row) {
    if (!IsKind(row.kind)) {
        return std::nullopt;
    }
    EditCommand command;
    command.kind = static_cast<EditKind>(row.kind);
    if (command.kind == EditKind::Replace) {
        std::vector<std::string> fields = SplitString(kFieldSeparator, row.storage);
        if (!fields.empty()) {
            command.search = std::move(fields[0]);
        }
        if (fields.size() > 1) {
            command.text = std::move(fields[1]);
        }
    } else {
        command.text = row.storage;
    }
    return command;
}

std::vector<EditCommand> CommandsFromRows(const std::vector<CriterionRow>& rows) {
    std::vector<EditCommand> commands;
    commands.reserve(rows.size());
    for (const CriterionRow& row : rows) {
        if (std::optional<EditCommand> command = CommandFromRow(row)) {
            commands.push_back(std::move(*command));
        }
    }
    return commands;
}

}  // namespace brevanto
