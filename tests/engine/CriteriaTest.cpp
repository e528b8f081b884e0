/*
 * Checks the text form of edit commands with tables of inputs and expected results. An operand
 * pair becomes a row with a display and a storage text, the row becomes a command string, and that
 * string decodes to a command and encodes back again. The character with code 5 separates the
 * fields in storage and command strings, which is why operands that contain it are refused where
 * they would be stored. SplitString is tested first and on its own, and the last test covers the
 * fixed texts for kinds and file statuses.
 */
#include "engine/Criteria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileStatus.h"

namespace brevanto {
namespace {

using namespace std::string_literals;

// A separator ends a field rather than standing between two: "a;b;" gives the same two fields as
// "a;b", ";" gives one empty field and ";;" gives two. Empty text gives no field, and spaces are
// kept.
TEST(SplitStringTest, KeepsEmptyFieldsButNotAFinalOne) {
    struct Case {
        std::string text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"a;b;", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {";", {""}},
        {"", {}},
        {";;", {"", ""}},
        {" a ; b ", {" a ", " b "}},
        {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(SplitString(';', c.text), c.fields);
    }
    // The last separator closes an empty third field, so a command string without a second operand
    // still splits into three.
    EXPECT_EQ(SplitString(kFieldSeparator, "1\x05x\x05\x05"),
              (std::vector<std::string>{"1", "x", ""}));
}

// Kind 0 stores both operands, so the separator is refused in either. Kinds 1 to 4 use withText
// alone: kind 2 accepts "\x05" as thisText because that text is dropped.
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
        // Compared for good rows too, which must come with an empty message. Kinds -1 and 5 give
        // neither row nor message.
        EXPECT_EQ(check.message, c.message);
        if (c.display.empty()) {
            EXPECT_FALSE(check.row.has_value());
        } else {
            // An ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(check.row.has_value());
            EXPECT_EQ(*check.row, (CriterionRow{c.display, c.storage, c.kind}));
        }
    }
}

// The operands change places on the way: storage holds the searched text first, the command string
// holds the replacement first. Storage "abc\x05xyz" of kind 0 becomes the fields 0, xyz, abc.
TEST(CommandStringTest, RowsDecodeToTheirOperands) {
    struct Case {
        CriterionRow row;
        std::string commandString;
        EditCommand command;
    };
    const Case cases[] = {
        {{"", "abc\x05xyz", 0},
         "0\x05xyz\x05"
         "abc\x05",
         {0, "xyz", "abc"}},
        {{"", "abc\x05", 0},
         "0\x05\x05"
         "abc\x05",
         {0, "", "abc"}},
        {{"", " a \x05 b ", 0}, "0\x05 b \x05 a \x05", {0, " b ", " a "}},
        {{"", "x", 1}, "1\x05x\x05\x05", {1, "x", ""}},
        {{"", "a\r\nb", 3},
         "3\x05"
         "a\r\nb\x05\x05",
         {3, "a\r\nb", ""}},
        {{"", "t", 4}, "4\x05t\x05\x05", {4, "t", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("storage \"" + c.row.storage + "\"");
        const std::string commandString = CommandStringFromRow(c.row);
        EXPECT_EQ(commandString, c.commandString);
        EXPECT_EQ(DecodeCommand(commandString), c.command);
        // Encodes the expected command, not the decoded one, so a mistake in decoding cannot hide
        // one in encoding.
        EXPECT_EQ(EncodeCommand(c.command), c.commandString);
    }
}

// "12abc" reads as 12, a field without leading digits as 0, and 99999999999 is held at 2147483647,
// the largest 32-bit int. Missing fields become empty operands.
TEST(CommandStringTest, KindIsReadFromLeadingDigits) {
    struct Case {
        std::string commandString;
        EditCommand command;
    };
    const Case cases[] = {
        {"", {0, "", ""}},
        {"x\x05t", {0, "t", ""}},
        {"12abc\x05t\x05s\x05", {12, "t", "s"}},
        {"-1\x05t\x05\x05", {-1, "t", ""}},
        {"99999999999\x05", {2147483647, "", ""}},
        {"\x05\x05s", {0, "", "s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command \"" + c.commandString + "\"");
        EXPECT_EQ(DecodeCommand(c.commandString), c.command);
    }
}

TEST(TextsTest, ComboAndStatusTexts) {
    EXPECT_EQ(CriterionComboText(0), "Replace");
    EXPECT_EQ(CriterionComboText(1), "Add to start of Line");
    EXPECT_EQ(CriterionComboText(2), "Add to end of Line");
    EXPECT_EQ(CriterionComboText(3), "Add to start of File");
    EXPECT_EQ(CriterionComboText(4), "Add to end of File");
    EXPECT_EQ(CriterionComboText(5), "");
    EXPECT_EQ(CriterionComboText(-1), "");

    EXPECT_EQ(FileStatusText(FileStatus::Unchanged), "Unchanged");
    EXPECT_EQ(FileStatusText(FileStatus::Updated), "Updated");
    EXPECT_EQ(FileStatusText(FileStatus::NotFound), "Not found");
    EXPECT_EQ(FileStatusText(FileStatus::ReadOnly), "Read only");
    // Value 4 gets an empty text, just as CriterionComboText answers 5 and -1.
    EXPECT_EQ(FileStatusText(static_cast<FileStatus>(4)), "");
}

}  // namespace
}  // namespace brevanto
