// The window's texts of the edit commands and the commands it builds from what was typed.
#include "app/CommandText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevanto::test {
namespace {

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
    const Case cases[] = {
        {0, "abc", "xyz", EditCommand{Replace, "abc", "xyz"}, "Replace abc with xyz", ""},
        {0, "abc", "", EditCommand{Replace, "abc", ""}, "Replace abc with ", ""},
        {0, " a ", " b ", EditCommand{Replace, " a ", " b "}, "Replace  a  with  b ", ""},
        {0, "a\r\nb", "c", EditCommand{Replace, "a\r\nb", "c"}, "Replace a\r\nb with c", ""},
        {0, "", "xyz", std::nullopt, "", "You must have a string to Replace"},
        {1, "ignored", "//", EditCommand{AddLineStart, "", "//"},
         "Add // to the start of every line", ""},
        {2, "", ";", EditCommand{AddLineEnd, "", ";"}, "Add ; to the end of every line", ""},
        {3, "", "#!", EditCommand{AddFileStart, "", "#!"}, "Add #! to the start of every file", ""},
        {4, "", "end", EditCommand{AddFileEnd, "", "end"}, "Add end to the end of every file", ""},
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
        if (entry.command) {
            EXPECT_EQ(CommandDisplayText(*entry.command), c.display);
        }
    }
}

TEST(CommandTextTest, ComboTexts) {
    EXPECT_EQ(CriterionComboText(0), "Replace");
    EXPECT_EQ(CriterionComboText(1), "Add to start of Line");
    EXPECT_EQ(CriterionComboText(2), "Add to end of Line");
    EXPECT_EQ(CriterionComboText(3), "Add to start of File");
    EXPECT_EQ(CriterionComboText(4), "Add to end of File");
    EXPECT_EQ(CriterionComboText(5), "");
    EXPECT_EQ(CriterionComboText(-1), "");
}

}  // namespace
}  // namespace brevanto::test
