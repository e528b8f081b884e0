// SPDX-License-Identifier: MIT
#include "engine/UnifiedDiff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/TempDir.h"

namespace brevanto {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Applies `diff` with the real `patch -p0` in `dir`; true when patch reports success.
bool Patch(const TempDir& dir, const std::string& diff) {
    // The diff lies beside the file it patches, so a test file must not itself be named
    // changes.diff.
    const std::filesystem::path diffFile = dir.path() / "changes.diff";
    testsupport::WriteFile(diffFile, diff);
    // The command changes into the folder because the names in the diff are relative, and -p0
    // keeps them whole. --batch stops patch from asking questions, which would hang the test. The
    // folder's path stands in single quotes, so it must not hold one itself.
    const std::string command = "cd '" + dir.path().string() +
                                "' && patch -p0 --quiet --batch --no-backup-if-mismatch "
                                "< changes.diff >/dev/null 2>&1";
    // The status is 0 only when both cd and patch succeed; patch's own messages are thrown away,
    // so callers print the diff instead.
    return std::system(command.c_str()) == 0;
}

// The file `name` holding `oldContent`, patched with the diff made for it, holds `newContent`.
void ExpectPatchGives(const std::string& name, const std::string& oldContent,
                      const std::string& newContent) {
    // A new folder for each call, so that nothing a former patch left behind can affect this one.
    TempDir dir;
    dir.Write(name, oldContent);
    std::string diff;
    diff::AppendUnifiedDiff(diff, name, oldContent, newContent);
    // Equal contents must give no diff at all, not even the two header lines, and there is then
    // nothing to patch.
    if (oldContent == newContent) {
        EXPECT_EQ(diff, "");
        return;
    }
    // A failed ASSERT leaves this helper only; the calling test goes on with its next case.
    ASSERT_TRUE(Patch(dir, diff)) << diff;
    // Compared inside EXPECT_TRUE so that a failure prints the diff and not both contents, which
    // may be thousands of lines long.
    EXPECT_TRUE(ReadFile(dir.path() / name) == newContent) << diff;
}

TEST(UnifiedDiffTest, PatchTurnsTheOldContentIntoTheNewOne) {
    std::string manyLines;
    for (int i = 0; i < 60; ++i) {
        manyLines += "line " + std::to_string(i) + "\n";
    }
    std::string farApart = manyLines;
    farApart.replace(farApart.find("line 2\n"), 7, "LINE 2\n");
    farApart.replace(farApart.find("line 30\n"), 8, "");
    farApart.replace(farApart.find("line 58\n"), 8, "line 58\nadded\n");
    std::string close = manyLines;
    close.replace(close.find("line 10\n"), 8, "TEN\n");
    close.replace(close.find("line 16\n"), 8, "SIXTEEN\n");  // 5 unchanged lines between
    struct Case {
        const char* name;
        std::string oldContent;
        std::string newContent;
    };
    // The contents with a NUL byte are given their length, 6 (a, NUL, b, newline, 0xFF, newline),
    // as they would otherwise end at the NUL.
    const Case cases[] = {
        {"one line changed", "a\nb\nc\n", "a\nB\nc\n"},
        {"no final newline on either side", "a\nb", "a\nB"},
        {"final newline added", "a\nb", "a\nb\n"},
        {"final newline removed", "a\nb\n", "a\nb"},
        {"last line without newline changed", "x\ny\nz", "x\ny\nZZ"},
        {"empty to content", "", "new\n"},
        {"empty to content without newline", "", "new"},
        {"content to empty", "old\nlines\n", ""},
        {"content without newline to empty", "old", ""},
        {"CR LF lines", "a\r\nb\r\nc\r\n", "// a\r\n// b\r\n// c\r\n"},
        {"CR LF, last line without terminator", "a\r\nb", "a\r\nB"},
        {"change at the start", manyLines, "header\n" + manyLines},
        {"change at the end", manyLines, manyLines + "footer"},
        {"every line changed", manyLines,
         [&] {
             // Puts "// " before each of the 60 lines, so that old and new have no line in common.
             std::string out;
             for (int i = 0; i < 60; ++i) {
                 out += "// line " + std::to_string(i) + "\n";
             }
             return out;
         }()},
        {"far-apart changes make several hunks", manyLines, farApart},
        {"close changes share a hunk", manyLines, close},
        {"repeated lines", "x\nx\nx\ny\nx\nx\n", "x\ny\nx\nx\nx\nx\n"},
        {"equal", "same\n", "same\n"},
        {"NUL bytes and high bytes", std::string("a\0b\n\xff\n", 6),
         std::string("a\0B\n\xff\n", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPatchGives("file.txt", c.oldContent, c.newContent);
    }
}

// Each name holds something that could end or alter a file name in a diff's header: a space, a
// quote, a backslash, a tab, a newline, or bytes above 0x7F, once as UTF-8 and once not. Patch
// must find the file under its exact name.
TEST(UnifiedDiffTest, PathsPatchWouldMisreadAreWrittenSoThatItReadsThem) {
    for (const char* name : {"with space.txt", " leading space", "quote\"d", "back\\slash",
                             "tab\there", "new\nline", "caf\xc3\xa9.txt", "latin\xe9.txt"}) {
        SCOPED_TRACE(name);
        ExpectPatchGives(name, "old\n", "new\n");
    }
    std::string diff;
    diff::AppendUnifiedDiff(diff, "dir/plain.txt", "a\n", "b\n");
    // A plain path is written as it is, without quotes or a time, and a range of one line leaves
    // out its count.
    EXPECT_EQ(diff, "--- dir/plain.txt\n+++ dir/plain.txt\n@@ -1 +1 @@\n-a\n+b\n");
}

TEST(UnifiedDiffTest, HunksAreAsDiffWritesThem) {
    std::string diff;
    diff::AppendUnifiedDiff(diff, "f", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
                            "1\n2\n3\n4\nfive\n6\n7\n8\n9");
    EXPECT_EQ(diff,
              "--- f\n+++ f\n"
              "@@ -2,8 +2,8 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n-9\n+9\n"
              "\\ No newline at end of file\n");
    diff.clear();
    diff::AppendUnifiedDiff(diff, "f", "", "a\nb\n");
    EXPECT_EQ(diff, "--- f\n+++ f\n@@ -0,0 +1,2 @@\n+a\n+b\n");
    diff.clear();
    diff::AppendUnifiedDiff(diff, "f", "a\n", "");
    EXPECT_EQ(diff, "--- f\n+++ f\n@@ -1 +0,0 @@\n-a\n");
}

// The number of lines a shortest edit removes and adds, by the textbook quadratic method.
std::size_t ShortestEditSize(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // common[i][j] is the length of the longest common subsequence of a from i on and b from j on.
    // The extra row and column stand for an exhausted side and stay 0.
    std::vector<std::vector<std::size_t>> common(a.size() + 1,
                                                 std::vector<std::size_t>(b.size() + 1));
    // Runs from the end because each cell needs those after it; the test before the decrement lets
    // an unsigned index reach 0 without wrapping.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    // Each line outside the common subsequence is removed or added once: for {x, y} and {y} this
    // gives 2 + 1 - 2 * 1 = 1.
    return a.size() + b.size() - 2 * common[0][0];
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

TEST(UnifiedDiffTest, DifferenceIsShortestAndCorrectOnRandomContents) {
    // The fixed seed gives the same contents in each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const auto lines = [&random](std::size_t count) {
            std::vector<std::string> out(count);
            for (std::string& line : out) {
                // With just four different lines there are many ways to match them, and a poor
                // choice makes the difference longer than needed.
                line = std::string(1, static_cast<char>('a' + random() % 4));
            }
            return out;
        };
        // From 0 to 29 lines, so an empty side can occur too.
        const std::vector<std::string> a = lines(random() % 30);
        const std::vector<std::string> b = lines(random() % 30);
        const std::string oldContent = Join(a);
        const std::string newContent = Join(b);
        // With no context, every line of a hunk is a removed or an added one.
        std::size_t changed = 0;
        for (const diff::Hunk& hunk : diff::DiffHunks(oldContent, newContent, 0)) {
            changed += hunk.lines.size();
        }
        // The sizes are compared, not the hunks, since several shortest differences may exist.
        EXPECT_EQ(changed, ShortestEditSize(a, b));
        // Starting patch is slow, so it checks the content in 10 of the 200 rounds.
        if (round % 20 == 0) {
            ExpectPatchGives("r.txt", oldContent, newContent);
        }
    }
}

// Contents as an edit leaves them: mostly distinct lines with a few repeated ones, changed in a
// few places (lines replaced, added, removed, and copies of lines found elsewhere added), so that
// the changes are found by walking both sides together where that is exact, and by the full
// comparison where a changed line also stands elsewhere.
TEST(UnifiedDiffTest, EditedContentsGiveAShortestDifference) {
    std::mt19937 random(2027);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> a;
        for (int i = 0; i < 150; ++i) {
            // Gives 15 lines "}" and 9 empty ones among 150; the other 126 occur once each.
            a.push_back(i % 10 == 3 ? "}" : i % 17 == 0 ? "" : "line " + std::to_string(i));
        }
        std::vector<std::string> b = a;
        for (int change = 0, changes = 1 + static_cast<int>(random() % 6); change < changes;
             ++change) {
            // b cannot run empty: at most 6 changes take at most 4 lines each, which leaves at
            // least 126.
            const std::size_t at = random() % b.size();
            switch (random() % 5) {
                case 0:
                    b[at] += " changed";
                    break;
                case 1:
                    // Adds 0, 1 or 2 equal lines, so a change may also do nothing.
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), random() % 3,
                             "new " + std::to_string(change));
                    break;
                case 2:
                    // Removes 1 to 4 lines, cut off at the end of b.
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(b.size(), at + 1 + random() % 4)));
                    break;
                case 3:
                    // The added line also stands in a, so it may be matched in the wrong place.
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), a[random() % a.size()]);
                    break;
                default:
                    b[at] = a[random() % a.size()];
            }
        }
        std::size_t changed = 0;
        for (const diff::Hunk& hunk : diff::DiffHunks(Join(a), Join(b), 0)) {
            changed += hunk.lines.size();
        }
        EXPECT_EQ(changed, ShortestEditSize(a, b));
        if (round % 30 == 0) {
            ExpectPatchGives("e.txt", Join(a), Join(b));
        }
    }
}

TEST(UnifiedDiffTest, VeryDifferentLargeContentsStillGiveACorrectDiff) {
    // Lines from a small set, so that every line has matches on the other side and the search
    // for a shortest path gives up well before its end.
    std::mt19937 random(7);
    std::vector<std::string> a(20000);
    std::vector<std::string> b(20000);
    for (std::string& line : a) {
        line = std::to_string(random() % 50);
    }
    for (std::string& line : b) {
        line = std::to_string(random() % 50);
    }
    // Only correctness is checked: the shortest size is not promised here, and ShortestEditSize
    // would need a table of some 400 million cells.
    ExpectPatchGives("big.txt", Join(a), Join(b));
}

TEST(UnifiedDiffTest, ChangedPartOfALine) {
    const diff::LineChange change = diff::ChangedPart("int year = 2025;\n", "int year = 2026;\n");
    // "int year = 202" is 14 characters, and ";" with the newline makes the 2 at the end.
    EXPECT_EQ(change.commonPrefix, 14u);
    EXPECT_EQ(change.commonSuffix, 2u);
    const diff::LineChange grown = diff::ChangedPart("aa\n", "aaa\n");
    // The two parts must not overlap in the shorter line. "aa" is a common start of 2 and the
    // whole "aa\n" a common end of 3, but together they may cover just its 3 characters.
    EXPECT_EQ(grown.commonPrefix + grown.commonSuffix, 3u);
}

}  // namespace
}  // namespace brevanto
