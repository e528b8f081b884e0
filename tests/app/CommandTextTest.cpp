// SPDX-License-Identifier: MIT
// The window's texts of the edit commands and the commands it builds from what was typed.
#include "app/CommandText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevanto::test {
namespace {

// Runs tables of typed texts through CheckCommand and passes the command it builds on to
// CommandDisplayText, so that one row pins both the stored command and the text shown for it.
// Refused input is checked by its message, and for bad patterns also by the field and position it
// points to. The later tests call the text functions directly, with commands built by hand. The
// tests share no state, and each table loop sets a trace, so that a failure names its row.
TEST(CheckCommandTest, BuildsCommandsAndRefusesMissingOperands) {
    using enum EditKind;
    struct Case {
        int kind;
        std::string thisText;
        std::string withText;
        std::optional<EditCommand> command;
        std::string display;
        std::string message;
    };
    // Spaces around a text are kept, not trimmed. An empty second text is fine for Replace, which
    // then deletes what it finds, but refused for the Add kinds. These take only the second text:
    // "ignored" in the first one is gone from the expected command.
    const Case cases[] = {
        {0, "abc", "xyz", EditCommand{Replace, "abc", "xyz"}, R"(Replace "abc" with "xyz")", ""},
        {0, "abc", "", EditCommand{Replace, "abc", ""}, R"(Replace "abc" with "")", ""},
        {0, " a ", " b ", EditCommand{Replace, " a ", " b "}, R"(Replace " a " with " b ")", ""},
        {0, "a\r\nb", "c", EditCommand{Replace, "a\r\nb", "c"}, R"(Replace "a\r\nb" with "c")", ""},
        {0, "", "xyz", std::nullopt, "", "You must have a string to Replace"},
        {1, "ignored", "//", EditCommand{AddLineStart, "", "//"}, R"(Add to start of line "//")",
         ""},
        {2, "", ";", EditCommand{AddLineEnd, "", ";"}, R"(Add to end of line ";")", ""},
        {3, "", "#!", EditCommand{AddFileStart, "", "#!"}, R"(Add to start of file "#!")", ""},
        {4, "", "end", EditCommand{AddFileEnd, "", "end"}, R"(Add to end of file "end")", ""},
        {1, "this", "", std::nullopt, "", "You must have a string to add"},
        {4, "", "", std::nullopt, "", "You must have a string to add"},
        // No command selected: nothing, and nothing said.
        {-1, "a", "b", std::nullopt, "", ""},
        {5, "a", "b", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", with \"" + c.withText + "\"");
        const CommandEntry entry = CheckCommand(c.kind, c.thisText, c.withText);
        EXPECT_EQ(entry.message, c.message);
        EXPECT_EQ(entry.command, c.command);
        // A refused row has no command to describe, so its display column stays empty and is not
        // compared.
        if (entry.command) {
            EXPECT_EQ(CommandDisplayText(*entry.command), c.display);
        }
    }
}

TEST(CheckCommandTest, RowsNameTheMatchingOptionsAndRefusedPatternsPointAtTheFault) {
    const struct {
        MatchOptions match;
        std::string search;
        std::string replacement;
        std::string display;
    } rows[] = {
        {{}, "abc", "xyz", R"(Replace "abc" with "xyz")"},
        {{false, false, false}, "abc", "xyz", R"(Replace "abc" with "xyz" (ignore case))"},
        {{true, true, false}, "abc", "xyz", R"(Replace "abc" with "xyz" (whole word))"},
        {{false, false, true},
         "(\\d+) EUR",
         "EUR $1",
         R"(Replace "(\d+) EUR" with "EUR $1" (regex, ignore case))"},
        {{false, true, true},
         "a.c",
         "",
         R"(Replace "a.c" with "" (regex, ignore case, whole word))"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.display);
        const CommandEntry entry = CheckCommand(0, row.search, row.replacement, row.match);
        // Stops the test here on a refusal, since the next lines dereference the optional.
        ASSERT_TRUE(entry.command);
        EXPECT_EQ(entry.command->match, row.match);
        EXPECT_EQ(CommandDisplayText(*entry.command), row.display);
    }
    // The Add kinds take no options.
    const CommandEntry add = CheckCommand(1, "", "//", {false, true, true});
    ASSERT_TRUE(add.command);
    EXPECT_EQ(CommandDisplayText(*add.command), R"(Add to start of line "//")");

    // The position counts characters, not bytes.
    const CommandEntry bad = CheckCommand(0, "\u00e9[a", "x", {true, false, true});
    EXPECT_FALSE(bad.command);
    EXPECT_EQ(bad.field, CommandEntry::Field::This);
    EXPECT_EQ(bad.position, 3u);
    // Searching backwards from index 0 can match only at the start, so this is a prefix test. The
    // wording between the prefix and the position is left open.
    EXPECT_EQ(bad.message.rfind("The regular expression is not valid: ", 0), 0u) << bad.message;
    EXPECT_TRUE(bad.message.ends_with(" at position 3")) << bad.message;

    // The pattern itself is valid here. The replacement names a group that the pattern does not
    // define, so the fault belongs to the other field.
    const CommandEntry badGroup = CheckCommand(0, "(a)", "${nope}", {true, false, true});
    EXPECT_FALSE(badGroup.command);
    EXPECT_EQ(badGroup.field, CommandEntry::Field::With);
    EXPECT_EQ(badGroup.message.rfind("The replacement is not valid: ", 0), 0u) << badGroup.message;
}

TEST(CommandTextTest, RowsQuoteTheirTextsAndShowInvisibleCharacters) {
    using enum EditKind;
    // The expected rows are raw strings: \t in them is a backslash and a t, not a tab. The control
    // characters need the explicit length 3, because a plain literal would end at its leading zero
    // byte.
    const struct {
        EditCommand command;
        std::string row;
    } rows[] = {
        {{Replace, "Python", "Snake"}, R"(Replace "Python" with "Snake")"},
        {{Replace, "two words", " "}, R"(Replace "two words" with " ")"},
        {{Replace, "a\tb", "a\r\nb"}, R"(Replace "a\tb" with "a\r\nb")"},
        // Other control characters by their code; a backslash and quotes stand for themselves.
        {{Replace, std::string("\0\x1b\x7f", 3), "\\d \"q\""},
         R"(Replace "\x00\x1B\x7F" with "\d "q"")"},
        {{AddLineEnd, "", ";"}, R"(Add to end of line ";")"},
        {{AddFileEnd, "", "\n"}, R"(Add to end of file "\n")"},
        // Text beyond ASCII is shown as it is.
        {{AddLineStart, "", "\u00e9t\u00e9"}, "Add to start of line \"\u00e9t\u00e9\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_EQ(CommandDisplayText(row.command), row.row);
    }
}

// The numbers are the same kinds that CheckCommand takes. One step outside 0 to 4 on either side
// gives an empty text, not a failure.
TEST(CommandTextTest, ComboTexts) {
    EXPECT_EQ(CriterionComboText(0), "Replace");
    EXPECT_EQ(CriterionComboText(1), "Add to start of line");
    EXPECT_EQ(CriterionComboText(2), "Add to end of line");
    EXPECT_EQ(CriterionComboText(3), "Add to start of file");
    EXPECT_EQ(CriterionComboText(4), "Add to end of file");
    EXPECT_EQ(CriterionComboText(5), "");
    EXPECT_EQ(CriterionComboText(-1), "");
}

}  // namespace
}  // namespace brevanto::test
