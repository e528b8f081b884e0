// SPDX-License-Identifier: MIT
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

// The characters of the UTF-8 text `bytes` before byte `offset`.
std::size_t CharacterPosition(std::string_view bytes, std::size_t offset) {
    std::size_t characters = 0;
    for (const char byte : bytes.substr(0, offset)) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return characters;
}

// " (regex, ignore case, whole word)" for the options that differ from the defaults; empty when
// none does.
std::string OptionsText(const MatchOptions& match) {
    std::string names;
    const auto add = [&names](bool set, std::string_view name) {
        if (set) {
            names.append(names.empty() ? "" : ", ").append(name);
        }
    };
    add(match.regex, "regex");
    add(!match.matchCase, "ignore case");
    add(match.wholeWord, "whole word");
    return names.empty() ? names : " (" + names + ")";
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
            return display + OptionsText(command.match);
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

CommandEntry CheckCommand(int kind, std::string_view thisText, std::string_view withText,
                          const MatchOptions& match) {
    CommandEntry entry;
    if (!IsKind(kind)) {
        return entry;  // no command selected: nothing to add, nothing to say
    }
    CommandCheck made = MakeCommand(static_cast<EditKind>(kind), thisText, withText, match);
    if (made.problem == CommandProblem::BadPattern) {
        const std::string_view field = made.detailInReplacement ? withText : thisText;
        entry.field =
            made.detailInReplacement ? CommandEntry::Field::With : CommandEntry::Field::This;
        entry.position = CharacterPosition(field, made.detailOffset);
        entry.message = made.detailInReplacement ? "The replacement is not valid: "
                                                 : "The regular expression is not valid: ";
        entry.message += made.detail + " at position " + std::to_string(entry.position);
        return entry;
    }
    if (!made.command) {
        entry.message = ProblemText(made.problem);
        return entry;
    }
    entry.command = std::move(made.command);
    return entry;
}

}  // namespace brevanto
