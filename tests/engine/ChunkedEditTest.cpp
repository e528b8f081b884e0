// SPDX-License-Identifier: MIT
// Files edited in pieces: the same result as a whole-file edit, recorded, undone, recovered after
// a kill, and within an address-space limit smaller than the file.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/Commands.h"
#include "common/TempDir.h"
#include "common/Utf16.h"
#include "engine/EditRun.h"
#include "engine/Journal.h"

namespace brevanto {
namespace {

using testsupport::Add;
using testsupport::ReadFile;
using testsupport::Regex;
using testsupport::Repeat;
using testsupport::Replace;
using testsupport::StatOf;
using testsupport::TempDir;
using testsupport::Utf16File;
using testsupport::WriteFile;

class ErrorSink : public EditRunSink {
public:
    void AccessError(const std::string& path, const std::string& message) override {
        errors.push_back(path + ": " + message);
    }
    void FileChange(std::size_t, std::string_view, std::string_view) override { ++shown; }
    void FileChangeNotShown(std::size_t index, std::size_t oldSize, std::size_t newSize) override {
        notShown.push_back({index, oldSize, newSize});
    }

    std::vector<std::string> errors;
    std::size_t shown = 0;
    std::vector<std::vector<std::size_t>> notShown;
};

struct Outcome {
    std::string content;
    std::vector<FileStatus> statuses;
    std::vector<std::string> errors;
};

Outcome Edit(const TempDir& dir, std::string_view content, const std::vector<EditCommand>& commands,
             RunOptions options) {
    const std::string path = dir.Write("file.txt", content).string();
    ErrorSink sink;
    const EditRunResult result = RunEdit(commands, {path}, sink, options);
    return {ReadFile(path), result.statuses, sink.errors};
}

// Every command kind and matching option, alone and in a list.
const std::vector<std::vector<EditCommand>>& CommandLists() {
    static const std::vector<std::vector<EditCommand>> lists = {
        {Replace("2025", "2026")},
        {Replace("2025", "")},
        {Replace("2025", "twenty twenty-five, a longer text")},
        {Replace("line", "line")},  // equal to its match: Unchanged
        {Replace("a", "b"), Replace("b", "a")},
        {Replace("\r\n", "\n")},
        {Replace("école", "SCHOOL", {false, false, false})},
        {Replace("line", "LINE", {true, true, false})},
        {Replace("\\d+", "<$0>", Regex())},
        {Replace("^", "> ", Regex())},
        {Replace("$", ";", Regex())},
        {Replace("x*", "-", Regex())},
        {Replace("(?<=o)r|e$", "R", Regex())},
        {Replace("(?s)one.*?two", "ONE-TWO", Regex())},
        {Replace("\\bl\\w+", "[$0]", Regex())},
        {Replace("(\\w)(\\w*)\\R", "$2$1\n", Regex())},
        {Replace("\\w+\\z", "END", Regex())},
        {Replace("(?s).", "[$0]", Regex())},   // every character, those beyond 16 bits too
        {Replace("\\n^", "-", Regex())},       // a line start after a piece's last LF
        {Replace("\\N{U+41}", "b", Regex())},  // fails on text that is not UTF-8
        {Replace("𝄞", "x"), Replace("o", "😀")},
        {Add(EditKind::AddLineStart, "// ")},
        {Add(EditKind::AddLineEnd, ";")},
        {Add(EditKind::AddFileStart, "HEAD")},
        {Add(EditKind::AddFileEnd, "TAIL")},
        {Replace("2025", "2026"), Add(EditKind::AddLineEnd, " x"), Replace("6 x", "6!"),
         Replace("(?m)^l", "L", Regex()), Add(EditKind::AddFileStart, "H"),
         Add(EditKind::AddLineStart, "> ")},
    };
    return lists;
}

// `content` edited by `commands` whole and in pieces of each size of `pieces`: the same bytes,
// statuses and errors. Returns the whole-file edit's outcome.
Outcome ExpectPiecesGiveTheWhole(const TempDir& dir, const std::string& content,
                                 const std::vector<EditCommand>& commands, RunOptions whole,
                                 std::initializer_list<std::size_t> pieces) {
    whole.chunkedFrom = std::numeric_limits<std::size_t>::max();
    const Outcome expected = Edit(dir, content, commands, whole);
    for (const std::size_t chunk : pieces) {
        SCOPED_TRACE("piece " + std::to_string(chunk));
        RunOptions chunked = whole;
        chunked.chunkedFrom = 0;
        chunked.chunkSize = chunk;
        const Outcome got = Edit(dir, content, commands, chunked);
        EXPECT_EQ(got.content, expected.content);
        EXPECT_EQ(got.statuses, expected.statuses);
        EXPECT_EQ(got.errors, expected.errors);
    }
    return expected;
}

// Every command list on contents whose matches, line breaks and characters fall across the
// pieces' boundaries: the same bytes and statuses as a whole-file edit, for several piece sizes.
TEST(ChunkedEditTest, GivesWhatTheWholeFileEditGives) {
    const std::vector<std::string> contents = {
        Repeat("a 2025 b 20252025 c 202\n", 9) + "2025",
        Repeat("line one\r\nline two\r\n", 7) + "last\r",
        std::string(150, 'x') + "\n" + std::string(90, 'y') + "2025" + std::string(70, 'y'),
        "a\rb\r\nc\r\n\r\n\n\nd\r",
        Repeat("héllo wörld ÉCOLE école — 𝄞 line\n", 6),
        "\xEF\xBB\xBF" + Repeat("bom école 2025\r\n", 8),
        Repeat("caf\xE9 line caf\xE9 2025\n", 8),
        Repeat("one\ntwo 2025\nthree\n", 3) + std::string(1, '\0') + "2025 tail\n",
        // Not UTF-8, with a NUL byte pieces later: binary, whatever a command would make of it.
        "caf\xE9 " + std::string(40, 'x') + std::string(1, '\0') + "\n",
        "",
        "x",
    };
    TempDir dir;
    for (std::size_t t = 0; t < contents.size(); ++t) {
        for (std::size_t l = 0; l < CommandLists().size(); ++l) {
            // Editing binary files matters only to a content with a NUL byte.
            const bool binary = contents[t].find('\0') != std::string::npos;
            for (const bool editBinary :
                 binary ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                SCOPED_TRACE("content " + std::to_string(t) + ", commands " + std::to_string(l) +
                             (editBinary ? ", binary edited" : ""));
                RunOptions whole;
                whole.editBinary = editBinary;
                ExpectPiecesGiveTheWhole(dir, contents[t], CommandLists()[l], whole,
                                         {16, 17, 61, 4096});
            }
        }
    }
}

// UTF-16 files, both byte orders, in pieces of odd sizes that cut code units and surrogate pairs:
// characters beyond 16 bits, CR LF, U+0000, characters whose bytes hold 0A or 0D.
TEST(ChunkedEditTest, Utf16GivesWhatTheWholeFileEditGives) {
    const std::vector<std::string> texts = {
        Repeat("a 2025 b 20252025 c 202\n", 9) + "2025",
        Repeat("line one\r\nline two\r\n", 7) + "last\r",
        Repeat("héllo wörld ÉCOLE école — 𝄞 line\n", 6),
        Repeat("𝄞😀 2025𝄞\r\n", 9) + "😀",
        "Ċ ਪ ഀ 2025\n" + Repeat(std::string("nul \0 here\n", 11), 4) + "x",
        "",
        "x",
    };
    TempDir dir;
    for (const bool bigEndian : {false, true}) {
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const std::string content = Utf16File(texts[t], bigEndian);
            for (std::size_t l = 0; l < CommandLists().size(); ++l) {
                SCOPED_TRACE(std::string(bigEndian ? "BE" : "LE") + ", text " + std::to_string(t) +
                             ", commands " + std::to_string(l));
                ExpectPiecesGiveTheWhole(dir, content, CommandLists()[l], {}, {16, 17, 19, 61});
            }
        }
    }
}

// A UTF-16 file that cannot be edited, its fault far past the first piece, is left byte for byte
// as it was, with the whole-file edit's error: the first a whole-file edit meets (the command's
// texts, then the length, then the decoding, then the commands).
TEST(ChunkedEditTest, Utf16ThatCannotBeEditedIsLeftWithTheWholeFileEditsError) {
    const std::string oddLength = "UTF-16 text with an odd number of bytes";
    const std::string unpaired = "UTF-16 text with an unpaired surrogate";
    const std::string notUtf8 =
        "A command's text is not valid UTF-8 and cannot be written as UTF-16";
    const std::vector<EditCommand> replace = {Replace("2025", "2026")};
    const EditCommand badPattern = Replace("(", "x", Regex());
    TempDir dir;
    for (const bool bigEndian : {false, true}) {
        const std::string lines = Repeat("2025 abc\n", 20);
        const std::string start = Utf16File(lines, bigEndian);
        const std::string rest = start.substr(2);
        const std::string high = bigEndian ? "\xD8\x34" : "\x34\xD8";
        const std::string low = bigEndian ? "\xDD\x1E" : "\x1E\xDD";
        const std::string letter = Utf16File("x", bigEndian).substr(2);
        const struct {
            const char* name;
            std::string content;
            std::vector<EditCommand> commands;
            std::string message;
        } cases[] = {
            {"high surrogate before a letter", start + high + letter + rest, replace, unpaired},
            {"lone low surrogate", start + low + rest, {Add(EditKind::AddLineEnd, ";")}, unpaired},
            {"high surrogate at the end", start + high, replace, unpaired},
            {"odd length", start + rest + "x", replace, oddLength},
            {"odd length after an unpaired surrogate", start + high + rest + "x", replace,
             oddLength},
            {"a text not UTF-8 before an unpaired surrogate",
             start + high + rest,
             {Replace("\xE9", "e")},
             notUtf8},
            {"a pattern that cannot be used after an unpaired surrogate",
             start + high + letter + rest,
             {replace[0], badPattern},
             unpaired},
            {"a pattern that cannot be used",
             start + rest,
             {replace[0], badPattern},
             "the pattern cannot be used: missing closing parenthesis"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bigEndian ? "BE: " : "LE: ") + c.name);
            const Outcome whole =
                ExpectPiecesGiveTheWhole(dir, c.content, c.commands, {}, {17, 61});
            EXPECT_EQ(whole.content, c.content);
            ASSERT_EQ(whole.errors.size(), 1u);
            EXPECT_TRUE(whole.errors[0].ends_with(": " + c.message)) << whole.errors[0];
        }
    }
}

// A file edited in pieces keeps its inode and mode; its record lets an undo put the old content
// back, and a dry run counts the changes without showing them.
TEST(ChunkedEditTest, RecordedUndoneAndPreviewed) {
    TempDir dir;
    const std::string old = Repeat("alpha 2025 beta\n", 500);
    const std::string path = dir.Write("big.txt", old).string();
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const struct stat before = StatOf(path);
    journal::Settings settings;
    settings.directory = (dir.path() / "state").string();
    settings.putBackWholeUpTo = 4096;  // the undo too goes a piece at a time
    journal::Journal journal(settings);
    const std::vector<EditCommand> commands = {Replace("2025", "2026"),
                                               Add(EditKind::AddLineEnd, ";")};

    RunOptions options;
    options.chunkedFrom = 1024;
    options.chunkSize = 100;
    options.dryRun = true;
    ErrorSink preview;
    const EditRunResult dry = RunEdit(commands, {path}, preview, options);
    EXPECT_EQ(dry.changes, 2u);
    EXPECT_EQ(preview.shown, 0u);
    ASSERT_EQ(preview.notShown.size(), 1u);
    EXPECT_EQ(preview.notShown[0], (std::vector<std::size_t>{0, old.size(), old.size() + 500}));
    EXPECT_EQ(ReadFile(path), old);

    options.dryRun = false;
    options.journal = &journal;
    ErrorSink sink;
    const EditRunResult run = RunEdit(commands, {path}, sink, options);
    EXPECT_TRUE(sink.errors.empty());
    EXPECT_EQ(run.changes, 2u);
    EXPECT_EQ(ReadFile(path), Repeat("alpha 2026 beta;\n", 500));
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);

    const journal::UndoReport undo = journal.UndoLast();
    ASSERT_EQ(undo.files.size(), 1u);
    EXPECT_EQ(undo.files[0].outcome, journal::UndoFile::Outcome::Restored);
    EXPECT_EQ(ReadFile(path), old);
}

// A run killed while it rewrites a file in pieces, its bytes or its UTF-16 text: recovery leaves
// the old or the new content.
TEST(ChunkedEditTest, KilledRewriteIsRecoveredToOldOrNew) {
    TempDir dir;
    std::string text(24 << 20, 'o');
    for (std::size_t i = 99; i < text.size(); i += 100) {
        text[i] = '\n';
    }
    std::string edited;
    edited.reserve(text.size() + text.size() / 100 * 2);
    for (std::size_t i = 0; i < text.size(); i += 100) {
        edited += "> ";
        edited.append(text, i, 100);
    }
    const std::string path = (dir.path() / "big.txt").string();
    journal::Settings settings;
    settings.directory = (dir.path() / "state").string();
    settings.putBackWholeUpTo = 1 << 20;  // recovery puts the file back a piece at a time
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "bytes");
        const std::string old = utf16 ? Utf16File(text, false) : text;
        const std::string expected = utf16 ? Utf16File(edited, false) : edited;
        int interrupted = 0;
        for (int round = 0; round < 6 && (round < 2 || interrupted == 0); ++round) {
            SCOPED_TRACE(round);
            WriteFile(path, old);
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                journal::Journal journal(settings);
                RunOptions options;
                options.journal = &journal;
                options.chunkedFrom = 1 << 20;
                options.chunkSize = 64 << 10;
                ErrorSink sink;
                RunEdit({Add(EditKind::AddLineStart, "> ")}, {path}, sink, options);
                ::_exit(0);
            }
            // Killed once the rewrite has begun (the modification time moves), or, in a round of
            // its own, a moment after the start.
            const auto start = std::chrono::steady_clock::now();
            while (round % 3 != 2 && StatOf(path).st_mtim.tv_sec == past[0].tv_sec &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            }
            if (round % 3 == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
            }
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            journal::Journal journal(settings);
            const journal::RecoveryReport report = journal.Recover();
            EXPECT_TRUE(report.problems.empty());
            const std::string content = ReadFile(path);
            EXPECT_TRUE(content == old || content == expected) << "size " << content.size();
            if (report.filesRecovered > 0) {
                ++interrupted;
                EXPECT_EQ(content, old);
            }
            std::filesystem::remove_all(settings.directory);
        }
        EXPECT_GE(interrupted, 1);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A file larger than the address space the process may use is edited correctly, its bytes or
// its UTF-16 text: 300 MiB with 200 MiB of address space to spare, in a child process so that
// the limit binds only it.
TEST(ChunkedEditTest, FileLargerThanTheAddressSpaceIsEdited) {
    TempDir dir;
    const std::string path = (dir.path() / "huge.txt").string();
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "bytes");
        const auto encode = [utf16](const std::string& text) {
            return utf16 ? Utf16File(text, false).substr(2) : text;
        };
        const std::string mark = utf16 ? "\xFF\xFE" : "";
        const std::string line =
            encode(std::string(60, 'x') + " 2025 " + std::string(61, 'y') + "\n");
        const std::size_t lines = (std::size_t{300} << 20) / line.size();
        {
            const std::string block = Repeat(line, 8192);
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(mark.data(), 1, mark.size(), out);
            for (std::size_t i = 0; i < lines; i += 8192) {
                std::fwrite(block.data(), 1, block.size(), out);
            }
            std::fclose(out);
        }
        const std::size_t oldSize = static_cast<std::size_t>(StatOf(path).st_size);
        const pid_t child = ::fork();
        if (child == 0) {
            ::mallopt(M_ARENA_MAX, 1);
            // 200 MiB beyond what the child already maps: the tests run before this one in the
            // same process may have left arenas and buffers mapped.
            std::size_t mappedPages = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%zu", &mappedPages) != 1) {
                    mappedPages = 0;
                }
                std::fclose(statm);
            }
            const std::size_t bound =
                mappedPages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) +
                (std::size_t{200} << 20);
            const struct rlimit limit = {bound, bound};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(3);
            }
            ErrorSink sink;
            const EditRunResult result = RunEdit({Replace("2025", "2026!")}, {path}, sink, {});
            ::_exit(sink.errors.empty() && result.changes == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        // The whole file checked a line at a time.
        const std::string edited =
            encode(std::string(60, 'x') + " 2026! " + std::string(61, 'y') + "\n");
        const std::size_t count = (oldSize - mark.size()) / line.size();
        ASSERT_EQ(static_cast<std::size_t>(StatOf(path).st_size),
                  mark.size() + count * edited.size());
        std::FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string buffer(std::max(edited.size(), mark.size()), '\0');
        EXPECT_EQ(std::fread(buffer.data(), 1, mark.size(), in), mark.size());
        EXPECT_EQ(buffer.substr(0, mark.size()), mark);
        std::size_t good = 0;
        while (std::fread(buffer.data(), 1, edited.size(), in) == edited.size() &&
               buffer == edited) {
            ++good;
        }
        std::fclose(in);
        EXPECT_EQ(good, count);
    }
}
#endif

}  // namespace
}  // namespace brevanto
