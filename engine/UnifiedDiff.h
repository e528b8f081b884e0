// SPDX-License-Identifier: MIT
// Line differences between a file's old and new content, in the unified format that `diff -u`
// writes and `patch` reads, and in a structured form for a window to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::diff {

struct DiffLine {
    enum class Kind : char { Context = ' ', Removed = '-', Added = '+' };

    Kind kind = Kind::Context;
    // The line's bytes with its terminator ("\n", "\r\n"), if it has one: only the last line of
    // a content may have none.
    std::string_view text;
};

// One hunk: a run of changed lines with up to `context` unchanged lines around it. Lines are
// numbered from 1, as in a hunk header; a side with no line in the hunk is numbered by the line
// before it (0 at the start of the content).
struct Hunk {
    std::size_t oldStart = 0;
    std::size_t oldCount = 0;
    std::size_t newStart = 0;
    std::size_t newCount = 0;
    std::vector<DiffLine> lines;  // in order; within a change, the removed lines come first
};

// The hunks that turn `oldContent` into `newContent`, whose lines view both contents (which must
// outlive them). The line difference is minimal while it is cheap to find (Myers' algorithm,
// after setting aside the lines that occur on one side only), and merely correct for very
// different large contents. Nothing when the contents are equal.
std::vector<Hunk> DiffHunks(std::string_view oldContent, std::string_view newContent,
                            std::size_t context = 3);

// Appends the unified diff of one file: "--- PATH", "+++ PATH" and its hunks, with
// "\ No newline at end of file" after a last line that has no terminator. The path is written
// as given, unless patch would misread it: a path with spaces is ended by a tab, and one with
// control characters, quotes or backslashes (or spaces at its ends) is written as a C string.
// Appends nothing when the contents are equal.
void AppendUnifiedDiff(std::string& out, std::string_view path, std::string_view oldContent,
                       std::string_view newContent, std::size_t context = 3);

// The parts of AppendUnifiedDiff's output, for a diff made a hunk at a time.
// "--- PATH" and "+++ PATH", each with its line break.
void AppendFileHeader(std::string& out, std::string_view path);
// "@@ -START,COUNT +START,COUNT @@" and its line break (a count of 1 is left out).
void AppendHunkHeader(std::string& out, const Hunk& hunk);
// A hunk's line: its kind, its text, and after a text without terminator kNoNewlineAtEnd.
void AppendHunkLine(std::string& out, const DiffLine& line);
// What follows a hunk line's text when the text has no terminator.
inline constexpr std::string_view kNoNewlineAtEnd = "\n\\ No newline at end of file\n";

// Where two versions of a line differ: the bytes they share at their start and at their end
// (not overlapping), so that a window can mark the part in between.
struct LineChange {
    std::size_t commonPrefix = 0;
    std::size_t commonSuffix = 0;
};
LineChange ChangedPart(std::string_view oldLine, std::string_view newLine);

}  // namespace brevanto::diff
