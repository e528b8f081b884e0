// SPDX-License-Identifier: MIT
// The dry run's diff of a file edited in pieces: the whole-file diff's hunks where a hunk fits in
// memory, and in every case a patch that gives what the real run gives.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/Commands.h"
#include "common/TempDir.h"
#include "common/Utf16.h"
#include "engine/ChunkedDiff.h"
#include "engine/EditRun.h"
#include "engine/FileEdit.h"
#include "engine/UnifiedDiff.h"

namespace brevanto {
namespace {

using testsupport::Add;
using testsupport::ReadFile;
using testsupport::Regex;
using testsupport::Repeat;
using testsupport::Replace;
using testsupport::TempDir;
using testsupport::Utf16File;
using testsupport::WriteFile;

// A dry run's output as the command line prints it: each changed file's unified diff.
class DiffSink : public EditRunSink {
public:
    explicit DiffSink(std::string path) : m_path(std::move(path)) {}

    void AccessError(const std::string& path, const std::string& message) override {
        errors.push_back(path + ": " + message);
    }
    void FileChange(std::size_t, std::string_view oldContent,
                    std::string_view newContent) override {
        diff::AppendUnifiedDiff(text, m_path, oldContent, newContent);
    }
    bool WantsDiffInPieces() const override { return true; }
    bool FileDiffPart(std::size_t, std::string_view part) override {
        EXPECT_FALSE(part.empty());
        text += part;
        ++parts;
        return parts < partsWanted;
    }

    std::size_t parts = 0;
    std::size_t partsWanted = std::numeric_limits<std::size_t>::max();

    std::string text;
    std::vector<std::string> errors;

private:
    std::string m_path;
};

struct DryRun {
    std::string diff;
    std::size_t changes = 0;
    std::vector<FileStatus> statuses;
};

DryRun Preview(const std::string& path, const std::vector<EditCommand>& commands,
               RunOptions options) {
    options.dryRun = true;
    DiffSink sink(path);
    const EditRunResult result = RunEdit(commands, {path}, sink, options);
    EXPECT_TRUE(sink.errors.empty()) << sink.errors.front();
    return {sink.text, result.changes, result.statuses};
}

// The real run, unrecorded.
void Edit(const std::string& path, const std::vector<EditCommand>& commands, RunOptions options) {
    DiffSink sink(path);
    RunEdit(commands, {path}, sink, options);
    EXPECT_TRUE(sink.errors.empty()) << sink.errors.front();
}

// `diff` applied by patch to a copy of `original`: the patched bytes.
std::string Patched(const TempDir& dir, const std::string& original, const std::string& diff) {
    const std::string copy = (dir.path() / "patched.txt").string();
    const std::string diffFile = (dir.path() / "changes.diff").string();
    WriteFile(copy, original);
    WriteFile(diffFile, diff);
    // Every context line must match: a hunk short of context is applied only with fuzz.
    const std::string command = "patch --quiet --force --fuzz=0 --no-backup-if-mismatch '" + copy +
                                "' '" + diffFile + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << diff;
    return ReadFile(copy);
}

// The removed and the added lines of a diff: "-N +M".
std::string ChangedLines(std::string_view diff) {
    std::size_t removed = 0;
    std::size_t added = 0;
    for (std::size_t at = 0; at < diff.size(); at = diff.find('\n', at) + 1) {
        if (diff.substr(at, 4) == "--- " || diff.substr(at, 4) == "+++ ") {
            continue;
        }
        removed += diff[at] == '-' ? 1u : 0u;
        added += diff[at] == '+' ? 1u : 0u;
    }
    return "-" + std::to_string(removed) + " +" + std::to_string(added);
}

// Whether each hunk of `diff` has 3 unchanged lines before and after its changes, or as many as
// `oldContent` has there.
bool EveryHunkHasItsContext(std::string_view diff, std::string_view oldContent) {
    const std::size_t oldLines =
        static_cast<std::size_t>(std::count(oldContent.begin(), oldContent.end(), '\n') +
                                 (!oldContent.empty() && oldContent.back() != '\n' ? 1 : 0));
    std::size_t at = 0;
    while ((at = diff.find("\n@@ -", at)) != std::string_view::npos) {
        at += 5;
        std::size_t oldStart = 0;
        std::size_t oldCount = 1;
        const std::string header(diff.substr(at, diff.find('\n', at) - at));
        if (std::sscanf(header.c_str(), "%zu,%zu", &oldStart, &oldCount) < 1) {
            return false;
        }
        std::vector<char> kinds;
        for (at = diff.find('\n', at) + 1;
             at < diff.size() && diff[at] != '@' && diff.substr(at, 4) != "--- ";
             at = diff.find('\n', at) + 1) {
            if (diff[at] != '\\') {
                kinds.push_back(diff[at]);
            }
        }
        const auto lead = static_cast<std::size_t>(
            std::find_if(kinds.begin(), kinds.end(), [](char k) { return k != ' '; }) -
            kinds.begin());
        const auto trail = static_cast<std::size_t>(
            std::find_if(kinds.rbegin(), kinds.rend(), [](char k) { return k != ' '; }) -
            kinds.rbegin());
        const std::size_t first = oldCount == 0 ? oldStart : oldStart - 1;
        if ((lead < 3 && first != 0) || (trail < 3 && first + oldCount != oldLines)) {
            return false;
        }
        --at;
    }
    return true;
}

// Contents whose changes fall on the pieces' boundaries, at the first and last lines, across
// line breaks, with and without a final line break, CR LF lines, none at all, and UTF-16; each
// command list's chunked dry-run diff against the whole-file one, and patched against the real run.
TEST(ChunkedDiffTest, PatchGivesTheRealRunAndHunksMatchTheWholeFileDiff) {
    std::string numbered;
    for (int i = 1; i <= 60; ++i) {
        numbered += "line " + std::to_string(i) + (i % 9 == 0 ? " 2025" : "") + "\n";
    }
    const std::vector<std::string> contents = {
        numbered,
        numbered + "2025 last line without break",
        "2025 first\n" + Repeat("same\n", 20) + "2025 last\n",
        Repeat("a 2025 b 20252025 c 202\n", 9) + "2025",
        Repeat("line one\r\nline two\r\n", 7) + "last\r",
        std::string(150, 'x') + "\n" + std::string(90, 'y') + "2025" + std::string(70, 'y'),
        "\xEF\xBB\xBF" + Repeat("bom école 2025\r\n", 8),
        Repeat("one\ntwo 2025\nthree\n", 3) + std::string(1, '\0') + "2025 tail\n",
        Repeat("no change here\n", 12),
        // Changes next to equal lines, which a second comparison may move along them.
        Repeat("same\n", 3) + "other\n" + Repeat("x\n", 8),
        "p\np\np\nA\nB\nB\nB\nB\nt\n" + Repeat("q\n", 5),
        "\n\n2025\n\n",
        "x",
        // UTF-16, whose diff is of its bytes: lines end at each 0A byte, that of an LF or of a
        // character such as U+010A or U+0A2A.
        Utf16File(numbered, false),
        Utf16File(Repeat("line one\r\nline two\r\n", 7) + "last\r", true),
        Utf16File("Ċ ਪ 2025 𝄞\n" + Repeat("same ഀ\n", 12) + "2025 😀 last", false),
        Utf16File("2025 first\n" + Repeat("same\n", 20) + "2025 last\n", true),
    };
    const std::vector<std::vector<EditCommand>> commandLists = {
        {Replace("2025", "2026")},
        {Replace("2025", "")},
        {Replace("2025", "twenty\ntwenty-five")},
        {Replace("2025\n", "")},
        {Replace("\n", " ")},
        {Replace("e\nl", "E\nL")},
        {Replace("line", "line")},
        {Replace("a", "b"), Replace("b", "a")},
        {Replace("\r\n", "\n")},
        {Replace("\\d+", "<$0>", Regex())},
        {Replace("^same\\n", "", Regex())},
        {Replace("(?s)one.*?two", "ONE-TWO", Regex())},
        {Replace("\\w+\\z", "END", Regex())},
        {Add(EditKind::AddLineStart, "// ")},
        {Add(EditKind::AddLineEnd, ";")},
        {Add(EditKind::AddFileStart, "HEAD")},
        {Add(EditKind::AddFileEnd, "TAIL")},
        {Add(EditKind::AddFileStart, "same\n")},
        {Replace("A\nB\n", "Z\n")},
        {Replace("2025", "2026"), Add(EditKind::AddLineEnd, " x"), Replace("6 x", "6!"),
         Replace("(?m)^l", "L", Regex()), Add(EditKind::AddFileStart, "H"),
         Add(EditKind::AddLineStart, "> ")},
    };
    TempDir dir;
    const std::string path = (dir.path() / "file.txt").string();
    for (std::size_t t = 0; t < contents.size(); ++t) {
        for (std::size_t l = 0; l < commandLists.size(); ++l) {
            RunOptions whole;
            whole.editBinary = true;
            whole.chunkedFrom = std::numeric_limits<std::size_t>::max();
            WriteFile(path, contents[t]);
            const DryRun expected = Preview(path, commandLists[l], whole);
            Edit(path, commandLists[l], whole);
            const std::string edited = ReadFile(path);
            std::set<std::string> patched;  // the diffs already applied
            for (const std::size_t chunk :
                 {std::size_t{16}, std::size_t{17}, std::size_t{61}, std::size_t{4096}}) {
                SCOPED_TRACE("content " + std::to_string(t) + ", commands " + std::to_string(l) +
                             ", piece " + std::to_string(chunk));
                WriteFile(path, contents[t]);
                RunOptions chunked = whole;
                chunked.chunkedFrom = 0;
                chunked.chunkSize = chunk;
                const DryRun got = Preview(path, commandLists[l], chunked);
                EXPECT_EQ(got.changes, expected.changes);
                EXPECT_EQ(got.statuses, expected.statuses);
                EXPECT_EQ(ReadFile(path), contents[t]);
                EXPECT_EQ(got.diff.empty(), edited == contents[t]);
                if (!got.diff.empty() && patched.insert(got.diff).second) {
                    EXPECT_EQ(Patched(dir, contents[t], got.diff), edited);
                    EXPECT_TRUE(EveryHunkHasItsContext(got.diff, contents[t])) << got.diff;
                }
                // Every hunk fits in memory: compared line by line as the whole file is.
                // The same hunks, or where repeated lines allow several shortest diffs (as for the
                // added line among equal ones of content 6 with commands 15), one as short.
                if (got.diff != expected.diff) {
                    EXPECT_EQ(ChangedLines(got.diff), ChangedLines(expected.diff)) << got.diff;
                }
            }
        }
    }
}

// The stretches an edit tells are checked against the old file: one that does not hold the old
// bytes it names (a fault of the edit) is taken as made, so no line is shown unchanged that is not.
TEST(ChunkedDiffTest, StretchesThatAreNotTheOldBytesAreTakenAsMade) {
    using detail::Stretch;
    const std::string old = "a\nb\nc\nd\n";
    TempDir dir;
    const std::string path = dir.Write("old.txt", old).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Case {
        std::string content;
        std::vector<Stretch> stretches;
    };
    const std::vector<Case> cases = {
        {"a\nB\nc\nd\n", {{8, 0}}},                       // claims the changed line is copied
        {"a\nb\nc\nd\ne\n", {{4, 0}, {6, 4}}},            // claims bytes past the old end
        {"a\nc\nd\n", {{6, Stretch::kMade}}},             // tells nothing
        {"x\nb\nc\nd\n", {{1, Stretch::kMade}, {7, 0}}},  // the wrong old offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::string text;
        detail::StreamDiff diff(
            fd, old.size(), "f", [&text](std::string_view part) { text += part; }, 1 << 20);
        // Given in two parts, the stretches cut where the bytes are.
        const std::size_t half = c.stretches[0].length / 2;
        const Stretch first{half, c.stretches[0].from};
        const Stretch second{c.stretches[0].length - half, c.stretches[0].from == Stretch::kMade
                                                               ? Stretch::kMade
                                                               : c.stretches[0].from + half};
        diff.Take(std::string_view(c.content).substr(0, half), {&first, 1});
        std::vector<Stretch> rest = {second};
        rest.insert(rest.end(), c.stretches.begin() + 1, c.stretches.end());
        diff.Take(std::string_view(c.content).substr(half), rest);
        diff.Finish();
        std::string expected;
        diff::AppendUnifiedDiff(expected, "f", old, c.content);
        EXPECT_EQ(text, expected);
    }
    ::close(fd);
}

// The bytes this process has written so far (its write and pwrite calls), from /proc.
std::size_t BytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::size_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no wchar in /proc/self/io";
    return 0;
}

// A hunk far larger than the diff's memory bound (every line changed, with a removed line
// between): its body goes to the scratch file once, its added lines included, and patch still
// gives the real run's bytes.
TEST(ChunkedDiffTest, LargeHunkIsSpilledOnce) {
    std::string content;
    for (int i = 0; i < 4000; ++i) {
        content += (i % 50 == 7 ? "gone " : "line ") + std::to_string(i) + "\n";
    }
    const std::vector<EditCommand> commands = {Replace("gone \\d+\\n", "", Regex()),
                                               Add(EditKind::AddLineEnd, " and a longer end")};
    TempDir dir;
    const std::string path = dir.Write("file.txt", content).string();
    RunOptions options;
    options.chunkedFrom = 0;
    options.chunkSize = 1024;  // the diff's memory bound too
    const std::size_t before = BytesWritten();
    const DryRun got = Preview(path, commands, options);
    const std::size_t spilled = BytesWritten() - before;
    EXPECT_GT(spilled, 0u);
    EXPECT_LE(spilled, got.diff.size());
    Edit(path, commands, options);
    EXPECT_EQ(Patched(dir, content, got.diff), ReadFile(path));
}

// A file of a few mebibytes, held whole by a real run, has its dry run's diff made in pieces (on
// one thread and on workers) for a sink told its diffs as text: the whole-file diff.
TEST(ChunkedDiffTest, AFileOfAFewMebibytesIsDiffedInPiecesAsTheWholeFileIs) {
    std::string content;
    for (int i = 0; i < 120000; ++i) {
        content.append("line ").append(std::to_string(i)).append(i % 9 == 4 ? " 2025\n" : "\n");
    }
    ASSERT_GT(content.size(), detail::kDiffInPiecesFrom);
    const std::vector<EditCommand> commands = {Replace("2025", "twenty\ntwenty-five"),
                                               Add(EditKind::AddLineEnd, ";")};
    TempDir dir;
    const std::string path = dir.Write("file.txt", content).string();
    const std::string other = dir.Write("other.txt", "2025\n").string();
    TempDir editedDir;
    const std::string edited = editedDir.Write("file.txt", content).string();
    Edit(edited, commands, {});
    std::string expected;
    diff::AppendUnifiedDiff(expected, path, content, ReadFile(edited));
    // Read once and diffed from memory, in one piece and in many.
    for (const auto& [jobs, chunk] :
         {std::pair{1u, RunOptions().chunkSize}, std::pair{2u, RunOptions().chunkSize},
          std::pair{1u, std::size_t{4096}}}) {
        SCOPED_TRACE(std::to_string(jobs) + " workers, pieces of " + std::to_string(chunk));
        RunOptions options;
        options.dryRun = true;
        options.jobs = jobs;
        options.chunkSize = chunk;
        DiffSink sink(path);
        const EditRunResult result = RunEdit(commands, {path, other}, sink, options);
        EXPECT_TRUE(sink.errors.empty());
        // Told as it is made on one thread; a worker's is told whole at its turn.
        EXPECT_EQ(sink.parts > 2, jobs == 1);
        EXPECT_EQ(sink.text.substr(0, expected.size()), expected);
        EXPECT_EQ(result.changes, 4u);
        EXPECT_EQ(ReadFile(path), content);
    }
}

// A sink that wants no more of a diff ends it there; the dry run goes on and tells the same.
TEST(ChunkedDiffTest, ADiffEndsWhereTheSinkWantsNoMore) {
    const std::string content = Repeat("a line of 2025\n", 4000);
    const std::vector<EditCommand> commands = {Replace("2025", "2026")};
    TempDir dir;
    const std::string path = dir.Write("file.txt", content).string();
    RunOptions options;
    options.dryRun = true;
    options.chunkedFrom = 0;
    options.chunkSize = 1024;
    DiffSink sink(path);
    sink.partsWanted = 1;
    const EditRunResult result = RunEdit(commands, {path}, sink, options);
    const DryRun whole = Preview(path, commands, options);
    EXPECT_TRUE(sink.errors.empty());
    EXPECT_EQ(sink.parts, 1u);
    EXPECT_TRUE(whole.diff.starts_with(sink.text));
    EXPECT_LT(sink.text.size(), whole.diff.size());
    EXPECT_EQ(result.changes, 1u);
    EXPECT_EQ(result.statuses, whole.statuses);
    EXPECT_EQ(ReadFile(path), content);
}

}  // namespace
}  // namespace brevanto
