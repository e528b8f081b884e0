// SPDX-License-Identifier: MIT
#include "engine/EditCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace brevanto {
namespace {

// Replace needs a search text but accepts an empty replacement, which deletes the matches. The
// adding kinds need a text and drop the search they are given, so "ignored" comes back as "". Here
// "\x05" is an ordinary text.
TEST(MakeCommandTest, BuildsCommandsAndRefusesMissingOperands) {
    using enum EditKind;
    struct Case {
        EditKind kind;
        std::string search;
        std::string text;
        CommandProblem problem;
        EditCommand command;  // when there is no problem
    };
    const Case cases[] = {
        {Replace, "abc", "xyz", CommandProblem::None, {Replace, "abc", "xyz"}},
        {Replace, "abc", "", CommandProblem::None, {Replace, "abc", ""}},
        {Replace, "", "xyz", CommandProblem::EmptySearch, {}},
        {AddLineStart, "ignored", "//", CommandProblem::None, {AddLineStart, "", "//"}},
        {AddLineEnd, "", ";", CommandProblem::None, {AddLineEnd, "", ";"}},
        {AddFileStart, "", "\x05", CommandProblem::None, {AddFileStart, "", "\x05"}},
        {AddFileEnd, "x", "", CommandProblem::EmptyText, {}},
        {AddLineStart, "", "", CommandProblem::EmptyText, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        SCOPED_TRACE(c.search + " / " + c.text);
        const CommandCheck check = MakeCommand(c.kind, c.search, c.text);
        EXPECT_EQ(check.problem, c.problem);
        // The command is present exactly when there is no problem, so callers may test either one.
        EXPECT_EQ(check.command.has_value(), c.problem == CommandProblem::None);
        if (check.command) {
            EXPECT_EQ(*check.command, c.command);
        }
    }
}

TEST(MakeCommandTest, MatchOptionsAreKeptForReplaceOnly) {
    const MatchOptions options{false, true, true};
    EXPECT_EQ(MakeCommand(EditKind::Replace, "a+b", "x", options).command->match, options);
    // An adding kind gets default options whatever was passed.
    EXPECT_EQ(MakeCommand(EditKind::AddLineEnd, "a", "x", options).command->match, MatchOptions{});
}

TEST(MakeCommandTest, RefusesBadPatternsWithTheMatchersMessage) {
    const MatchOptions regex{true, false, true};
    CommandCheck check = MakeCommand(EditKind::Replace, "a(b", "x", regex);
    EXPECT_EQ(check.problem, CommandProblem::BadPattern);
    EXPECT_FALSE(check.command);
    EXPECT_EQ(check.detail, "missing closing parenthesis");
    // Offset 3 is the end of "a(b", the point where the closing parenthesis is missed.
    EXPECT_EQ(check.detailOffset, 3U);
    EXPECT_FALSE(check.detailInReplacement);

    check = MakeCommand(EditKind::Replace, "(a)", "x$2", regex);
    EXPECT_EQ(check.problem, CommandProblem::BadPattern);
    EXPECT_EQ(check.detail, "unknown substring");
    // The offset counts within the replacement "x$2" and points at its "$". The pattern has one
    // group, so $2 refers to nothing. The flag below tells which of the two texts the offset
    // belongs to.
    EXPECT_EQ(check.detailOffset, 1U);
    EXPECT_TRUE(check.detailInReplacement);

    // Without the regex option, nothing is a pattern.
    EXPECT_EQ(MakeCommand(EditKind::Replace, "a(b", "$2", {false, true, false}).problem,
              CommandProblem::None);
}

}  // namespace
}  // namespace brevanto
