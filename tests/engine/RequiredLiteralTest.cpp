// SPDX-License-Identifier: MIT
#include "engine/RequiredLiteral.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevanto {
namespace {

// Checks which literal text RequiredLiteralOnOneLine finds that each match of a pattern must hold,
// by running a table of patterns through it. The longest run of plain characters wins and the
// first of equals: "ab\d+cde" gives "cde", while "ab\Ncd" gives "ab". An optional or repeated
// character belongs to no run, so "ab?c" gives "a". The result is nullopt where no such text
// exists or a match may reach across a line break.
TEST(RequiredLiteralTest, FindsTheLiteralOnlyWhenMatchesStayInALine) {
    struct Case {
        std::string pattern;
        std::optional<std::string> literal;
    };
    const Case cases[] = {
        {"(\\w+)@example\\.com", "@example.com"},
        {"(a|b)c", "c"},
        {"(?<n>a)bc", "bc"},
        {"ab?c", "a"},
        {"x{2,3}yz", "yz"},
        {"x{,}yz", "x{,}yz"},
        {"ab\\d+cde", "cde"},
        {"[[:alpha:]]abc", "abc"},
        {"^\\w+ total$", " total"},
        {"\xC3\xA9+ab", "ab"},
        {"ab\xC3\xA9+", "ab"},
        {"a", "a"},
        {"ab\\Ncd", "ab"},
        // No literal outside groups, or alternatives at the top.
        {"", std::nullopt},
        {"(abc)", std::nullopt},
        {"a|b", std::nullopt},
        // Constructs that may match or look across a line break, or are not read here.
        {"a\\sb", std::nullopt},
        {"[^a]b", std::nullopt},
        {"[[:space:]]abc", std::nullopt},
        {"a\\nb", std::nullopt},
        {"a\nb", std::nullopt},
        {"(?i)abc", std::nullopt},
        {"(?s)a.b", std::nullopt},
        {"(?<=a)bc", std::nullopt},
        {"abc(?=\\n)", std::nullopt},
        {"\\Qab\\E", std::nullopt},
        {"abc\\z", std::nullopt},
        {"(a)bc\\1", std::nullopt},
        {"(*CR)abc", std::nullopt},
        {"x\\N{U+A}yz", std::nullopt},
    };
    // The pattern is traced because a failed comparison shows just the two literals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RequiredLiteralOnOneLine(c.pattern), c.literal);
    }
}

}  // namespace
}  // namespace brevanto
