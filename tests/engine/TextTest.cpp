// SPDX-License-Identifier: MIT
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileStatus.h"

namespace brevanto {
namespace {

// Checks the small text helpers: splitting at a separator, the length of the common start of two
// texts, and the text of a file status. Each test calls its function directly and shares nothing
// with the others. In the split, an empty field at the end is dropped once: ";;" holds three empty
// fields and gives two.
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
    // A control character separates as well; of the two empty fields at the end one stays.
    EXPECT_EQ(SplitString('\x05', "1\x05x\x05\x05"), (std::vector<std::string>{"1", "x", ""}));
}

// The first difference found wherever it falls: in or after a large block, a small one, a word.
TEST(CommonPrefixLengthTest, FindsTheFirstDifferenceWhereverItFalls) {
    // The positions below lie on both sides of the multiples of 8, 64 and 4096, and 8999 is the
    // last byte.
    const std::string base(9000, 'x');
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{63},
                                 std::size_t{64}, std::size_t{100}, std::size_t{4095},
                                 std::size_t{4096}, std::size_t{4160}, std::size_t{8999}}) {
        SCOPED_TRACE(at);
        std::string other = base;
        other[at] = 'y';
        EXPECT_EQ(CommonPrefixLength(base, other), at);
        EXPECT_EQ(CommonPrefixLength(other, base), at);
        // Here nothing differs: the shorter text ends first, so its length is the answer.
        EXPECT_EQ(CommonPrefixLength(base, std::string_view(base).substr(0, at)), at);
    }
    EXPECT_EQ(CommonPrefixLength(base, base), base.size());
    EXPECT_EQ(CommonPrefixLength("", "abc"), 0u);
}

TEST(FileStatusTextTest, EveryStatusHasItsText) {
    EXPECT_EQ(FileStatusText(FileStatus::Unchanged), "Unchanged");
    EXPECT_EQ(FileStatusText(FileStatus::Updated), "Updated");
    EXPECT_EQ(FileStatusText(FileStatus::NotFound), "Not found");
    EXPECT_EQ(FileStatusText(FileStatus::ReadOnly), "Read only");
    EXPECT_EQ(FileStatusText(FileStatus::Binary), "Binary");
    // A value without a text of its own gives an empty one.
    EXPECT_EQ(FileStatusText(static_cast<FileStatus>(5)), "");
}

}  // namespace
}  // namespace brevanto
