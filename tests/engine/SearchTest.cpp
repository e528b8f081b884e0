// SPDX-License-Identifier: MIT
#include "engine/Search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace brevanto {
namespace {

// Every occurrence, left to right without overlap, as a replace visits them.
std::vector<std::size_t> AllOccurrences(std::string_view text, std::string_view needle) {
    ByteSearcher searcher(text, needle);
    std::vector<std::size_t> found;
    // Goes on behind each match, so "aa" in "aaaa" is found at 0 and 2 and not at 1. An empty
    // needle has to give npos at once, since adding its size would never move the search forward.
    for (std::size_t at = searcher.Find(0); at != ByteSearcher::npos;
         at = searcher.Find(at + needle.size())) {
        found.push_back(at);
    }
    return found;
}

// The reference answer: the same walk without overlap, made with the standard library's find.
std::vector<std::size_t> Expected(std::string_view text, std::string_view needle) {
    std::vector<std::size_t> found;
    // string_view::find finds an empty needle at every position, so the loop below would stay at 0
    // for ever.
    if (needle.empty()) {
        return found;
    }
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        found.push_back(at);
    }
    return found;
}

TEST(ByteSearcherTest, FindsEveryOccurrenceWithoutOverlap) {
    // Moves the needle well away from the start of the text: the second xy lies at 40 + 2 + 40 =
    // 82.
    const std::string block(40, '.');
    struct Case {
        std::string text;
        std::string needle;
        std::vector<std::size_t> found;
    };
    // Positions count bytes, and case matters. The last row finds A9 at 41, in the middle of a
    // two-byte character.
    const Case cases[] = {
        {"abc", "", {}},
        {"", "a", {}},
        {"ab", "abc", {}},
        {"aaaa", "aa", {0, 2}},
        {"aaa", "aa", {0}},
        {"abcabc", "c", {2, 5}},
        {block + "xy" + block + "xy", "xy", {40, 82}},
        {block + block + "needle", "needle", {80}},
        {"needle" + block + block, "needle", {0}},
        {block + "ne\0dle"s + block, "ne\0dle"s, {40}},
        {block + "nEEDLE" + block, "needle", {}},
        {block + "\xC3\xA9" + block, "\xA9", {41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("needle \"" + c.needle + "\" in " + std::to_string(c.text.size()) + " bytes");
        EXPECT_EQ(AllOccurrences(c.text, c.needle), c.found);
    }
}

TEST(ByteSearcherTest, AgreesWithAPlainSearchOnRandomTexts) {
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(42);
    const auto draw = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Small alphabets make near-matches and overlaps common.
    const auto randomText = [&draw](int length, int alphabet) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            text += static_cast<char>('a' + draw(0, alphabet - 1));
        }
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        const int alphabet = draw(2, 4);
        const std::string text = randomText(draw(0, 300), alphabet);
        // At least one letter, while the text may be empty or shorter than the needle.
        const std::string needle = randomText(draw(1, 8), alphabet);
        SCOPED_TRACE("text \"" + text + "\", needle \"" + needle + "\"");
        ASSERT_EQ(AllOccurrences(text, needle), Expected(text, needle));
    }
}

TEST(ByteSearcherTest, NearMatchesEverywhereStillGiveTheRightAnswer) {
    // Every position passes the first/last byte filter and fails the comparison.
    const std::string needle = std::string(200, 'a') + "ba";
    std::string text(1 << 20, 'a');
    // The single b is in the last 202 bytes, so each earlier window fails, and not before its last
    // two bytes are compared.
    text.replace(text.size() - needle.size(), needle.size(), needle);
    EXPECT_EQ(AllOccurrences(text, needle), std::vector<std::size_t>{text.size() - needle.size()});
}

}  // namespace
}  // namespace brevanto
