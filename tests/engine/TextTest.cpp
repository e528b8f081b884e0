// SPDX-License-Identifier: MIT
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileStatus.h"

namespace brevanto {
namespace {

// Checks how a text is split at a separator and which text each file status has. A separator ends
// a field instead of standing between two: "a;b;" gives the same fields as "a;b", ";;" gives two
// empty ones and an empty text gives none. Blanks around a field are kept.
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
    // Of the two separators at the end, the first closes x and the second closes an empty field.
    EXPECT_EQ(SplitString('\x05', "1\x05x\x05\x05"), (std::vector<std::string>{"1", "x", ""}));
}

TEST(FileStatusTextTest, EveryStatusHasItsText) {
    EXPECT_EQ(FileStatusText(FileStatus::Unchanged), "Unchanged");
    EXPECT_EQ(FileStatusText(FileStatus::Updated), "Updated");
    EXPECT_EQ(FileStatusText(FileStatus::NotFound), "Not found");
    EXPECT_EQ(FileStatusText(FileStatus::ReadOnly), "Read only");
    EXPECT_EQ(FileStatusText(FileStatus::Binary), "Binary");
    // A number that is none of the statuses above gives an empty text.
    EXPECT_EQ(FileStatusText(static_cast<FileStatus>(5)), "");
}

}  // namespace
}  // namespace brevanto
