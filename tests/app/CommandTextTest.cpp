// The window's texts of the edit commands and the rows of its criteria list.
#include "app/CommandText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanto::test {
namespace {

TEST(MakeCriterionTest, BuildsRowsAndRefusesBadOperands) {
    struct Case {
        int kind;
        std::string thisText;
        std::string withText;
        std::string display;  // empty: no row
        std::string storage;
        std::string message;
    };
    const Case cases[] = {
        {0, "abc", "xyz", "Replace abc with xyz", "abc\x05xyz", ""},
        {0, "abc", "", "Replace abc with ", "abc\x05", ""},
        {0, " a ", " b ", "Replace  a  with  b ", " a \x05 b ", ""},
        {0, "a\r\nb", "c", "Replace a\r\nb with c",
         "a\r\nb\x05"
         "c",
         ""},
        {0, "", "xyz", "", "", "You must have a string to Replace"},
        {0, "a\x05", "b", "", "", "The text may not contain the control character with code 5."},
        {0, "a", "\x05", "", "", "The text may not contain the control character with code 5."},
        {1, "ignored", "//", "Add // to the start of every line", "//", ""},
        {2, "", ";", "Add ; to the end of every line", ";", ""},
        {3, "", "#!", "Add #! to the start of every file", "#!", ""},
        {4, "", "end", "Add end to the end of every file", "end", ""},
        {1, "this", "", "", "", "You must have a string to add"},
        {4, "", "", "", "", "You must have a string to add"},
        {3, "\x05", "x\x05y", "", "",
         "The text may not contain the control character with code 5."},
        {2, "\x05", "x", "Add x to the end of every line", "x", ""},
        {-1, "a", "b", "", "", ""},
        {5, "a", "b", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", with \"" + c.withText + "\"");
        const CriterionCheck check = MakeCriterion(c.kind, c.thisText, c.withText);
        EXPECT_EQ(check.message, c.message);
        if (c.display.empty()) {
            EXPECT_FALSE(check.row.has_value());
        } else {
            ASSERT_TRUE(check.row.has_value());
            EXPECT_EQ(*check.row, (CriterionRow{c.display, c.storage, c.kind}));
        }
    }
}

TEST(CommandFromRowTest, RowsGiveBackTheirCommands) {
    struct Case {
        CriterionRow row;
        std::optional<EditCommand> command;
    };
    using enum EditKind;
    const Case cases[] = {
        {{"", "abc\x05xyz", 0}, EditCommand{Replace, "abc", "xyz"}},
        {{"", "abc\x05", 0}, EditCommand{Replace, "abc", ""}},
        {{"", " a \x05 b ", 0}, EditCommand{Replace, " a ", " b "}},
        {{"", "x", 1}, EditCommand{AddLineStart, "", "x"}},
        {{"", ";", 2}, EditCommand{AddLineEnd, "", ";"}},
        {{"", "a\r\nb", 3}, EditCommand{AddFileStart, "", "a\r\nb"}},
        {{"", "t", 4}, EditCommand{AddFileEnd, "", "t"}},
        {{"", "t", 5}, std::nullopt},
        {{"", "t", -1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.row.kind) + ", storage \"" + c.row.storage + "\"");
        EXPECT_EQ(CommandFromRow(c.row), c.command);
    }
    // What the window adds, it runs as typed; rows of no kind are left out.
    const std::vector<CriterionRow> rows = {
        *MakeCriterion(0, "a", "b").row, {"", "x", 9}, *MakeCriterion(2, "", ";").row};
    EXPECT_EQ(CommandsFromRows(rows),
              (std::vector<EditCommand>{{Replace, "a", "b"}, {AddLineEnd, "", ";"}}));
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
