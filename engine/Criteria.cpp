/*
 * Turns typed operands into a criteria row, a row into a command string, and that string back into
 * a command. MakeCriterion refuses operands that contain the field separator, because the later
 * steps join and cut fields at that character without escaping it. CommandStringFromRow reads the
 * row's storage text, not its display text, and passes the operands to EncodeCommand;
 * DecodeCommand reverses that encoding. Both readers cut their fields with SplitString.
 */
#include "engine/Criteria.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace brevanto {

namespace {

constexpr std::string_view kSeparatorMessage =
    "The text may not contain the control character with code 5.";

bool HasSeparator(std::string_view text) {
    return text.find(kFieldSeparator) != std::string_view::npos;
}

// Replaces the one "%s" of `format` by `operand`.
std::string Format(std::string_view format, std::string_view operand) {
    // `format` must contain "%s", since the position found is used unchecked. The operand is
    // appended, not scanned, so a "%s" typed by the user stays as it is.
    const std::size_t at = format.find("%s");
    std::string result;
    result.reserve(format.size() + operand.size());
    result.append(format.substr(0, at)).append(operand).append(format.substr(at + 2));
    return result;
}

// Reads a decimal integer the way the C library's atoi does (leading blanks, an optional sign,
// then digits; no digits give 0), with values beyond the range of int saturated.
int ParseLeadingInt(const std::string& text) {
    // strtol stops at the first character that is not a digit, so "12abc" gives 12. Where long is
    // wider than int, the clamp keeps the cast from changing the value.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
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

CriterionCheck MakeCriterion(int kind, std::string_view thisText, std::string_view withText) {
    CriterionCheck check;
    if (kind == static_cast<int>(CriterionKind::Replace)) {
        if (thisText.empty()) {
            check.message = "You must have a string to Replace";
            return check;
        }
        // An empty replacement passes: only the search text is required, so a Replace can delete
        // what it finds.
        if (HasSeparator(thisText) || HasSeparator(withText)) {
            check.message = kSeparatorMessage;
            return check;
        }
        CriterionRow row;
        row.display = "Replace ";
        row.display.append(thisText).append(" with ").append(withText);
        // For "abc" and "xyz" this stores abc, the separator, xyz: search first, the reverse of
        // the order in a command string.
        row.storage.append(thisText).append(1, kFieldSeparator).append(withText);
        row.kind = kind;
        check.row = std::move(row);
        return check;
    }

    std::string_view format;
    switch (kind) {
        case static_cast<int>(CriterionKind::AddLineStart):
            format = "Add %s to the start of every line";
            break;
        case static_cast<int>(CriterionKind::AddLineEnd):
            format = "Add %s to the end of every line";
            break;
        case static_cast<int>(CriterionKind::AddFileStart):
            format = "Add %s to the start of every file";
            break;
        case static_cast<int>(CriterionKind::AddFileEnd):
            format = "Add %s to the end of every file";
            break;
        default:
            return check;  // no command selected: nothing to add, nothing to say
    }
    // Tested after the switch, so that an unknown kind returns without a message even when the
    // text is empty.
    if (withText.empty()) {
        check.message = "You must have a string to add";
        return check;
    }
    if (HasSeparator(withText)) {
        check.message = kSeparatorMessage;
        return check;
    }
    check.row = CriterionRow{Format(format, withText), std::string(withText), kind};
    return check;
}

// The closing separator keeps an empty search as a field: kind 1 with text "x" ends in two
// separators, and SplitString returns "1", "x" and "".
std::string EncodeCommand(const EditCommand& command) {
    std::string result = std::to_string(command.kind);
    result.reserve(result.size() + command.text.size() + command.search.size() + 3);
    result.append(1, kFieldSeparator)
        .append(command.text)
        .append(1, kFieldSeparator)
        .append(command.search)
        .append(1, kFieldSeparator);
    return result;
}

EditCommand DecodeCommand(std::string_view commandString) {
    const std::vector<std::string> fields = SplitString(kFieldSeparator, commandString);
    EditCommand command;
    if (!fields.empty()) {
        // Without a first field the kind keeps its default 0, which is Replace.
        command.kind = ParseLeadingInt(fields[0]);
    }
    if (fields.size() > 1) {
        command.text = fields[1];
    }
    if (fields.size() > 2) {
        command.search = fields[2];
    }
    return command;
}

std::string CommandStringFromRow(const CriterionRow& row) {
    EditCommand command;
    command.kind = row.kind;
    if (row.kind == static_cast<int>(CriterionKind::Replace)) {
        std::vector<std::string> fields = SplitString(kFieldSeparator, row.storage);
        if (!fields.empty()) {
            command.search = std::move(fields[0]);
        }
        // A Replace with an empty replacement is stored as "abc" and a separator, which splits
        // into one field; the text then stays empty.
        if (fields.size() > 1) {
            command.text = std::move(fields[1]);
        }
    } else {
        // The whole storage text is the operand here, so it is not split.
        command.text = row.storage;
    }
    return EncodeCommand(command);
}

std::vector<std::string> SplitString(char separator, std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        fields.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    // With separator ',' "a,,b," gives "a", "" and "b": after the last separator `start` equals
    // the size and nothing is added. Empty input gives no fields at all, so callers check the
    // count before indexing.
    if (start < text.size()) {
        fields.emplace_back(text.substr(start));
    }
    return fields;
}

}  // namespace brevanto
