// SPDX-License-Identifier: MIT
#include "selection/Wildcard.h"

#include <gtest/gtest.h>

namespace brevanto {
namespace {

// Checks the two halves of file type matching: a text is split into patterns at "," or ";", and a
// pattern is then matched against a whole file name. One blank after a separator is dropped and
// any other blank belongs to the pattern, so "*.htm;  *.html" yields " *.html", which the second
// table shows to match only names that begin with a blank. A closing separator adds no empty
// pattern, but a doubled one in the middle does.
TEST(ParsePatterns, SeparatorsAndEmptyPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {"*.htm; *.html", {"*.htm", "*.html"}},
        {"*.htm,*.html", {"*.htm", "*.html"}},
        {"*.htm, *.html", {"*.htm", "*.html"}},
        {"*.htm;*.html;", {"*.htm", "*.html"}},
        {"*.htm;  *.html", {"*.htm", " *.html"}},
        {"", {""}},
        {";", {""}},
        {"*.c;;*.h", {"*.c", "", "*.h"}},
        {"*.c ;*.h", {"*.c ", "*.h"}},
        {" *.c", {" *.c"}},
        {"*.*", {"*.*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        EXPECT_EQ(ParsePatterns(c.text), c.patterns);
    }
}

TEST(WildcardMatch, Names) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*", "anything", true},
        {"*.htm", "page.htm", true},
        {"*.htm", "page.HTM", true},
        {"*.HTM", "Page.htm", true},
        {"*.htm", "page.html", false},  // no short-name match
        {"*.html", "page.htm", false},
        {"?.c", "a.c", true},
        {"?.c", "ab.c", false},
        {"?.c", ".c", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*ab", "aab", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**", "x", true},
        {"x*", "x", true},
        {"", "x", false},
        {" *.html", "page.html", false},
        {" *.html", " page.html", true},
        {"*.c ", "a.c", false},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt", true},
        {"caf\xc3\xa9.txt", "CAF\xc3\xa9.TXT", true},
        {"caf?.txt", "caf\xc3\xa9.txt", true},  // "?" is one character, not one byte
        {"caf??.txt", "caf\xc3\xa9.txt", false},
        {"*?", "\xc3\xa9", true},
        {"*??", "\xc3\xa9", false},
        {"caf\xc3\x89.txt", "caf\xc3\xa9.txt", false},  // case folding is ASCII only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\", name \"" + c.name + "\"");
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches);
    }
}

}  // namespace
}  // namespace brevanto
