// SPDX-License-Identifier: MIT
#include "engine/Matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/FileIo.h"

using namespace std::string_literals;

namespace brevanto {
namespace {

// Tests a find-and-replace matcher through its results: the new content, the count of
// replacements, and the errors for bad patterns or failed matching. Tables hold one case per row,
// with a search, a replacement, options and the expected outcome. A row that should work goes
// through CheckPattern, then a new Matcher, then ReplaceIn, which joins the untouched start of the
// content to the rewritten tail. Rows that should be refused must fail in both CheckPattern and
// the Matcher constructor. The later tests cover reuse of one matcher, large contents, and errors
// that appear only while matching.
constexpr MatchOptions kRegex{true, false, true};
// The three values are match case, whole word and regex, in this order. All are plain bools, so a
// swapped pair would still compile and quietly test something else.
constexpr MatchOptions kRegexIgnoreCase{false, false, true};
constexpr MatchOptions kRegexWord{true, true, true};
constexpr MatchOptions kIgnoreCase{false, false, false};
constexpr MatchOptions kWord{true, true, false};

// The whole new content, or nothing when the matcher leaves `content` as it is.
std::optional<std::string> ReplaceIn(Matcher& matcher, const std::string& content,
                                     std::size_t* count = nullptr) {
    // Lives until the return statement has copied the tail into a new string, so the returned text
    // does not depend on this buffer.
    fileio::ByteBuffer edited;
    const std::optional<Matcher::Result> result = matcher.Replace(content, edited);
    if (!result) {
        return std::nullopt;
    }
    // Written only when something was replaced. Without a match the caller's value stays, so
    // callers set it to 0 first.
    if (count != nullptr) {
        *count = result->replacements;
    }
    // The tail starts at the offset and runs to the end of the new content. For "hello, foo and
    // boo" with offset 4 and tail "0, f0 and b0", this gives "hell" + "0, f0 and b0".
    return content.substr(0, result->rewrite.offset) + std::string(result->rewrite.tail);
}

// Labels a row's options in failure messages: kRegexWord gives "regex, word", kIgnoreCase gives
// "literal, ignore case".
std::string Describe(const MatchOptions& options) {
    return std::string(options.regex ? "regex" : "literal") +
           (options.matchCase ? "" : ", ignore case") + (options.wholeWord ? ", word" : "");
}

TEST(MatcherTest, ReplacesAsDocumented) {
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, because the row with NUL bytes needs its full
        // length: "a\0b"s has three bytes, while a C string would end after the "a".
        std::string search;
        std::string replacement;
        MatchOptions options;
        std::string content;
        std::optional<std::string> expected;  // nothing: the content stays as it is
    };
    // The byte 0xFF occurs nowhere in valid UTF-8, so a single one makes the whole content count
    // as other text, even when the rest is well formed.
    const std::string invalid = "\xFF";
    // Some rows need tracing. With x* on "axxb", an empty match precedes "a", "xx" is replaced,
    // another empty match follows it before "b", and one more comes at the end: "-a--b-". For
    // foo|foobar as a whole word, "foo" fails inside "foobar" because "b" follows, so the second
    // alternative must still be tried. In "a\Q." the quoting is left open, and the whole-word
    // condition must still apply after it. "$10$1" reads the longest number first: group ten is
    // "10", group one is "1", giving "101".
    const Case cases[] = {
        // Anchors over LF and CR LF, with and without a last line break.
        {"^ at every line start, not after the last break", "^", "# ", kRegex, "a\nb\n\n",
         "# a\n# b\n# \n"},
        {"$ before every LF, not at the very end", "$", ";", kRegex, "a\nb\n", "a;\nb;\n"},
        {"$ before every CR LF", "$", ";", kRegex, "a\r\nb\r\n", "a;\r\nb;\r\n"},
        {"$ at the end of a last line without a break", "$", ";", kRegex, "a\r\nb", "a;\r\nb;"},
        {"a whole line over CR LF", "^(.*)$", "[$1]", kRegex, "ab\r\ncd\r\n", "[ab]\r\n[cd]\r\n"},
        {". matches no line break", "a.b", "X", kRegex, "a\nb a\rb a-b", "a\nb a\rb X"},
        {"\\R matches any line break", "\\R", "|", kRegex, "a\r\nb\nc\rd", "a|b|c|d"},
        {"\\z only at the very end", "\\z", "!", kRegex, "a\n", "a\n!"},
        // UTF-8: characters, case folding, word characters; bytes when the content is not UTF-8.
        {". is one character in UTF-8", "^.$", "x", kRegex, "\xC3\xA9\n\xC3\xA9\xC3\xA9\n",
         "x\n\xC3\xA9\xC3\xA9\n"},
        {". is one byte in other text", "^.$", "x", kRegex, "\xC3\xA9\n" + invalid + "\n",
         "\xC3\xA9\nx\n"},
        {"case folds beyond ASCII", "\xC3\x84pfel", "apple", kIgnoreCase,
         "\xC3\xA4pfel \xC3\x84PFEL", "apple apple"},
        {"case folds ASCII only in other text", "\xC3\x84pfel", "apple", kIgnoreCase,
         "\xC3\xA4pfel \xC3\x84PFEL" + invalid, "\xC3\xA4pfel apple" + invalid},
        // Patterns whose matches hold a literal and stay within a line.
        {"a literal after a repeat, over lines", "(\\w+)@example\\.com", "$1@example.org", kRegex,
         "a@example.com b@example.cox\r\nc\n@example.com d@example.com\n",
         "a@example.org b@example.cox\r\nc\n@example.com d@example.org\n"},
        {"two matches in one line and none between", "\\d+ EUR", "EUR", kRegex,
         "1 EUR 2 EUR\n\n3 EU\n4 EUR", "EUR EUR\n\n3 EU\nEUR"},
        {"a whole word of a regex with a literal", "\\w+-ed", "X", kRegexWord, "un-ed a-edb-ed",
         "X a-X"},
        {"regex ignoring case", "(\\w+)@EXAMPLE\\.com", "$1@example.org", kRegexIgnoreCase,
         "Ann@Example.COM", "Ann@example.org"},
        {"\\w knows letters beyond ASCII", "\\w+", "w", kRegex, "caf\xC3\xA9 na\xC3\xAFve", "w w"},
        {"\\b knows letters beyond ASCII", "\\b\xC3\xA9", "E", kRegex,
         "\xC3\xA9t\xC3\xA9 x\xC3\xA9", "Et\xC3\xA9 x\xC3\xA9"},
        // Whole words: no word character before or after the match.
        {"a whole word", "to", "X", kWord, "to toe Tom to_ (to)", "X toe Tom to_ (X)"},
        {"a whole word beyond ASCII", "to", "X", kWord, "to to\xC3\xA9 \xC3\xA9to",
         "X to\xC3\xA9 \xC3\xA9to"},
        {"a whole word that starts with punctuation", "-x", "Y", kWord, "a-x -x", "a-x Y"},
        {"a whole word of a regex", "\\d+", "N", kRegexWord, "a1 22 3b 4", "a1 N 3b N"},
        {"a whole word of an alternation", "foo|foobar", "X", kRegexWord, "foobar foo", "X X"},
        {"a whole word ignoring case",
         "\xC3\xA4",
         "ae",
         {false, true, false},
         "\xC3\x84 \xC3\x84h",
         "ae \xC3\x84h"},
        {"a whole word after a start-of-pattern setting", "(*UCP)x", "y", kRegexWord, "x xx",
         "y xx"},
        {"settings at the pattern's start", "(*NOTEMPTY)x*", "-", kRegex, "axxb", "a-b"},
        {"a pattern not to be compiled to machine code", "(*NO_JIT)b", "c", kRegex, "ab", "ac"},
        {"a whole word of a regex that ends quoting", "a\\Q.", "b", kRegexWord, "a. a.a", "b a.a"},
        // Empty matches, as PCRE2's global substitution replaces them.
        {"empty matches between characters", "x*", "-", kRegex, "abc", "-a-b-c-"},
        {"empty and non-empty matches", "x*", "-", kRegex, "axxb", "-a--b-"},
        {"empty matches between UTF-8 characters", "", "|", kRegex, "\xC3\xA9\xC3\xA9",
         "|\xC3\xA9|\xC3\xA9|"},
        {"an empty content stays empty", "x*", "-", kRegex, "", std::nullopt},
        // Groups and the replacement's syntax.
        {"numbered groups", "(\\w+)@(\\w+)", "$2 at $1, ${1}0", kRegex, "ann@host",
         "host at ann, ann0"},
        {"a number ends at its last digit", "(a)", "$1b${1}0", kRegex, "a", "aba0"},
        {"the whole match", "b+", "[$0]", kRegex, "abbc", "a[bb]c"},
        {"named groups", "(?<user>\\w+)@", "${user}#$user", kRegex, "ann@", "ann#ann"},
        {"$$ is a dollar", "a", "$$1", kRegex, "a", "$1"},
        {"a backslash is literal", "a", "\\n\\1", kRegex, "a", "\\n\\1"},
        {"a group with no part in the match", "(a)|b", "[$1]", kRegex, "ab", "[a][]"},
        {"group ten", "(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)", "$10$1", kRegex, "12345678910", "101"},
        // Without the regex option, search and replacement are literal.
        {"a literal search ignoring case", "a.c$", "$1\\", kIgnoreCase, "A.C$ abc$", "$1\\ abc$"},
        {"a literal search with \\E in it", "x\\E(", "y", kIgnoreCase, "X\\E( x\\e(", "y y"},
        {"a literal search with bytes that are not UTF-8", "a" + invalid, "b", kIgnoreCase,
         "A" + invalid + " \xC3\xA9", "b \xC3\xA9"},
        {"NUL bytes", "a\0b"s, "c", kIgnoreCase, "xA\0By"s, "xcy"},
        {"no match", "zz", "y", kRegex, "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the row to any failure below, as all rows share the same assertions.
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.search + "\" (" + Describe(c.options) + ")");
        // An ASSERT, because the constructor below throws for a refused pattern. A failure here
        // ends the whole test, so later rows do not run.
        ASSERT_EQ(CheckPattern(c.search, c.replacement, c.options), std::nullopt);
        Matcher matcher(c.search, c.replacement, c.options);
        // An expected value of nothing matches only a result of nothing; content returned
        // unchanged as a string would fail.
        EXPECT_EQ(ReplaceIn(matcher, c.content), c.expected);
    }
}

// Calls Replace directly, since ReplaceIn would hide where the content is split. The first "o" of
// "hello, foo and boo" is at index 4, and o+ takes each "oo" as one match, hence three
// replacements. The tail also carries the unmatched text between and after the matches.
TEST(MatcherTest, CountsReplacementsAndKeepsTheBytesBeforeTheFirst) {
    Matcher matcher("o+", "0", kRegex);
    const std::string content = "hello, foo and boo";
    fileio::ByteBuffer edited;
    const std::optional<Matcher::Result> result = matcher.Replace(content, edited);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->replacements, 3U);
    EXPECT_EQ(result->rewrite.offset, 4U);
    EXPECT_EQ(result->rewrite.tail, "0, f0 and b0");
}

TEST(MatcherTest, OneMatcherServesUtf8AndOtherContentsInTurn) {
    Matcher matcher("\xC3\xA9", "e", kIgnoreCase);
    const std::string invalid = "\xFF";
    // The second round makes UTF-8 content follow other content too, so state left over from
    // either kind would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReplaceIn(matcher, "\xC3\x89t\xC3\xA9"), "ete");
        // As bytes, the capital C3 89 and the small C3 A9 differ, and case folds for ASCII only.
        // So just the exact small letter is replaced, while the UTF-8 content above loses both.
        EXPECT_EQ(ReplaceIn(matcher, "\xC3\x89t\xC3\xA9" + invalid), "\xC3\x89te" + invalid);
    }
}

// The content is about 4.5 MB with one match in each line. ReplaceIn starts with a new buffer, so
// the room for the output has to come during the call.
TEST(MatcherTest, LargeContentsGrowTheOutput) {
    std::string content;
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        content += "user" + std::to_string(i) + "@example.com\n";
        expected += "user" + std::to_string(i) + "@example.org\n";
    }
    Matcher matcher("(\\w+)@example\\.com", "$1@example.org", kRegex);
    std::size_t count = 0;
    EXPECT_EQ(ReplaceIn(matcher, content, &count), expected);
    EXPECT_EQ(count, 200000U);
}

// Each refusal must carry the exact message and position, and the constructor must throw for the
// same input.
TEST(MatcherTest, RefusesBadPatternsAndUnknownGroups) {
    struct Case {
        std::string search;
        std::string replacement;
        MatchOptions options;
        std::string message;
        // Counted in bytes from the start of the replacement when inReplacement is true, otherwise
        // of the search. In "ab$10" the reference starts at byte 2.
        std::size_t offset;
        bool inReplacement;
    };
    // "a(b" fails at 3, the end of the pattern, where the parenthesis is still open. "a)b" gives 1
    // with and without whole word, so positions must refer to the search as it was passed in.
    // "$10" is refused as group ten and is not read as group one followed by "0".
    const Case cases[] = {
        {"a(b", "x", kRegex, "missing closing parenthesis", 3, false},
        {"a)b", "x", kRegex, "unmatched closing parenthesis", 1, false},
        {"a)b", "x", kRegexWord, "unmatched closing parenthesis", 1, false},
        {"x{2,1}", "x", kRegex, "numbers out of order in {} quantifier", 5, false},
        {"(a)", "$2", kRegex, "unknown substring", 0, true},
        {"(a)", "ab$10", kRegex, "unknown substring", 2, true},
        {"(?<n>a)", "${m}", kRegex, "unknown substring", 0, true},
        {"(a)", "x${1", kRegex, "expected closing curly bracket in replacement string", 1, true},
        {"(a)", "x$", kRegex, "invalid replacement string", 1, true},
        {"(a)", "$-", kRegex, "invalid replacement string", 0, true},
        {"(a)", "${}", kRegex, "invalid replacement string", 0, true},
        {"(a)", "${1a}", kRegex, "expected closing curly bracket in replacement string", 0, true},
        {"a\\Cb", "x", kRegex, "using \\C is disabled by the application", 3, false},
        {"(*UTF)\xFF", "x", kRegex, "using UTF is disabled by the application", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.search + "\" with \"" + c.replacement + "\" (" + Describe(c.options) +
                     ")");
        const std::optional<PatternError> error = CheckPattern(c.search, c.replacement, c.options);
        // Must stop here when there is no error, because the lines below dereference it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->offset, c.offset);
        EXPECT_EQ(error->inReplacement, c.inReplacement);
        EXPECT_THROW(Matcher(c.search, c.replacement, c.options), std::invalid_argument);
    }
    // Without the regex option nothing is a pattern or a reference.
    EXPECT_EQ(CheckPattern("a(b", "$2${", kIgnoreCase), std::nullopt);
    EXPECT_EQ(CheckPattern("a(b", "$2${", kWord), std::nullopt);
}

// The code point 20AC does not fit in one byte, so the pattern can work only on characters.
// Construction still succeeds; the error comes from Replace, and only once the content is not
// UTF-8.
TEST(MatcherTest, PatternsForUtf8OnlyFailOnOtherContent) {
    Matcher matcher("\\x{20AC}", "EUR", kRegex);
    EXPECT_EQ(ReplaceIn(matcher, "5 \xE2\x82\xAC"), "5 EUR");
    EXPECT_THROW(ReplaceIn(matcher, "5 \xE2\x82\xAC\xFF"), MatchError);
}

// The nested repeats can split a run of "a" in exponentially many ways: three letters already have
// four splits. As no split leads to a match, the search must end in an error instead of running
// on.
TEST(MatcherTest, ARunawayPatternStopsWithAnError) {
    Matcher matcher("(a+)+$", "x", kRegex);
    // The "b" makes every attempt fail. Without it, $ would match before the line break and the
    // first try would succeed.
    const std::string content = std::string(100000, 'a') + "b\n";
    try {
        ReplaceIn(matcher, content);
        // Reached only if the call returns normally. The try block is used instead of EXPECT_THROW
        // so that the message can be compared as well.
        FAIL() << "no MatchError";
    } catch (const MatchError& error) {
        EXPECT_EQ(std::string(error.what()), "pattern matching stopped: match limit exceeded");
    }
}

}  // namespace
}  // namespace brevanto
