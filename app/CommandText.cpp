// SPDX-License-Identifier: MIT
#include "app/CommandText.h"

#include <utility>

namespace brevanto {

namespace {

bool IsKind(int kind) {
    return kind >= 0 && kind < kCriterionKindCount;
}

// `text` between double quotes, its invisible characters written out: tab, CR and LF as \t, \r
// and \n, any other control character as \xNN. Everything else, a backslash included, is
// shown as it is, so that a regular expression reads as it was typed.
std::string Quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
        } else {
            quoted += c;
        }
    }
    return quoted += '"';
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
            return "Add to start of line";
        case 2:
            return "Add to end of line";
        case 3:
            return "Add to start of file";
        case 4:
            return "Add to end of file";
        default:
            return {};
    }
}

std::string CommandDisplayText(const EditCommand& command) {
    const int kind = static_cast<int>(command.kind);
    if (!IsKind(kind)) {
        return {};
    }
    std::string display(CriterionComboText(kind));
    if (command.kind == EditKind::Replace) {
        display.append(" ").append(Quoted(command.search)).append(" with ");
        return display.append(Quoted(command.text)).append(OptionsText(command.match));
    }
    return display.append(" ").append(Quoted(command.text));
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
