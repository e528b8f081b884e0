// SPDX-License-Identifier: MIT
// A run's dry run and its record in the journal.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/TempDir.h"
#include "engine/EditRun.h"
#include "engine/Journal.h"
#include "engine/JournalRecord.h"

namespace brevanto {
namespace {

using testsupport::ReadFile;
using testsupport::StatOf;
using testsupport::TempDir;

// Runs two commands over the same four files as a dry run, as a recorded run and as runs whose
// record cannot be written, then compares the sink, the result, the journal and the files on disk.
// The commands work in order on each line: "year 2025\nnext\n" becomes "year 2026;\nnext;\n". The
// fixture gives each test new files and a journal directory that does not exist yet. Tests that
// loop over worker counts need the old contents back before the next round, through the undo or
// because the failed run changed nothing.
const std::vector<EditCommand> kCommands = {
    {EditKind::Replace, "2025", "2026", {}},
    {EditKind::AddLineEnd, "", ";", {}},
};

struct Change {
    // The position in the list of files given to the run, not a count of changes: the second
    // change reported here has index 3.
    std::size_t index;
    std::string oldContent;
    std::string newContent;
};

class PreviewSink : public EditRunSink {
public:
    void AccessError(const std::string& path, const std::string& message) override {
        errors.push_back(path + ": " + message);
    }
    void FileChange(std::size_t index, std::string_view oldContent,
                    std::string_view newContent) override {
        // Copies both contents, so the stored change does not depend on how long the views stay
        // valid after the call.
        changes.push_back({index, std::string(oldContent), std::string(newContent)});
    }

    std::vector<Change> changes;
    std::vector<std::string> errors;
};

class RunPreviewAndRecordTest : public ::testing::Test {
protected:
    RunPreviewAndRecordTest() {
        // The positions matter to the tests: 0 and 3 change, 1 is empty and 2 does not exist,
        // which makes the access error.
        m_files = {m_dir.Write("a.txt", "year 2025\nnext\n").string(),
                   m_dir.Write("b.txt", "").string(),  // nothing to change
                   (m_dir.path() / "missing.txt").string(), m_dir.Write("c.txt", "2025").string()};
        // Not created here, so a test can tell from its existence whether anything was recorded.
        m_settings.directory = (m_dir.path() / "state").string();
    }

    // kCommands over `files`, recorded in `journal`, the record written by `write`.
    static EditRunResult RunRecordedBy(journal::record::RecordWriteFunction write,
                                       journal::Journal& journal,
                                       const std::vector<std::string>& files, EditRunSink& sink,
                                       RunOptions options) {
        const auto previous = journal::record::SetRecordWriteFunction(write);
        options.journal = &journal;
        const EditRunResult result = RunEdit(kCommands, files, sink, options);
        journal::record::SetRecordWriteFunction(previous);
        return result;
    }

    TempDir m_dir;
    std::vector<std::string> m_files;
    journal::Settings m_settings;
};

TEST_F(RunPreviewAndRecordTest, DryRunTellsEveryChangeAndLeavesNoTrace) {
    // A modification time far in the past: any write to the file would move it to the present,
    // even one that put back equal bytes.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_files[0].c_str(), past, 0), 0);
    journal::Journal journal(m_settings);
    PreviewSink sink;
    RunOptions options;
    options.dryRun = true;
    options.journal = &journal;  // a dry run records nothing
    const EditRunResult preview = RunEdit(kCommands, m_files, sink, options);

    ASSERT_EQ(sink.changes.size(), 2u);
    EXPECT_EQ(sink.changes[0].index, 0u);
    EXPECT_EQ(sink.changes[0].oldContent, "year 2025\nnext\n");
    EXPECT_EQ(sink.changes[0].newContent, "year 2026;\nnext;\n");
    EXPECT_EQ(sink.changes[1].index, 3u);
    EXPECT_EQ(sink.changes[1].newContent, "2026;");
    EXPECT_EQ(ReadFile(m_files[0]), "year 2025\nnext\n");
    EXPECT_EQ(StatOf(m_files[0]).st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_FALSE(std::filesystem::exists(m_settings.directory));
    // No lock is left behind.
    const int fd = ::open(m_files[0].c_str(), O_RDWR);
    // A flock belongs to the open file description, so this new one conflicts with a lock still
    // held through another descriptor, even in the same process. LOCK_NB turns that into a failure
    // instead of a wait. The lock goes with the close, before the real run needs the file.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    // The real run gives the same statuses and counts, and the content the dry run told.
    PreviewSink realSink;
    const EditRunResult real = RunEdit(kCommands, m_files, realSink);
    EXPECT_EQ(real.statuses, preview.statuses);
    EXPECT_EQ(real.changes, preview.changes);
    EXPECT_EQ(realSink.errors, sink.errors);
    // A real run reports no contents to the sink; FileChange is for dry runs.
    EXPECT_TRUE(realSink.changes.empty());
    EXPECT_EQ(ReadFile(m_files[0]), sink.changes[0].newContent);
    EXPECT_EQ(DryRunSummaryText(3, 4), "3 changes would be made in 4 files");
    EXPECT_EQ(DryRunSummaryText(1, 1), "1 change would be made in 1 file");
}

TEST_F(RunPreviewAndRecordTest, RecordedRunCanBeUndone) {
    journal::Journal journal(m_settings);
    // On workers the files are recorded in the order their rewrites began.
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        PreviewSink sink;
        RunOptions options;
        options.journal = &journal;
        options.jobs = jobs;
        const EditRunResult result = RunEdit(kCommands, m_files, sink, options);
        EXPECT_TRUE(result.journalError.empty());
        EXPECT_EQ(ReadFile(m_files[3]), "2026;");

        const std::vector<journal::RunInfo> history = journal.History();
        // An undone run stays in the history, so the journal holds one run in the first round and
        // two in the second, the same numbers as the worker counts.
        ASSERT_EQ(history.size(), jobs);
        EXPECT_EQ(history[0].commands, kCommands);
        EXPECT_EQ(history[0].filesChanged, 2u);
        const journal::UndoReport undo = journal.UndoLast();
        ASSERT_EQ(undo.files.size(), 2u);
        std::vector<std::string> restored = {undo.files[0].path, undo.files[1].path};
        // Two workers may record the files in either order; sorting puts a.txt before c.txt, as in
        // the expected list.
        std::sort(restored.begin(), restored.end());
        EXPECT_EQ(restored, (std::vector<std::string>{m_files[0], m_files[3]}));
        EXPECT_EQ(ReadFile(m_files[0]), "year 2025\nnext\n");
        EXPECT_EQ(ReadFile(m_files[3]), "2025");
    }
}

// A dry run given the journal ends as the run would, without making the journal's folder.
TEST_F(RunPreviewAndRecordTest, RunThatCannotBeRecordedChangesNothing) {
    m_dir.Write("blocker", "");
    // A file on the way to the journal's folder, or in its place.
    for (const auto& [folder, dryRun] : {std::pair{"blocker/runs", false},
                                         {"blocker/runs", true},
                                         {"blocker", false},
                                         {"blocker", true}}) {
        SCOPED_TRACE(std::string(folder) + (dryRun ? " dry run" : " run"));
        m_settings.directory = (m_dir.path() / folder).string();
        journal::Journal journal(m_settings);
        PreviewSink sink;
        RunOptions options;
        options.journal = &journal;
        options.dryRun = dryRun;
        const EditRunResult result = RunEdit(kCommands, m_files, sink, options);
        EXPECT_EQ(result.journalError,
                  "Cannot record the run in " + m_settings.directory + ": Not a directory");
        EXPECT_EQ(result.filesDone, 0u);
        EXPECT_TRUE(sink.changes.empty());
        // Every file the run did not reach is told as left as it is.
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            EXPECT_EQ(result.Combined(i), FileStatus::Unchanged);
        }
        EXPECT_EQ(ReadFile(m_files[0]), "year 2025\nnext\n");
        EXPECT_EQ(ReadFile(m_files[3]), "2025");
    }
    // Where the folder can be made, a dry run does not make it.
    m_settings.directory = (m_dir.path() / "new" / "runs").string();
    journal::Journal journal(m_settings);
    PreviewSink sink;
    RunOptions options;
    options.journal = &journal;
    options.dryRun = true;
    EXPECT_TRUE(RunEdit(kCommands, m_files, sink, options).journalError.empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "new"));
    EXPECT_EQ(sink.changes.size(), 2u);
}

// A journal folder in which nothing can be made (immutable, as root may make it) gives the
// reason the lock could not be made, not that of the attempt to read one that is not there.
TEST_F(RunPreviewAndRecordTest, RunThatCannotMakeItsLockSaysWhy) {
    std::filesystem::create_directories(m_settings.directory);
    const int folder = ::open(m_settings.directory.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(folder);
        GTEST_SKIP() << "no file attributes here";
    }
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &immutable) != 0) {
        ::close(folder);
        GTEST_SKIP() << "a folder cannot be made immutable here";
    }
    journal::Journal journal(m_settings);
    PreviewSink sink;
    RunOptions options;
    options.journal = &journal;
    const EditRunResult result = RunEdit(kCommands, m_files, sink, options);
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
    ::close(folder);
    EXPECT_NE(result.journalError.find(": Operation not permitted"), std::string::npos)
        << result.journalError;
    EXPECT_EQ(ReadFile(m_files[0]), "year 2025\nnext\n");
}

int g_recordWrites = 0;

// The record's second write (the first file's, after the run's start) cuts the file `g_cutAt`
// short first, as another program that ignores the lock may do while the run records the file's
// old content.
std::string g_cutAt;
ssize_t CutShortFirst(int fd, const struct iovec* parts, int count, off_t offset) {
    if (g_recordWrites++ == 1) {
        ::truncate(g_cutAt.c_str(), 4);
    }
    return ::pwritev(fd, parts, count, offset);
}

// A file cut short while its old content is recorded, whole or (a file edited in pieces, whose
// old tail is copied from the file, 256 KiB at a time) in pieces, is left as the other program
// made it and named; the run goes on with the next file.
TEST_F(RunPreviewAndRecordTest, FileCutShortWhileItIsRecordedIsLeftAndTheRunGoesOn) {
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "in pieces" : "whole");
        const std::string cut =
            m_dir.Write("cut.txt", "2025 " + std::string(600 << 10, 'x') + "\n").string();
        const std::string next = m_dir.Write("next.txt", "2025\n").string();
        std::filesystem::remove_all(m_settings.directory);
        g_cutAt = cut;
        g_recordWrites = 0;
        journal::Journal journal(m_settings);
        PreviewSink sink;
        RunOptions options;
        options.jobs = 1;
        if (inPieces) {
            options.chunkedFrom = 0;
            options.chunkSize = 1024;
        }
        const EditRunResult result =
            RunRecordedBy(&CutShortFirst, journal, {cut, next}, sink, options);
        EXPECT_EQ(result.journalError, "");
        EXPECT_EQ(ReadFile(cut), "2025");
        EXPECT_EQ(sink.errors,
                  std::vector<std::string>{cut + ": " + fileio::kChangedElsewhereMessage});
        EXPECT_EQ(ReadFile(next), "2026;\n");
        EXPECT_EQ(result.Combined(0), FileStatus::Unchanged);
        EXPECT_EQ(result.Combined(1), FileStatus::Updated);
        // Only the file written is undone.
        const journal::UndoReport undo = journal.UndoLast();
        ASSERT_EQ(undo.files.size(), 1u);
        EXPECT_EQ(undo.files[0].path, next);
        EXPECT_EQ(ReadFile(cut), "2025");
    }
}

// The record's writes after its first fail as on a full disk.
ssize_t FullAfterFirstWrite(int fd, const struct iovec* parts, int count, off_t offset) {
    // Counts failed calls too: the first call sees 0 and writes, each later one fails until the
    // counter is reset.
    if (g_recordWrites++ > 0) {
        // Set as a failing pwritev would set it, because the expected message is made from this
        // code.
        errno = ENOSPC;
        return -1;
    }
    return ::pwritev(fd, parts, count, offset);
}

// A worker records the rewrites of the files it took together: when that write fails, none of
// them is changed, on one worker or two.
TEST_F(RunPreviewAndRecordTest, RecordThatFailsDuringTheRunLeavesTheFilesNotRecordedUnchanged) {
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        g_recordWrites = 0;
        journal::Journal journal(m_settings);
        PreviewSink sink;
        RunOptions options;
        options.jobs = jobs;
        const EditRunResult result =
            RunRecordedBy(&FullAfterFirstWrite, journal, m_files, sink, options);
        const std::string cause = "Cannot record the run in " + m_settings.directory + ": " +
                                  std::system_category().message(ENOSPC);
        EXPECT_EQ(result.journalError,
                  cause + "; the run was stopped (every file it edited is recorded)");
        // Each file left for it is told the record's own cause, not a failure of its own.
        for (const std::string& error : sink.errors) {
            if (error.find("missing.txt") == std::string::npos) {
                EXPECT_TRUE(error.ends_with(": " + cause)) << error;
            }
        }
        EXPECT_EQ(ReadFile(m_files[0]), "year 2025\nnext\n");
        EXPECT_EQ(ReadFile(m_files[3]), "2025");
        EXPECT_TRUE(journal.History().empty());
    }
}

}  // namespace
}  // namespace brevanto
