// SPDX-License-Identifier: MIT
#include "engine/EditRun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Beneath.h"
#include "common/Commands.h"
#include "common/TempDir.h"
#include "common/Utf16.h"
#include "engine/FileIo.h"
#include "engine/FileSource.h"
#include "engine/Journal.h"
#include "engine/ParallelRun.h"
#include "engine/ReadAheadQueue.h"

namespace brevanto {
namespace {

using testsupport::ReadFile;
using testsupport::Repeat;
using testsupport::StatOf;
using testsupport::TempDir;
using testsupport::WriteFile;
using enum EditKind;
using S = FileStatus;

// The numeric value of a status picks its letter, so the letters must stay in the order of the
// enumerators, and a new status needs a letter here. Results are laid out file after file, one
// letter per command: "PPUP" for two commands means PP for the first file and UP for the second.
std::string StatusLetters(std::span<const FileStatus> statuses) {
    std::string letters;
    for (const FileStatus status : statuses) {
        letters += "UPNRB"[static_cast<unsigned>(status)];  // Unchanged, uPdated, Not found, Read
                                                            // only, Binary
    }
    return letters;
}

// Records every call of a run as one line of text, and the errors apart.
class RecordingSink : public EditRunSink {
public:
    void FileStarted(std::size_t index, std::size_t fileCount) override {
        std::string event = "start ";
        event.append(std::to_string(index)).append(" of ").append(std::to_string(fileCount));
        events.push_back(event);
    }
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        std::string event = "done ";
        event.append(std::to_string(index)).append(" ").append(StatusLetters(statuses));
        events.push_back(event);
    }
    // Keeps the file name without its folder, so that expected texts do not depend on where the
    // temporary directory lies. The error goes into both lists: events shows its place between
    // start and done, errors allows a quick check for none.
    void AccessError(const std::string& path, const std::string& systemMessage) override {
        std::string event = "error ";
        event.append(std::filesystem::path(path).filename().string()).append(": ");
        event.append(systemMessage);
        events.push_back(event);
        errors.push_back(event);
    }

    // Neither list has a lock, so the tests rely on a run calling its sink from one thread at a
    // time, with workers too.
    std::vector<std::string> events;
    std::vector<std::string> errors;
};

// Opens every file of a run only at its turn while it lives.
struct ReadAheadOff {
    ReadAheadOff() { detail::ReadAheadQueue::SetEnabled(false); }
    // Turns read-ahead on instead of restoring an earlier state, so these objects must not be
    // nested: the inner one would end the effect of the outer.
    ~ReadAheadOff() { detail::ReadAheadQueue::SetEnabled(true); }
    // A copy would turn read-ahead on again at its own end, while the first object still lives.
    ReadAheadOff(const ReadAheadOff&) = delete;
    ReadAheadOff& operator=(const ReadAheadOff&) = delete;
};

// Counts the writes of every rewrite while it lives.
std::atomic<int> g_writes{0};
// Stands in for pwrite and passes the call on, so files are really written. It counts before the
// call, so a failed write counts too, and the counter is atomic because a run may write from
// several threads.
ssize_t CountingPwrite(int fd, const void* data, std::size_t size, off_t offset) {
    ++g_writes;
    return ::pwrite(fd, data, size, offset);
}
// Use one at a time, since the counter is global and construction resets it. The count stays
// readable after the object has gone.
struct CountWrites {
    CountWrites() { g_writes = 0; }
    ~CountWrites() { fileio::SetPwriteFunction(m_previous); }
    CountWrites(const CountWrites&) = delete;
    CountWrites& operator=(const CountWrites&) = delete;

    // This initialiser runs before the constructor body, so the counting function is already
    // installed when g_writes is cleared. The function it replaced is kept here for the destructor
    // to put back.
    fileio::PwriteFunction m_previous = fileio::SetPwriteFunction(&CountingPwrite);
};

// Each path converts to its native string, which is a std::string on POSIX systems.
std::vector<std::string> Paths(const std::vector<std::filesystem::path>& files) {
    return {files.begin(), files.end()};
}

// Each noun follows its own number, and zero takes the plural: 0 and 1 give "0 changes made in 1
// file".
TEST(SummaryTextTest, SingularAndPluralForms) {
    EXPECT_EQ(SummaryText(1, 1), "1 change made in 1 file");
    EXPECT_EQ(SummaryText(1, 5), "1 change made in 5 files");
    EXPECT_EQ(SummaryText(3, 1), "3 changes made in 1 file");
    EXPECT_EQ(SummaryText(0, 1), "0 changes made in 1 file");
    EXPECT_EQ(SummaryText(6, 3), "6 changes made in 3 files");
    EXPECT_EQ(SummaryText(0, 0), "0 changes made in 0 files");
}

// Each command works on the result of the one before: "x1" becomes "X1", then "X1;", and last the
// line "#top" goes on top.
TEST(EditRunTest, AppliesCommandsInOrderToEveryFile) {
    TempDir dir;
    const std::vector<std::string> files =
        Paths({dir.Write("a", "x1\n"), dir.Write("b", "y\n"), dir.Write("c", "x2\r\n")});
    const std::vector<EditCommand> commands = {
        {Replace, "x", "X"}, {AddLineEnd, "", ";"}, {AddFileStart, "", "#top"}};
    RecordingSink sink;
    const EditRunResult result = RunEdit(commands, files, sink);

    EXPECT_EQ(ReadFile(files[0]), "#top\nX1;\n");
    EXPECT_EQ(ReadFile(files[1]), "#top\ny;\n");
    // The added first line takes the file's own line ending, here "\r\n".
    EXPECT_EQ(ReadFile(files[2]), "#top\r\nX2;\r\n");
    // Statuses lie file after file, one per command, so the entry for file f and command c is at f
    // * 3 + c. The one Unchanged is at index 3: file 1 has no "x" for command 0.
    EXPECT_EQ(result.statuses,
              (std::vector<S>{S::Updated, S::Updated, S::Updated, S::Unchanged, S::Updated,
                              S::Updated, S::Updated, S::Updated, S::Updated}));
    EXPECT_EQ(result.Status(1, 0), S::Unchanged);
    EXPECT_EQ(result.Status(1, 1), S::Updated);
    // Counts pairs of file and command that changed something: 3 times 3, less the one Unchanged.
    EXPECT_EQ(result.changes, 8u);
    EXPECT_EQ(result.commandCount, 3u);
    EXPECT_EQ(result.fileCount, 3u);
    EXPECT_EQ(result.filesDone, 3u);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"start 0 of 3", "done 0 PPP", "start 1 of 3",
                                                     "done 1 UPP", "start 2 of 3", "done 2 PPP"}));
}

// Two equal files are edited, one by a single run with the whole command list, the other by one
// run per command. Both must end with the same bytes, though the first is written once.
TEST(EditRunTest, SeveralCommandsGiveWhatOnePassPerCommandGivesWithOneWrite) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<EditCommand> commands;
        std::string statuses;
    };
    const std::string big(300000, 'a');  // read at its turn, not ahead
    // In the second case "a\r\nb" goes through "aa\r\nb" and "[a]\r\nb" to "> [a]\r\n> b" and ends
    // as "<a]\r\n> b". In the large one 300000 letters become 75000 times "b", and "b\nz" can
    // match only if the addition put a line break before its "z". The empty file has no line for
    // the first command, but AddLineEnd finds the line that AddFileStart made.
    const Case cases[] = {
        {"replace then line end",
         "foo x\nfoo\n",
         {{Replace, "foo", "barbaz"}, {AddLineEnd, "", ";"}},
         "PP"},
        {"each sees the one before",
         "a\r\nb",
         {{Replace, "a", "aa"},
          {Replace, "aa", "[a]"},
          {AddLineStart, "", "> "},
          {Replace, "> [", "<"}},
         "PPPP"},
        {"file start and end around a replace in the middle",
         "mid\n",
         {{AddFileStart, "", "top"}, {Replace, "i", "I"}, {AddFileEnd, "", "end"}},
         "PPP"},
        {"one of three changes",
         "keep\n",
         {{Replace, "x", "y"}, {Replace, "ee", "EE"}, {Replace, "z", "w"}},
         "UPU"},
        {"only the end grows", "abc", {{Replace, "c", "cd"}, {Replace, "d", "de"}}, "PP"},
        {"the content shrinks", "a-b-c-d", {{Replace, "-", ""}, {Replace, "bc", "B"}}, "PP"},
        {"a large content",
         big,
         {{Replace, "aaaa", "b"}, {AddFileEnd, "", "z"}, {Replace, "b\nz", "Z"}},
         "PPP"},
        {"an empty file",
         "",
         {{AddLineStart, "", "x"}, {AddFileStart, "", "y"}, {AddLineEnd, "", ";"}},
         "UPP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string together = dir.Write("together", c.content);
        const std::string apart = dir.Write("apart", c.content);
        RecordingSink sink;
        EditRunResult result;
        {
            // Lives in a block of its own, so the runs per command further down are not counted
            // and use the normal write function again.
            const CountWrites counted;
            result = RunEdit(c.commands, {together}, sink);
            EXPECT_EQ(g_writes, 1) << "the file is written once";
        }
        EXPECT_EQ(StatusLetters(result.statuses), c.statuses);
        // The reference result: every command reads from disk what the run before it wrote.
        for (const EditCommand& command : c.commands) {
            RunEdit({command}, {apart}, sink);
        }
        EXPECT_EQ(ReadFile(together), ReadFile(apart));
        EXPECT_TRUE(sink.errors.empty());
    }
}

// "a, a" becomes "b, b", the second command finds nothing, and the third brings "a, a" back.
// Statuses and the change count describe what each command did to the content, not whether the
// file on disk differs.
TEST(EditRunTest, CommandsThatCancelOutAreUpdatedButNothingIsWritten) {
    TempDir dir;
    const std::string file = dir.Write("f", "a, a\n");
    // A time long past, so that a rewrite with the very same bytes would still show as a newer
    // modification time.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
    RecordingSink sink;
    const CountWrites counted;
    const EditRunResult result =
        RunEdit({{Replace, "a", "b"}, {Replace, "x", "y"}, {Replace, "b", "a"}}, {file}, sink);

    EXPECT_EQ(StatusLetters(result.statuses), "PUP");
    EXPECT_EQ(result.changes, 2u);
    EXPECT_EQ(g_writes, 0);
    EXPECT_EQ(ReadFile(file), "a, a\n");
    // Entry 1 of the array is the modification time; entry 0 is the access time, which a mere read
    // may move.
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, past[1].tv_sec);
}

TEST(EditRunTest, FailuresAreRecordedOncePerFileAndTheRunGoesOn) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    const auto readOnly = dir.Write("ro", "abc");
    // The mode stops an ordinary user from writing. Root may write regardless, so the expected
    // "Permission denied" needs a run without root rights.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const auto locked = dir.Write("locked", "abc");
    // A flock lock belongs to the open file description, so it conflicts with another open of the
    // same file even within this process. That lets the test play the other process. The
    // descriptor must stay open until the run has ended.
    const int lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);
    const std::vector<std::string> files =
        Paths({dir.path() / "missing", readOnly, dir.path() / "folder", locked,
               dir.Write("good", "abc")});
    const std::vector<EditCommand> commands = {
        {Replace, "abc", "x"}, {AddLineStart, "", ">"}, {Replace, "x", "y"}, {AddFileEnd, "", "!"}};
    RecordingSink sink;
    const EditRunResult result = RunEdit(commands, files, sink);
    ::close(lockedFd);

    // For the missing and the read-only file the two Replace commands carry the failure and the
    // two additions stay Unchanged, hence NUNU and RURU. The folder and the locked file are
    // Unchanged throughout, so the error line alone tells of them.
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{
                  "start 0 of 5", "error missing: No such file or directory", "done 0 NUNU",
                  "start 1 of 5", "error ro: Permission denied", "done 1 RURU", "start 2 of 5",
                  "error folder: Is a directory", "done 2 UUUU", "start 3 of 5",
                  "error locked: File is in use by another process", "done 3 UUUU", "start 4 of 5",
                  "done 4 PPPP"}));
    // The four commands on "good"; the failed files add nothing.
    EXPECT_EQ(result.changes, 4u);
    EXPECT_EQ(result.Combined(0), S::NotFound);
    EXPECT_EQ(result.Combined(1), S::ReadOnly);
    EXPECT_EQ(result.Combined(2), S::Unchanged);
    EXPECT_EQ(result.Combined(4), S::Updated);
    // "abc" becomes "x", ">x", ">y" and then gets "!" as a new last line.
    EXPECT_EQ(ReadFile(files[4]), ">y\n!");
    EXPECT_EQ(ReadFile(locked), "abc");
    // Adding text to a missing file must not create it.
    EXPECT_FALSE(std::filesystem::exists(files[0]));

    // Replace commands alone report a missing or read-only file by its status only.
    RecordingSink quiet;
    const EditRunResult replaced =
        RunEdit({{Replace, "a", "b"}, {Replace, "c", "d"}}, {files[0], files[1]}, quiet);
    EXPECT_EQ(StatusLetters(replaced.statuses), "NNRR");
    EXPECT_TRUE(quiet.errors.empty());
}

// A file in use by another process is one file, however often it is listed (by its path again
// or another link): one error at its first entry, every entry Unchanged, on one thread (with
// read-ahead or without) as on workers.
TEST(EditRunTest, AFileInUseListedTwiceIsToldOnce) {
    TempDir dir;
    const auto locked = dir.Write("locked", "abc");
    // Another name for the same inode, which a comparison of paths would not recognise as the
    // locked file.
    std::filesystem::create_hard_link(locked, dir.path() / "link");
    const int lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);
    const std::vector<EditCommand> commands = {{Replace, "abc", "x"}, {AddFileEnd, "", "!"}};
    // The good file stands between the locked entries, so the run must still know the locked one
    // when it meets it again after other work.
    const std::vector<std::string> expected = {
        "start 0 of 4", "error locked: File is in use by another process",
        "done 0 UU",    "start 1 of 4",
        "done 1 PP",    "start 2 of 4",
        "done 2 UU",    "start 3 of 4",
        "done 3 UU"};
    for (const unsigned jobs : {0u, 1u, 2u}) {  // 0: one thread without read-ahead
        SCOPED_TRACE(jobs);
        // The good file gets a new name and fresh content in each round, because the round before
        // has edited its own. The locked file is never changed and can be shared.
        const std::vector<std::string> files = Paths(
            {locked, dir.Write("good" + std::to_string(jobs), "abc"), locked, dir.path() / "link"});
        // The optional keeps read-ahead off until this round ends, when its destructor turns it on
        // for the next.
        std::optional<ReadAheadOff> off;
        if (jobs == 0) {
            off.emplace();
        }
        RecordingSink sink;
        RunOptions options;
        // The 0 is this test's own mark for "no read-ahead"; the run itself is given one job.
        options.jobs = std::max(jobs, 1u);
        const EditRunResult result = RunEdit(commands, files, sink, options);

        EXPECT_EQ(sink.events, expected);
        EXPECT_EQ(result.changes, 2u);
        EXPECT_EQ(ReadFile(locked), "abc");
        EXPECT_EQ(ReadFile(files[1]), "x\n!");
    }
    ::close(lockedFd);
}

TEST(EditRunTest, MatchingCommandsChainAndAPatternThatStopsLeavesItsFile) {
    TempDir dir;
    // The pattern (a+)+$ can divide a run of letters "a" in a huge number of ways, and the "b"
    // makes each of them fail. With 30000 letters the matcher reaches its limit before it can
    // answer.
    const std::string runaway = std::string(30000, 'a') + "b\n";
    const std::vector<std::string> files =
        Paths({dir.Write("mail", "Ann@Example.com\r\nann@example.COM\r\n"),
               dir.Write("runaway", runaway), dir.Write("short", "aa\n")});
    const MatchOptions regex{true, false, true};
    const MatchOptions ignoreCase{false, false, false};
    const std::vector<EditCommand> commands = {{Replace, "example.com", "example.org", ignoreCase},
                                               {Replace, "^(\\w+)@(.*)$", "$2 <$1>", regex},
                                               {Replace, "(a+)+$", "x", regex}};
    RecordingSink sink;
    const EditRunResult result = RunEdit(commands, files, sink);

    EXPECT_EQ(ReadFile(files[0]), "example.org <Ann>\r\nexample.org <ann>\r\n");
    // The first two commands find nothing in this file and the third stops, so the content stays
    // and all three statuses are Unchanged.
    EXPECT_EQ(ReadFile(files[1]), runaway);
    EXPECT_EQ(ReadFile(files[2]), "x\n");
    EXPECT_EQ(sink.events, (std::vector<std::string>{
                               "start 0 of 3", "done 0 PPU", "start 1 of 3",
                               "error runaway: pattern matching stopped: match limit exceeded",
                               "done 1 UUU", "start 2 of 3", "done 2 UUP"}));
    // Two changes in "mail" and one in "short".
    EXPECT_EQ(result.changes, 3u);
}

// Sets the stop flag once a given file is done.
class StoppingSink : public RecordingSink {
public:
    // Keeps a reference to the flag, so the flag must outlive the sink.
    StoppingSink(std::atomic<bool>& stop, std::size_t after) : m_stop(stop), m_after(after) {}
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        // Records first, so the event of the file that triggers the stop is in the list.
        RecordingSink::FileFinished(index, statuses);
        if (index == m_after) {
            // The tests pass the same flag to the run through RunOptions, which lets the run
            // notice the stop once this call has returned.
            m_stop = true;
        }
    }

private:
    std::atomic<bool>& m_stop;
    std::size_t m_after;
};

TEST(EditRunTest, AStoppedRunEndsBetweenFilesWithEveryCommandOnTheFilesDone) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) {
        std::string name = "f";  // appended: GCC 12 misjudges "f" + to_string() (-Wrestrict)
        files.push_back(dir.Write(name.append(std::to_string(i)), "a\n"));
    }
    std::atomic<bool> stop{false};
    // Index 1 is the second file, so exactly two files are done.
    StoppingSink sink(stop, 1);
    RunOptions options;
    options.stop = &stop;
    const EditRunResult result =
        RunEdit({{Replace, "a", "b"}, {AddLineEnd, "", ";"}}, files, sink, options);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.filesDone, 2u);
    EXPECT_EQ(result.fileCount, 50u);
    // The statuses cover just the files done: 2 files times 2 commands, not 50 times 2.
    EXPECT_EQ(StatusLetters(result.statuses), "PPPP");
    EXPECT_EQ(sink.events.back(), "done 1 PP");
    EXPECT_EQ(ReadFile(files[1]), "b;\n");
    // The next file in the list keeps its content, even if it was already opened or read ahead
    // when the stop came.
    EXPECT_EQ(ReadFile(files[2]), "a\n");
    EXPECT_EQ(ReadFile(files[49]), "a\n");

    // Stopped before it began: nothing is done.
    const EditRunResult none = RunEdit({{Replace, "a", "b"}}, files, sink, options);
    // The flag is still set from the run above; nothing clears it in between.
    EXPECT_TRUE(none.stopped);
    EXPECT_EQ(none.filesDone, 0u);
    EXPECT_TRUE(none.statuses.empty());
}

// Five entries lead to two files: the path itself, a hard link, another file, a symbolic link and
// the path again. Whichever name comes first gets the edits.
TEST(EditRunTest, AFileReachedAgainIsLeftAlone) {
    TempDir dir;
    const auto file = dir.Write("f", "a\nb\n");
    std::filesystem::create_hard_link(file, dir.path() / "hard");
    std::filesystem::create_symlink(file, dir.path() / "soft");
    const std::vector<std::string> files =
        Paths({file, dir.path() / "hard", dir.Write("other", "c\n"), dir.path() / "soft", file});
    RecordingSink sink;
    const EditRunResult result = RunEdit({{AddLineEnd, "", ";"}, {Replace, "a", "A"}}, files, sink);

    // A second pass over the same file would show as "A;;".
    EXPECT_EQ(ReadFile(file), "A;\nb;\n");
    // Two letters per entry: the file, its hard link, the other file, the symbolic link, and the
    // path again.
    EXPECT_EQ(StatusLetters(result.statuses), "PPUUPUUUUU");
    EXPECT_TRUE(sink.errors.empty());
}

// A file found in a start directory is edited only where it is still reached from beneath it:
// a folder on its way swapped for a link since the listing, or the file swapped for a link,
// that leads out of the tree does not lead the run there. Links inside the tree are followed
// (an absolute one too), the file's own link anywhere with followLinks; a path not under the
// root is opened as named.
TEST(EditRunTest, FileFoundInATreeIsEditedOnlyWhereItStillLiesInIt) {
    if (!testsupport::CanResolveBeneath()) {
        GTEST_SKIP() << "no openat2 here: files are opened as listed";
    }
    TempDir dir;
    const std::filesystem::path tree = dir.path() / "tree";
    std::filesystem::create_directories(tree / "sub");
    std::filesystem::create_directories(dir.path() / "outside");
    std::filesystem::create_directory_symlink("../outside", tree / "swapped");
    std::filesystem::create_symlink("../outside/g", tree / "leaf-out");
    std::filesystem::create_symlink(tree / "sub" / "a", tree / "absolute-in");
    std::filesystem::create_symlink("sub/b", tree / "relative-in");
    const std::vector<std::string> files =
        Paths({tree / "swapped" / "f", tree / "leaf-out", tree / "absolute-in",
               tree / "relative-in", tree / "plain", dir.path() / "outside" / "h"});
    for (const bool followLinks : {false, true}) {
        for (const unsigned jobs : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(jobs) + (followLinks ? " following links" : ""));
            for (const char* name : {"outside/f", "outside/g", "outside/h", "tree/sub/a",
                                     "tree/sub/b", "tree/plain"}) {
                dir.Write(name, "x\n");
            }
            RecordingSink sink;
            RunOptions options;
            options.jobs = jobs;
            options.collectedRoots = {{tree.string() + "/", followLinks}};
            const EditRunResult result = RunEdit({{Replace, "x", "y"}}, files, sink, options);
            EXPECT_EQ(StatusLetters(result.statuses), followLinks ? "UPPPPP" : "UUPPPP");
            EXPECT_EQ(ReadFile(dir.path() / "outside" / "f"), "x\n");
            EXPECT_EQ(ReadFile(dir.path() / "outside" / "g"), followLinks ? "y\n" : "x\n");
            EXPECT_EQ(ReadFile(dir.path() / "outside" / "h"), "y\n");
            EXPECT_EQ(ReadFile(tree / "sub" / "a"), "y\n");
            EXPECT_EQ(ReadFile(tree / "sub" / "b"), "y\n");
            std::vector<std::string> expected = {std::string("error f: ") +
                                                 fileio::kLeadsOutMessage};
            if (!followLinks) {
                expected.push_back(std::string("error leaf-out: ") + fileio::kLeadsOutMessage);
            }
            EXPECT_EQ(sink.errors, expected);
        }
    }
    // A file named rather than found is opened as named, wherever it leads.
    dir.Write("outside/f", "x\n");
    RecordingSink sink;
    RunOptions options;
    options.collectedRoots = {{tree.string() + "/", false}};
    options.namedPaths = {(tree / "swapped" / "f").string()};
    EXPECT_EQ(StatusLetters(RunEdit({{Replace, "x", "y"}}, {files[0]}, sink, options).statuses),
              "P");
    EXPECT_EQ(ReadFile(dir.path() / "outside" / "f"), "y\n");
    // Opened without a folder cache (a file opened again at its turn): the same.
    const std::string root = tree.string() + "/";
    const fileio::Confinement within{root, false};
    fileio::LockedFile file;
    EXPECT_EQ(file.Open((tree / "swapped" / "f").string(), nullptr, &within),
              fileio::OpenResult::Failed);
    EXPECT_EQ(file.ErrorMessage(), fileio::kLeadsOutMessage);
    EXPECT_EQ(file.Open((tree / "leaf-out").string(), nullptr, &within),
              fileio::OpenResult::Failed);
    for (const char* name : {"relative-in", "absolute-in", "sub/a", "plain"}) {
        EXPECT_EQ(file.Open((tree / name).string(), nullptr, &within), fileio::OpenResult::Opened)
            << name;
    }
}

// Removes a directory once a given file is done.
class RemovingSink : public RecordingSink {
public:
    RemovingSink(std::filesystem::path dir, std::size_t after)
        : m_dir(std::move(dir)), m_after(after) {}
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        // Records before removing, so the file's own event is noted first.
        RecordingSink::FileFinished(index, statuses);
        if (index == m_after) {
            // The removal happens inside the callback, after file m_after is finished and before
            // the run reports the next one.
            std::filesystem::remove_all(m_dir);
        }
    }

private:
    std::filesystem::path m_dir;
    std::size_t m_after;
};

TEST(EditRunTest, FilesOfSeveralDirectoriesAndADirectoryGoneMidRun) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "d1");
    std::filesystem::create_directories(dir.path() / "d2");
    const std::vector<std::string> files =
        Paths({dir.Write("d1/a", "abc"), dir.Write("d2/a", "abc"), dir.Write("d2/b", "abc"),
               dir.Write("d1/b", "abc"), dir.path() / "d1/none", dir.Write("top", "abc")});
    // d2 goes once its first file is done, while the run is inside it.
    const ReadAheadOff plainLoop;
    // Index 1 is d2/a, so d2/b is still to come when the folder goes. With read-ahead on, d2/b
    // could already be open by then, and the result would depend on timing.
    RemovingSink sink(dir.path() / "d2", 1);
    const EditRunResult result = RunEdit({{Replace, "b", "x"}, {AddLineEnd, "", ";"}}, files, sink);

    // A file whose folder is gone is a bad path, not a missing file.
    EXPECT_EQ(StatusLetters(result.statuses), "PPPPUUPPNUPP");
    // The run reports "none" as an error because the list has an addition; with Replace commands
    // alone its status would have to do.
    EXPECT_EQ(sink.errors, (std::vector<std::string>{"error b: No such file or directory",
                                                     "error none: No such file or directory"}));
    EXPECT_EQ(ReadFile(files[0]), "axc;");
    EXPECT_EQ(ReadFile(files[3]), "axc;");
    EXPECT_EQ(ReadFile(files[5]), "axc;");
    EXPECT_FALSE(std::filesystem::exists(files[4]));
}

// A list with everything that makes files depend on each other or fail: more files than are
// read ahead, in several directories, one path listed three times, another link to it, a file
// too large to be read ahead, a missing and a read-only file, a FIFO and a file locked elsewhere.
struct MixedList {
    // Makes 90 small files and then inserts the special ones at fixed places. Tests refer to these
    // places by number, so moving one here means changing the tests too.
    explicit MixedList(const TempDir& dir) {
        for (const char* sub : {"d0", "d1", "d2"}) {
            std::filesystem::create_directories(dir.path() / sub);
            for (int i = 0; i < 30; ++i) {
                // Built by appending: GCC 12 misjudges a chain of string concatenations here
                // as overlapping copies (-Wrestrict) in optimised builds.
                std::string name(sub);
                name.append("/f").append(std::to_string(i));
                // The number follows the "a", so a command that looks for "aa3" after "a" was
                // doubled meets just the files whose number begins with 3.
                std::string content("a");
                content.append(std::to_string(i)).append("\nb\n");
                files.push_back(dir.Write(name, content));
            }
        }
        std::string large;
        for (int i = 0; i < 50000; ++i) {
            // 50000 lines of 4 bytes, 200000 bytes in all.
            large += "abc\n";
        }
        const std::string twice = dir.path() / "d1/f3";
        // The same inode under a name in another directory.
        std::filesystem::create_hard_link(twice, dir.path() / "d2/link");
        const auto readOnly = dir.Write("ro", "a\n");
        ::chmod(readOnly.c_str(), 0444);
        ::mkfifo((dir.path() / "fifo").c_str(), 0644);
        const auto locked = dir.Write("locked", "a\n");
        // Held for as long as the list lives, so the file counts as in use during the whole run.
        lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(lockedFd, LOCK_EX);

        // Each insertion goes in at a higher place than the one before, so earlier ones do not
        // move. The repeated path ends up at 5, 6, 35 (its own place, 33, moved by two) and last;
        // the link is at 40, the large file at 50, and the entries that fail are at 60 to 63.
        files.insert(files.begin() + 5, twice);
        files.insert(files.begin() + 6, twice);
        files.insert(files.begin() + 40, (dir.path() / "d2/link").native());
        files.insert(files.begin() + 50, dir.Write("large", large));
        files.insert(files.begin() + 60, (dir.path() / "missing").native());
        files.insert(files.begin() + 61, readOnly);
        files.insert(files.begin() + 62, (dir.path() / "fifo").native());
        files.insert(files.begin() + 63, locked);
        files.push_back(twice);
    }
    // Closing the descriptor also releases the lock, since no copy of it was made.
    ~MixedList() { ::close(lockedFd); }
    // A copy would close the same descriptor a second time.
    MixedList(const MixedList&) = delete;
    MixedList& operator=(const MixedList&) = delete;

    std::vector<std::string> files;
    int lockedFd = -1;
};

// Regular files under `dir` held open by this process now.
std::size_t DescriptorsUnder(const std::filesystem::path& dir) {
    // The links in /proc/self/fd show resolved paths, so the directory must be resolved too. The
    // final slash keeps a neighbour such as "/tmp/ab" from matching "/tmp/a".
    const std::string prefix = std::filesystem::canonical(dir).native() + "/";
    std::size_t held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The form that reports through an error code, because another thread may close a
        // descriptor between the listing and this call. Such an entry is skipped instead of ending
        // the test with an exception.
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // The second check follows the descriptor to its file and leaves out directories and
        // FIFOs.
        if (!error && target.native().starts_with(prefix) &&
            std::filesystem::is_regular_file(entry.path(), error)) {
            ++held;
        }
    }
    return held;
}

// Notes, each time an error is shown, how many files of the run are held open.
class HeldFilesSink : public RecordingSink {
public:
    explicit HeldFilesSink(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    void AccessError(const std::string& path, const std::string& systemMessage) override {
        RecordingSink::AccessError(path, systemMessage);
        // Counted inside the callback, while the run waits for it to return, so the number
        // describes the moment the error is shown.
        held.push_back(DescriptorsUnder(m_dir));
    }
    std::vector<std::size_t> held;

private:
    std::filesystem::path m_dir;
};

// The run of `files` with neither workers nor read-ahead: what every other run must give.
EditRunResult PlainRun(const std::vector<EditCommand>& commands,
                       const std::vector<std::string>& files, RecordingSink& sink) {
    const ReadAheadOff off;
    return RunEdit(commands, files, sink);
}

// For the repeated file "a3\nb\n" becomes "aa3\nb\n", then "aa3;\nb;\n", then "[a];\nb;\n". A
// second edit would double the "a" again, and commands applied in another order would give other
// bytes.
TEST(EditRunTest, ReadAheadAndWorkersGiveWhatAPlainLoopGives) {
    // Each command grows what the one before made, so every edit shows, in order.
    const std::vector<EditCommand> commands = {
        {Replace, "a", "aa"}, {AddLineEnd, "", ";"}, {Replace, "aa3", "[a]"}};
    TempDir plainDir;
    const MixedList plainList(plainDir);
    RecordingSink plainSink;
    const EditRunResult plain = PlainRun(commands, plainList.files, plainSink);
    // Four paths and a link to one file: edited at its first entry only.
    EXPECT_EQ(ReadFile(plainList.files[5]), "[a];\nb;\n");
    // Three statuses per file, so this is entry 6, the second listing of the same path.
    EXPECT_EQ(StatusLetters(std::span(plain.statuses).subspan(6 * 3, 3)), "UUU");
    // Per file its start and its end; four errors, one for each of the missing and the
    // read-only file (the addition), the FIFO and the locked file.
    EXPECT_EQ(plainSink.errors.size(), 4u);
    EXPECT_EQ(plainSink.events.size(), 2 * plainList.files.size() + 4);

    // One job reads ahead on a second thread; more edit on workers. Run a few times: the
    // workers meet the repeated file in another order each time.
    for (const unsigned jobs : {1u, 2u, 4u, 2u, 3u}) {
        SCOPED_TRACE(jobs);
        // A new directory per round, because the run edits its files. The events hold bare file
        // names and can still be compared between directories.
        TempDir dir;
        const MixedList list(dir);
        HeldFilesSink sink(dir.path());
        const std::size_t heldBefore = DescriptorsUnder(dir.path());  // the test's own lock
        RunOptions options;
        options.jobs = jobs;
        const EditRunResult result = RunEdit(commands, list.files, sink, options);

        EXPECT_EQ(result.statuses, plain.statuses);
        EXPECT_EQ(result.changes, plain.changes);
        EXPECT_EQ(result.filesDone, plain.filesDone);
        EXPECT_EQ(sink.events, plainSink.events);
        for (std::size_t i = 0; i < plainList.files.size(); ++i) {
            // Entries 60 to 63 are the missing file, the read-only one, the FIFO and the locked
            // one. The missing file cannot be read, and reading the FIFO would wait for a writer.
            if (i < 60 || i > 63) {
                ASSERT_EQ(ReadFile(list.files[i]), ReadFile(plainList.files[i])) << i;
            }
        }
        // One count per error, each equal to what the test held before the run. The check is made
        // for runs with workers alone.
        if (jobs > 1) {
            // No worker holds a file while an error is shown.
            EXPECT_EQ(sink.held, std::vector<std::size_t>(4, heldBefore));
        }
    }
}

// A dry run's sink told each changed file's diff as text, among the other events.
// The paths in the diffs are told from the directory of the files.
class DiffRecordingSink : public HeldFilesSink {
public:
    explicit DiffRecordingSink(const std::filesystem::path& dir)
        : HeldFilesSink(dir), m_dir(dir.native() + "/") {}
    bool WantsDiffInPieces() const override { return true; }
    bool WantsUtf16AsText() const override { return true; }
    bool FileDiffPart(std::size_t index, std::string_view text) override {
        std::string event = "diff ";
        event.append(std::to_string(index)).append("\n").append(text);
        for (std::size_t at = event.find(m_dir); at != std::string::npos;
             at = event.find(m_dir, at)) {
            event.erase(at, m_dir.size());
        }
        events.push_back(event);
        return true;
    }

private:
    std::string m_dir;
};

// The mixed list with a UTF-16 file, and the large file and another after the errors too large
// to be held (edited in pieces): on workers, the diffs made where the files are edited and those
// of the files edited in pieces are told as on one thread, and no file is held open while an
// error is shown.
TEST(EditRunTest, DryRunOnWorkersTellsWhatItTellsOnOneThread) {
    const std::vector<EditCommand> commands = {
        {Replace, "a", "aa"}, {AddLineEnd, "", ";"}, {Replace, "aa3", "[a]"}};
    const auto list = [](const TempDir& dir) {
        auto mixed = std::make_unique<MixedList>(dir);
        std::vector<std::string>& files = mixed->files;
        files.insert(files.begin() + 10,
                     dir.Write("utf16", testsupport::Utf16File("a1 é\nb\n", false)).native());
        files.insert(files.begin() + 66, dir.Write("large2", ReadFile(files[51])).native());
        return mixed;
    };
    RunOptions options;
    options.dryRun = true;
    options.chunkedFrom = 100000;  // both large files
    options.chunkSize = 4096;

    TempDir plainDir;
    const auto plainList = list(plainDir);
    DiffRecordingSink plainSink(plainDir.path());
    options.jobs = 1;
    const EditRunResult plain = RunEdit(commands, plainList->files, plainSink, options);
    EXPECT_EQ(plainSink.errors.size(), 4u);
    const auto diffs = std::count_if(plainSink.events.begin(), plainSink.events.end(),
                                     [](const std::string& e) { return e.starts_with("diff"); });
    EXPECT_GT(diffs, 90);

    // The last: every diff held stops the workers until it is told.
    const std::size_t defaultHeld = options.heldDiffBytes;
    for (const auto& [jobs, held] : {std::pair{2u, defaultHeld}, std::pair{4u, defaultHeld},
                                     std::pair{3u, defaultHeld}, std::pair{3u, std::size_t{1}}}) {
        SCOPED_TRACE(std::to_string(jobs) + " workers, " + std::to_string(held) + " bytes held");
        options.heldDiffBytes = held;
        TempDir dir;
        const auto mixed = list(dir);
        std::vector<std::string> before;
        for (const std::string& file : mixed->files) {
            std::error_code error;
            before.push_back(std::filesystem::is_regular_file(file, error) ? ReadFile(file) : "");
        }
        DiffRecordingSink sink(dir.path());
        const std::size_t heldBefore = DescriptorsUnder(dir.path());
        options.jobs = jobs;
        const EditRunResult result = RunEdit(commands, mixed->files, sink, options);

        EXPECT_EQ(result.statuses, plain.statuses);
        EXPECT_EQ(result.changes, plain.changes);
        EXPECT_EQ(sink.events, plainSink.events);
        EXPECT_EQ(sink.held, std::vector<std::size_t>(4, heldBefore));
        for (std::size_t i = 0; i < mixed->files.size(); ++i) {
            std::error_code error;
            if (std::filesystem::is_regular_file(mixed->files[i], error)) {
                ASSERT_EQ(ReadFile(mixed->files[i]), before[i]) << i;
            }
        }
    }
}

// A list that runs over many batches of the workers and the record, and past how far files are
// opened ahead: the mixed list followed by 600 small files (one in five with nothing to change),
// with the repeated file and the link met again far on and another locked file among them.
struct LongList : MixedList {
    // The base class is built first, with 99 entries. The insertions here are at 400 and beyond,
    // so the numbers of the mixed list stay valid.
    explicit LongList(const TempDir& dir) : MixedList(dir) {
        std::filesystem::create_directories(dir.path() / "d3");
        for (int i = 0; i < 600; ++i) {
            std::string name("d3/g");
            name.append(std::to_string(i));
            // Files 0, 5, 10 and so on hold no "a": a Replace of "a" leaves them as they are,
            // while an addition at the line end still changes them.
            files.push_back(dir.Write(name, i % 5 == 0 ? std::string("b\n") : "a" + name + "\n"));
        }
        // Entry 5 is the repeated path and entry 40 the hard link. Both were edited, if at all,
        // some hundreds of entries earlier, so the run must remember files over its whole length.
        files.insert(files.begin() + 400, files[5]);
        files.insert(files.begin() + 401, files[40]);
        const auto locked = dir.Write("locked2", "a\n");
        lockedFd2 = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(lockedFd2, LOCK_EX);
        files.insert(files.begin() + 450, locked);
    }
    // Releases the second lock; the base destructor then releases the first.
    ~LongList() { ::close(lockedFd2); }
    LongList(const LongList&) = delete;
    LongList& operator=(const LongList&) = delete;

    int lockedFd2 = -1;
};

TEST(EditRunTest, RecordedWorkersOverManyBatchesGiveWhatAPlainLoopGivesAndAreUndone) {
    const std::vector<EditCommand> commands = {{Replace, "a", "aa"}, {AddLineEnd, "", ";"}};
    TempDir plainDir;
    const LongList plainList(plainDir);
    RecordingSink plainSink;
    const EditRunResult plain = PlainRun(commands, plainList.files, plainSink);
    // The file met again at 400 and the link at 401 are left alone; the locked one fails again.
    EXPECT_EQ(StatusLetters(std::span(plain.statuses).subspan(400 * 2, 4)), "UUUU");
    // The four errors of the mixed list and one for the second locked file.
    EXPECT_EQ(plainSink.errors.size(), 5u);

    TempDir dir;
    const LongList list(dir);
    // Content before the run, at the same index as in the list. Missing files and the FIFO get an
    // empty entry, which is not compared later; opening the FIFO to read would wait for a writer.
    std::vector<std::string> before;
    for (const std::string& file : list.files) {
        before.push_back(std::filesystem::is_regular_file(file) ? ReadFile(file) : "");
    }
    journal::Settings settings;
    // The journal lies inside the temporary directory but outside the listed files, so the run
    // does not edit it.
    settings.directory = (dir.path() / "state").string();
    journal::Journal journal(settings);
    RecordingSink sink;
    RunOptions options;
    options.jobs = 2;
    options.journal = &journal;
    const EditRunResult result = RunEdit(commands, list.files, sink, options);

    EXPECT_TRUE(result.journalError.empty());
    EXPECT_EQ(result.statuses, plain.statuses);
    EXPECT_EQ(result.changes, plain.changes);
    EXPECT_EQ(sink.events, plainSink.events);
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        if (std::filesystem::is_regular_file(list.files[i])) {
            ASSERT_EQ(ReadFile(list.files[i]), ReadFile(plainList.files[i])) << i;
        }
    }

    // Every file changed was recorded once, and is put back.
    const journal::UndoReport undo = journal.UndoLast();
    // A repeated entry is Unchanged after its first, so a file listed several times is counted
    // once. That makes this number comparable with the files of the undo report.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        changed += result.Combined(i) == S::Updated ? 1u : 0u;
    }
    EXPECT_EQ(undo.files.size(), changed);
    EXPECT_EQ(std::count_if(undo.files.begin(), undo.files.end(),
                            [](const journal::UndoFile& file) {
                                return file.outcome == journal::UndoFile::Outcome::Restored;
                            }),
              static_cast<std::ptrdiff_t>(changed));
    // Goes through repeated entries and links as well; they must all show the old content again.
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        if (std::filesystem::is_regular_file(list.files[i])) {
            ASSERT_EQ(ReadFile(list.files[i]), before[i]) << i;
        }
    }
}

// The events of a run without the file count, which a growing list leaves open.
std::vector<std::string> WithoutCounts(std::vector<std::string> events) {
    for (std::string& event : events) {
        if (event.starts_with("start ")) {
            // "start 3 of 99" becomes "start 3". Events for finished files and errors carry no
            // count and stay as they are.
            event.erase(event.find(" of "));
        }
    }
    return events;
}

// The run starts while the list is still being filled, so it must wait when it catches up with the
// feeder, and must still treat repeated files and failures as it does with the full list.
TEST(EditRunTest, AGrowingListGivesWhatTheWholeListGives) {
    const std::vector<EditCommand> commands = {
        {Replace, "a", "aa"}, {AddLineEnd, "", ";"}, {Replace, "aa3", "[a]"}};
    TempDir wholeDir;
    const MixedList wholeList(wholeDir);
    RecordingSink wholeSink;
    const EditRunResult whole = RunEdit(commands, wholeList.files, wholeSink);

    for (const unsigned jobs : {1u, 2u, 3u}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        const MixedList list(dir);
        GrowingFileList growing;
        // Fed a few at a time, as a walk finds them, while the run goes on.
        std::thread feeder([&growing, &list] {
            // Seven at a time. The last part is shorter, 1 of the 99 entries, and std::min keeps
            // its end inside the list.
            for (std::size_t i = 0; i < list.files.size(); i += 7) {
                const auto end = list.files.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(i + 7, list.files.size()));
                growing.Append({list.files.begin() + static_cast<std::ptrdiff_t>(i), end});
                // The pause gives the run a chance to use up what is there and wait for more.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Tells the run that nothing more will come; until then it cannot take the end of the
            // entries as the end of the list.
            growing.Close();
        });
        RecordingSink sink;
        RunOptions options;
        options.jobs = jobs;
        const EditRunResult result = RunEdit(commands, growing, sink, options);
        // The thread uses growing and list, so it must end before they go out of scope. Destroying
        // a std::thread that was not joined would also terminate the program.
        feeder.join();

        EXPECT_EQ(result.statuses, whole.statuses);
        EXPECT_EQ(result.changes, whole.changes);
        EXPECT_EQ(result.filesDone, whole.filesDone);
        // The count is known once the list is closed, so the result has the full number although
        // the start events may not.
        EXPECT_EQ(result.fileCount, whole.fileCount);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(WithoutCounts(sink.events), WithoutCounts(wholeSink.events));
        for (std::size_t i = 0; i < list.files.size(); ++i) {
            if (i < 60 || i > 63) {
                ASSERT_EQ(ReadFile(list.files[i]), ReadFile(wholeList.files[i])) << i;
            }
        }
    }
}

TEST(EditRunTest, AStopEndsARunThatWaitsForItsList) {
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        GrowingFileList growing;
        // Two files to begin with, and the list stays open: after them the run has nothing to do
        // and no sign of the end.
        growing.Append({dir.Write("f0", "a\n"), dir.Write("f1", "a\n")});
        const std::string late = dir.Write("f2", "a\n");
        std::atomic<bool> stop{false};
        // As a walk does when stopped: the list ends, here with a file found too late.
        std::thread feeder([&] {
            // The sink sets the flag when f1 is finished, and the feeder waits for that. The late
            // file therefore reaches the list after the stop and must stay untouched.
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            growing.Append({late});
            growing.Close();
        });
        StoppingSink sink(stop, 1);
        RunOptions options;
        options.jobs = jobs;
        options.stop = &stop;
        const EditRunResult result = RunEdit({{Replace, "a", "b"}}, growing, sink, options);
        feeder.join();

        EXPECT_TRUE(result.stopped);
        // Just the two files present from the start, with one worker setting as with the other.
        EXPECT_EQ(result.filesDone, 2u);
        EXPECT_EQ(result.changes, 2u);
        EXPECT_EQ(ReadFile(dir.path() / "f1"), "b\n");
        EXPECT_EQ(ReadFile(late), "a\n");
    }
}

TEST(EditRunTest, WorkersStoppedEndAfterTheFilesInProgressAndReportThem) {
    TempDir dir;
    std::vector<std::string> files;
    // Several times what the workers may open ahead of the reporter, and what it reports at once,
    // so that the stop always lands before the list's end.
    for (int i = 0; i < 1000; ++i) {
        std::string name = "f";
        files.push_back(dir.Write(name.append(std::to_string(i)), "a\n"));
    }
    std::atomic<bool> stop{false};
    // The flag is set when file 10 is reported, which makes at least 11 files done.
    StoppingSink sink(stop, 10);
    RunOptions options;
    options.stop = &stop;
    options.jobs = 2;
    const EditRunResult result = RunEdit({{Replace, "a", "b"}}, files, sink, options);

    // Every file edited is reported, in list order; none after them is touched.
    EXPECT_TRUE(result.stopped);
    // A range and not a fixed number, because workers may already be editing files beyond the
    // reported one, and these are finished and reported too.
    EXPECT_GE(result.filesDone, 11u);
    EXPECT_LT(result.filesDone, files.size());
    EXPECT_EQ(result.statuses, std::vector<S>(result.filesDone, S::Updated));
    // One command per file, so changes and files done are the same number.
    EXPECT_EQ(result.changes, result.filesDone);
    ASSERT_EQ(sink.events.size(), 2 * result.filesDone);
    // The edited files form an unbroken start of the list: "b" up to filesDone, "a" from there on.
    // A gap would mean a file edited without report, or reported without edit.
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(ReadFile(files[i]), i < result.filesDone ? "b\n" : "a\n") << i;
    }
    for (std::size_t i = 0; i < result.filesDone; ++i) {
        // Events come in pairs, start at 2 * i and done at 2 * i + 1, as no file fails here.
        ASSERT_EQ(sink.events[2 * i + 1], "done " + std::to_string(i) + " P");
    }
}

// A dry run's sink that records each part of a diff as an event too, and sets the stop as soon
// as file `stopAt` has `stopAfterParts` parts of its diff told (or, with 0, once file `stopAt - 1`
// is done, the file before it); never with `stopAt` kNever.
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
class StoppingDiffSink : public RecordingSink {
public:
    StoppingDiffSink(std::atomic<bool>& stop, std::size_t stopAt, std::size_t stopAfterParts)
        : m_stop(stop), m_stopAt(stopAt), m_stopAfterParts(stopAfterParts) {}

    bool WantsDiffInPieces() const override { return true; }
    bool FileDiffPart(std::size_t index, std::string_view text) override {
        diffs.resize(std::max(diffs.size(), index + 1));
        diffs[index] += text;
        events.push_back("diff " + std::to_string(index));
        if (index == m_stopAt && ++m_parts == m_stopAfterParts) {
            m_stop = true;
        }
        return true;
    }
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        RecordingSink::FileFinished(index, statuses);
        if (m_stopAfterParts == 0 && index + 1 == m_stopAt) {
            m_stop = true;
        }
    }

    std::vector<std::string> diffs;  // by file, as told

private:
    std::atomic<bool>& m_stop;
    std::size_t m_stopAt;
    std::size_t m_stopAfterParts;
    std::size_t m_parts = 0;
};

// A list known in full that sets the stop when the run asks for the path of file `stopAt`.
class StoppingList : public FileVector {
public:
    StoppingList(const std::vector<std::string>& files, std::atomic<bool>& stop, std::size_t stopAt)
        : FileVector(files), m_stop(stop), m_stopAt(stopAt) {}
    const std::string& Path(std::size_t index) const override {
        if (index == m_stopAt) {
            m_stop = true;
        }
        return FileVector::Path(index);
    }

private:
    std::atomic<bool>& m_stop;
    std::size_t m_stopAt;
};

// Three files, the second one edited in pieces (tiny ones here), every line of it changed, and
// options for their dry run with the stop `stop`.
struct StoppedDryRun {
    explicit StoppedDryRun(std::atomic<bool>& stop) {
        files = {dir.Write("first", "a\n"), dir.Write("large", Repeat("a line\n", 2000)),
                 dir.Write("last", "a\n")};
        options.dryRun = true;
        options.stop = &stop;
        options.chunkedFrom = 1000;
        options.chunkSize = 64;
    }

    TempDir dir;
    std::vector<std::string> files;
    RunOptions options;
};

// A dry run writes nothing, so a stop that comes once a file edited in pieces has begun ends the
// run within it, before its diff is told: the run ends as stopped before that file, which is
// neither reported nor counted as done (nor previewed, nor unchanged). On one thread the stop
// comes as the file is taken (read-ahead off: it is opened at its turn, once the run has looked
// at the stop between files); on workers, the file is left to the reporting thread, and the stop
// comes as the file before it is reported.
TEST(EditRunTest, AStoppedDryRunGivesUpAFileEditedInPiecesBeforeItsDiff) {
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobs) + " workers");
        std::atomic<bool> stop{false};
        StoppedDryRun run(stop);
        run.options.jobs = jobs;
        StoppingDiffSink sink(stop, jobs == 1 ? kNever : 1, 0);
        const ReadAheadOff readAheadOff;
        StoppingList list(run.files, stop, jobs == 1 ? 1 : kNever);
        const EditRunResult result = RunEdit({{Replace, "a", "b"}}, list, sink, run.options);

        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.filesDone, 1u);
        EXPECT_EQ(result.fileCount, 3u);
        EXPECT_EQ(StatusLetters(result.statuses), "P");
        EXPECT_EQ(result.changes, 1u);
        EXPECT_EQ(sink.events, (std::vector<std::string>{"diff 0", "start 0 of 3", "done 0 P"}));
        EXPECT_EQ(ReadFile(run.files[1]), Repeat("a line\n", 2000));
    }
}

// Once a part of its diff has been told, a file is finished whatever the stop: its diff is whole
// (the command line has printed its start), and the run then ends before the next file (on one
// thread; workers still report the files they have done).
TEST(EditRunTest, AStopAfterADiffHasBegunEndsTheDryRunAfterThatFile) {
    std::string large;
    for (int i = 0; i < 400; ++i) {
        large += i % 10 == 3 ? "a changed line\n" : "line " + std::to_string(i) + "\n";
    }
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobs) + " workers");
        std::atomic<bool> stop{false};
        StoppedDryRun run(stop);
        run.options.jobs = jobs;
        WriteFile(run.files[1], large);
        StoppingDiffSink whole(stop, kNever, 0);
        RunEdit({{Replace, "a", "b"}}, run.files, whole, run.options);
        ASSERT_FALSE(stop);

        StoppingDiffSink sink(stop, 1, 1);
        const EditRunResult result = RunEdit({{Replace, "a", "b"}}, run.files, sink, run.options);
        ASSERT_GE(sink.diffs.size(), 2u);
        EXPECT_EQ(sink.diffs[1], whole.diffs[1]);
        EXPECT_GT(std::count(sink.events.begin(), sink.events.end(), "diff 1"), 1);
        const auto done = std::find(sink.events.begin(), sink.events.end(), "done 1 P");
        EXPECT_NE(done, sink.events.end());
        if (jobs == 1) {
            EXPECT_TRUE(result.stopped);
            EXPECT_EQ(result.filesDone, 2u);
            EXPECT_EQ(done + 1, sink.events.end());
        }
    }
}

// Checks, while an error is shown, that no later file is held, and changes two of them.
class ChangingSink : public RecordingSink {
public:
    ChangingSink(const TempDir& dir, std::vector<std::string> later)
        : m_dir(dir), m_later(std::move(later)) {}

    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        RecordingSink::FileFinished(index, statuses);
        if (index == 0) {
            // Time enough for every file to be opened and read ahead.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void AccessError(const std::string& path, const std::string& systemMessage) override {
        RecordingSink::AccessError(path, systemMessage);
        // The list also marks that the first error was handled. The run reports a second one, for
        // "z", and the files must not be checked and changed again then.
        if (!unlocked.empty()) {
            return;
        }
        for (const std::string& file : m_later) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // Asks for an exclusive lock without waiting. It is refused if the run still holds a
            // lock on the file through a descriptor of its own. Closing the descriptor gives the
            // test's lock back before the run goes on.
            unlocked.push_back(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
            ::close(fd);
        }
        // Changed in place, and a directory replaced by another of the same name.
        testsupport::WriteFile(m_later[0], "changed\n");
        // A descriptor kept for the old "d" would still lead to the files now under "old", so the
        // run must look the directory up again. The new "d" gets a "y" but no "z".
        std::filesystem::rename(m_dir.path() / "d", m_dir.path() / "old");
        std::filesystem::create_directories(m_dir.path() / "d");
        m_dir.Write("d/y", "fresh\n");
    }

    std::vector<bool> unlocked;

private:
    // A reference, so the directory object must outlive the sink.
    const TempDir& m_dir;
    std::vector<std::string> m_later;
};

TEST(EditRunTest, NothingIsHeldOrReadAheadWhileAnErrorIsShown) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "d");
    const std::vector<std::string> files =
        Paths({dir.Write("d/a0", "a\n"), dir.Write("d/a1", "a\n"), dir.path() / "d/missing",
               dir.Write("x", "x\n"), dir.Write("d/y", "y\n"), dir.Write("d/z", "z\n")});
    // The three files that come after the missing one in the list.
    ChangingSink sink(dir, {files[3], files[4], files[5]});
    const EditRunResult result = RunEdit({{AddLineEnd, "", ";"}}, files, sink);

    EXPECT_EQ(sink.unlocked, (std::vector<bool>{true, true, true}));
    // Files a0, a1, x and the new y.
    EXPECT_EQ(result.changes, 4u);
    EXPECT_EQ(sink.errors, (std::vector<std::string>{"error missing: No such file or directory",
                                                     "error z: No such file or directory"}));
    // "x;" here would mean that content read before the error was used for the edit.
    EXPECT_EQ(ReadFile(files[3]), "changed;\n");
    EXPECT_EQ(ReadFile(files[4]), "fresh;\n");
    // The moved files keep their content, which shows that the edits went to the new directory.
    EXPECT_EQ(ReadFile(dir.path() / "old/y"), "y\n");
    EXPECT_EQ(ReadFile(dir.path() / "old/z"), "z\n");
    EXPECT_FALSE(std::filesystem::exists(files[5]));
}

TEST(EditRunTest, RunOverNoFilesOrNoCommands) {
    RecordingSink sink;
    const EditRunResult result = RunEdit({{Replace, "a", "b"}}, {}, sink);
    EXPECT_TRUE(result.statuses.empty());
    EXPECT_EQ(result.changes, 0u);
    EXPECT_TRUE(sink.events.empty());

    // No command: every file is visited and none is opened.
    TempDir dir;
    const std::vector<std::string> files = Paths({dir.path() / "missing", dir.Write("f", "a")});
    const EditRunResult idle = RunEdit({}, files, sink);
    // Without commands there is no status to store, yet both files count as done. The missing one
    // brings no error, and Combined answers Unchanged for a file without statuses.
    EXPECT_TRUE(idle.statuses.empty());
    EXPECT_EQ(idle.filesDone, 2u);
    EXPECT_EQ(idle.Combined(1), S::Unchanged);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"start 0 of 2", "done 0 ", "start 1 of 2", "done 1 "}));
}

// One worker per core the run may use, not per core of the machine: under taskset or in a
// container given one core, a worker per core of the machine would only wait for each other.
TEST(EditRunTest, DefaultWorkersFollowTheCoresTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(detail::WorkerCount(0), static_cast<unsigned>(CPU_COUNT(&all)));
    std::size_t first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned workers = detail::WorkerCount(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(detail::WorkerCount(3), 3u);
}

// One Updated decides the result wherever it stands. Without it, the first status other than
// Unchanged wins: Unchanged, ReadOnly, NotFound gives ReadOnly. An empty list gives Unchanged.
TEST(CombineStatusesTest, UpdatedWinsThenTheFirstFailure) {
    struct Case {
        std::vector<S> statuses;
        S combined;
    };
    const Case cases[] = {
        {{S::Unchanged, S::Unchanged, S::Unchanged}, S::Unchanged},
        {{S::Unchanged, S::Updated, S::Unchanged}, S::Updated},
        {{S::NotFound, S::ReadOnly, S::Unchanged}, S::NotFound},
        {{S::Unchanged, S::ReadOnly, S::NotFound}, S::ReadOnly},
        {{S::NotFound, S::Unchanged, S::Updated}, S::Updated},
        {{S::Binary, S::Binary}, S::Binary},
        {{}, S::Unchanged},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CombineStatuses(cases[i].statuses), cases[i].combined);
    }
}

}  // namespace
}  // namespace brevanto
