// SPDX-License-Identifier: MIT
#include "engine/Journal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/SmallFileSystem.h"
#include "common/TempDir.h"
#include "engine/EditRun.h"
#include "engine/FileIo.h"
#include "engine/JournalRecord.h"

namespace brevanto {
namespace {

using journal::Journal;
using journal::RunRecord;
using journal::UndoFile;
using testsupport::ReadFile;
using testsupport::StatOf;
using testsupport::TempDir;

const std::vector<EditCommand> kCommands = {
    {EditKind::Replace, "2025", "2026", {}},
    {EditKind::AddFileEnd, "", "-- end", {}},
};

// Rewrites `path` to hold `newContent` as a run does (from the first changed byte on), with the
// rewrite recorded; returns the LockedFile's verdict and its message.
bool EditRecorded(RunRecord& record, const std::filesystem::path& path,
                  const std::string& newContent, std::string* message = nullptr) {
    fileio::LockedFile file;
    if (file.Open(path.string()) != fileio::OpenResult::Opened || !file.Lock()) {
        return false;
    }
    fileio::ByteBuffer buffer;
    std::size_t size = 0;
    if (!file.ReadAll(buffer, size)) {
        return false;
    }
    const std::string_view oldContent(buffer.data(), size);
    std::size_t offset = 0;
    while (offset < oldContent.size() && offset < newContent.size() &&
           oldContent[offset] == newContent[offset]) {
        ++offset;
    }
    const fileio::Rewrite rewrite{offset, std::string_view(newContent).substr(offset)};
    journal::RecordedRewrite observer(record, path.string(), file.Identity(), oldContent, rewrite);
    const bool applied = file.Apply(oldContent, rewrite, &observer);
    if (message != nullptr) {
        *message = file.ErrorMessage();
    }
    return applied;
}

// Rewrites every file to hold its new content as a worker does with a batch of files: each is
// read and checked, then the old contents of all of them are recorded with one write, then each
// file is rewritten. Returns how many files were rewritten.
std::size_t EditRecordedTogether(
    RunRecord& record, const std::vector<std::pair<std::filesystem::path, std::string>>& edits) {
    const std::size_t count = edits.size();
    std::vector<fileio::LockedFile> files(count);
    std::vector<fileio::ByteBuffer> buffers(count);
    std::vector<std::string_view> contents(count);
    std::vector<fileio::Rewrite> rewrites(count);
    std::vector<std::optional<journal::RecordedRewrite>> recorded(count);
    std::vector<journal::RecordedRewrite*> together;
    for (std::size_t f = 0; f < count; ++f) {
        const auto& [path, newContent] = edits[f];
        std::size_t size = 0;
        if (files[f].Open(path.string()) != fileio::OpenResult::Opened || !files[f].Lock() ||
            !files[f].ReadAll(buffers[f], size) || !files[f].CheckUnchanged()) {
            return 0;
        }
        contents[f] = {buffers[f].data(), size};
        std::size_t offset = 0;
        while (offset < size && offset < newContent.size() &&
               contents[f][offset] == newContent[offset]) {
            ++offset;
        }
        rewrites[f] = {offset, std::string_view(newContent).substr(offset)};
        recorded[f].emplace(record, path.string(), files[f].Identity(), contents[f], rewrites[f]);
        together.push_back(&*recorded[f]);
    }
    std::string message;
    if (!journal::RecordedRewrite::BeginTogether(together, message)) {
        return 0;
    }
    std::size_t applied = 0;
    for (std::size_t f = 0; f < count; ++f) {
        applied += files[f].Apply(contents[f], rewrites[f], &*recorded[f]) ? 1u : 0u;
    }
    return applied;
}

std::size_t RecordCount(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir)) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(std::filesystem::directory_iterator(dir), {},
                      [](const auto& entry) { return entry.path().extension() == ".run"; }));
}

class JournalTest : public ::testing::Test {
protected:
    journal::Settings Defaults() const {
        journal::Settings settings;
        settings.directory = (m_dir.path() / "state" / "runs").string();
        settings.writeApartFrom = m_writeApartFrom;
        settings.writeTogetherApartFrom = m_writeTogetherApartFrom;
        settings.undoBatch = m_undoBatch;
        return settings;
    }

    // One recorded run that gives each file its new content, one file after the other or
    // `together`.
    void Run(Journal& journal,
             const std::vector<std::pair<std::filesystem::path, std::string>>& edits,
             bool together = false) {
        std::string error;
        const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
        ASSERT_TRUE(record) << error;
        if (together) {
            ASSERT_EQ(EditRecordedTogether(*record, edits), edits.size());
        }
        for (const auto& [path, content] : together ? decltype(edits){} : edits) {
            ASSERT_TRUE(EditRecorded(*record, path, content));
        }
        EXPECT_EQ(record->Finish(), edits.size());
    }

    TempDir m_dir;
    std::size_t m_writeApartFrom = journal::Settings().writeApartFrom;
    std::size_t m_writeTogetherApartFrom = journal::Settings().writeTogetherApartFrom;
    std::size_t m_undoBatch = journal::Settings().undoBatch;
};

TEST_F(JournalTest, UndoPutsBackTheLastRunThenTheRunBefore) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "year 2025\nline\n");
    const auto b = m_dir.Write("b.txt", "B 2025");
    const auto c = m_dir.Write("c.txt", "C\r\n");
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    const auto link = m_dir.path() / "a-link.txt";
    std::filesystem::create_hard_link(a, link);
    const struct stat before = StatOf(a);

    Run(journal, {{a, "year 2026\nline\n"}, {b, "B 2026"}});
    Run(journal, {{a, "year 2026\nline\n-- end"}, {c, "C\r\nmuch longer now\r\n"}});

    const std::vector<journal::RunInfo> history = journal.History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_GT(history[0].timeNs, history[1].timeNs);
    EXPECT_EQ(history[0].commands, kCommands);
    EXPECT_EQ(history[0].filesChanged, 2u);
    EXPECT_FALSE(history[0].undone);
    ASSERT_TRUE(journal.LastUndoable());
    EXPECT_EQ(journal.LastUndoable()->id, history[0].id);

    journal::UndoReport undo = journal.UndoLast();
    ASSERT_TRUE(undo.run);
    EXPECT_EQ(undo.run->id, history[0].id);
    ASSERT_EQ(undo.files.size(), 2u);
    EXPECT_EQ(undo.files[0].path, a.string());
    EXPECT_EQ(undo.files[0].outcome, UndoFile::Outcome::Restored);
    EXPECT_EQ(undo.files[1].outcome, UndoFile::Outcome::Restored);
    EXPECT_EQ(ReadFile(a), "year 2026\nline\n");
    EXPECT_EQ(ReadFile(c), "C\r\n");
    EXPECT_TRUE(journal.History()[0].undone);

    undo = journal.UndoLast();
    ASSERT_TRUE(undo.run);
    EXPECT_EQ(undo.run->id, history[1].id);
    EXPECT_EQ(ReadFile(a), "year 2025\nline\n");
    EXPECT_EQ(ReadFile(link), "year 2025\nline\n");
    EXPECT_EQ(ReadFile(b), "B 2025");
    const struct stat after = StatOf(a);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 2u);

    EXPECT_FALSE(journal.LastUndoable());
    EXPECT_FALSE(journal.UndoLast().run);
}

TEST_F(JournalTest, UndoLeavesAFileChangedSinceTheRunAsItIs) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "old a");
    const auto b = m_dir.Write("b.txt", "old b");
    const auto c = m_dir.Write("c.txt", "old c");
    Run(journal, {{a, "new a"}, {b, "new b"}, {c, "new c"}});
    testsupport::WriteFile(b, "new b, then edited by hand");
    // Same length and content, but written again since: its modification time tells.
    const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.c_str(), later, 0), 0);

    const journal::UndoReport undo = journal.UndoLast();
    ASSERT_EQ(undo.files.size(), 3u);
    EXPECT_EQ(undo.files[0].outcome, UndoFile::Outcome::Restored);
    EXPECT_EQ(undo.files[1].outcome, UndoFile::Outcome::ChangedSince);
    EXPECT_EQ(undo.files[2].outcome, UndoFile::Outcome::ChangedSince);
    EXPECT_EQ(ReadFile(a), "old a");
    EXPECT_EQ(ReadFile(b), "new b, then edited by hand");
    EXPECT_EQ(ReadFile(c), "new c");
    EXPECT_EQ(StatOf(c).st_mtim.tv_sec, later[1].tv_sec);
    // The run counts as undone all the same.
    EXPECT_FALSE(journal.LastUndoable());
}

TEST_F(JournalTest, FileEditedTwiceInOneRunGoesBackToItsFirstContent) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "one");
    Run(journal, {{a, "one two"}, {a, "one two three"}});
    const journal::UndoReport undo = journal.UndoLast();
    ASSERT_EQ(undo.files.size(), 2u);
    EXPECT_EQ(undo.files[0].outcome, UndoFile::Outcome::Restored);
    EXPECT_EQ(undo.files[1].outcome, UndoFile::Outcome::Restored);
    EXPECT_EQ(ReadFile(a), "one");
}

TEST_F(JournalTest, RunThatChangesNothingRecordsNothing) {
    Journal journal(Defaults());
    std::string error;
    journal.StartRun(kCommands, error)->Finish();
    EXPECT_EQ(RecordCount(journal.GetSettings().directory), 0u);
    EXPECT_TRUE(journal.History().empty());
    EXPECT_FALSE(journal.UndoLast().run);
}

TEST_F(JournalTest, OldestRunsArePrunedBeyondTheLimitsButNeverOneInProgress) {
    journal::Settings settings = Defaults();
    settings.maxRuns = 3;
    Journal journal(settings);
    const auto a = m_dir.Write("a.txt", "0");
    std::string error;
    // The oldest record belongs to a run still going on.
    const std::unique_ptr<RunRecord> inProgress = journal.StartRun(kCommands, error);
    const auto other = m_dir.Write("other.txt", "x");
    ASSERT_TRUE(EditRecorded(*inProgress, other, "y"));
    for (int run = 1; run <= 5; ++run) {
        Run(journal, {{a, std::to_string(run)}});
    }
    const std::vector<journal::RunInfo> history = journal.History();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(history.back().inProgress);
    EXPECT_EQ(RecordCount(settings.directory), 3u);
    inProgress->Finish();

    // By size: each record holds its file's old content, so a limit of a little more than two
    // records keeps two.
    settings.maxRuns = 50;
    settings.maxBytes = 0;
    Journal bySize(settings);
    const auto big = m_dir.Write("big.txt", std::string(10000, 'a'));
    Run(bySize, {{big, std::string(10000, 'b')}});
    const std::uint64_t recordSize =
        std::filesystem::file_size(settings.directory + "/" + bySize.History()[0].id);
    settings.maxBytes = 2 * recordSize + recordSize / 2;
    Journal limited(settings);
    Run(limited, {{big, std::string(10000, 'c')}});
    Run(limited, {{big, std::string(10000, 'd')}});
    EXPECT_EQ(RecordCount(settings.directory), 2u);
    // A pruned record is kept aside only when it is at most a quarter of the bytes kept.
    EXPECT_FALSE(std::filesystem::exists(settings.directory + "/pruned.spare"));
    EXPECT_EQ(limited.UndoLast().files.size(), 1u);
    EXPECT_EQ(ReadFile(big), std::string(10000, 'c'));
}

// A pruned record is kept aside and the next run's record written over it, in its pages. What
// is left of the older record beyond the new one's end is never read as the new run's: the
// history, the undo and the record's length are the new run's own.
TEST_F(JournalTest, NextRunWritesItsRecordOverAPrunedOne) {
    journal::Settings settings = Defaults();
    settings.maxRuns = 2;
    Journal journal(settings);
    const auto a = m_dir.Write("a.txt", std::string(5000, 'a'));
    const auto b = m_dir.Write("b.txt", "b 1");
    Run(journal, {{a, std::string(5000, 'A')}});
    const std::string first = settings.directory + "/" + journal.History()[0].id;
    const ino_t firstInode = StatOf(first).st_ino;
    Run(journal, {{b, "b 2"}});
    Run(journal, {{b, "b 3"}});
    const std::string spare = settings.directory + "/pruned.spare";
    ASSERT_TRUE(std::filesystem::exists(spare));
    EXPECT_EQ(StatOf(spare).st_ino, firstInode);
    EXPECT_EQ(RecordCount(settings.directory), 2u);
    // A run that changes nothing gives the spare back.
    std::string error;
    journal.StartRun(kCommands, error)->Finish();
    EXPECT_EQ(StatOf(spare).st_ino, firstInode);
    EXPECT_EQ(RecordCount(settings.directory), 2u);

    Run(journal, {{b, "b 4"}});
    const std::vector<journal::RunInfo> history = journal.History();
    ASSERT_EQ(history.size(), 2u);
    const std::string newest = settings.directory + "/" + history[0].id;
    EXPECT_EQ(StatOf(newest).st_ino, firstInode);
    EXPECT_EQ(history[0].filesChanged, 1u);
    EXPECT_FALSE(history[0].undone);
    const int fd = ::open(newest.c_str(), O_RDONLY);
    const journal::record::ParsedRecord parsed = journal::record::Read(fd);
    ::close(fd);
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(parsed.files[0].path, b.string());
    EXPECT_TRUE(parsed.settled);
    EXPECT_EQ(parsed.validLength, std::filesystem::file_size(newest));

    const journal::UndoReport undo = journal.UndoLast();
    ASSERT_EQ(undo.files.size(), 1u);
    EXPECT_EQ(undo.files[0].path, b.string());
    EXPECT_EQ(ReadFile(b), "b 3");
    EXPECT_EQ(ReadFile(a), std::string(5000, 'A'));
}

// Runs undone in turn, newest first, each put back the content the run before left, though
// each undo writes the file anew.
TEST_F(JournalTest, RunsUndoneInTurnEachPutBackTheirContent) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "one\n");
    for (const char* content : {"oneA\n", "oneAB\n", "oneABC\n"}) {
        Run(journal, {{a, content}});
    }
    for (const char* content : {"oneAB\n", "oneA\n", "one\n"}) {
        const journal::UndoReport undo = journal.UndoLast();
        ASSERT_EQ(undo.files.size(), 1u);
        EXPECT_EQ(undo.files[0].outcome, UndoFile::Outcome::Restored) << undo.files[0].message;
        EXPECT_EQ(ReadFile(a), content);
    }
}

// The next record write first cuts the file `g_cutFirst` short, as another program that
// ignores the lock may do while an undo records the batch of files it puts back.
std::filesystem::path g_cutFirst;
ssize_t CuttingPwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    if (!g_cutFirst.empty()) {
        ::truncate(g_cutFirst.c_str(), 4);
        g_cutFirst.clear();
    }
    return ::pwritev(fd, parts, count, offset);
}

// A file changed while its undo is recorded is left as the other program made it and named;
// the rest of its batch is put back. A file put back in pieces (on its own, the run's only
// file here) is checked the same way.
TEST_F(JournalTest, FileChangedWhileItsUndoIsRecordedIsLeft) {
    for (const std::size_t wholeUpTo : {std::size_t{64} << 20, std::size_t{2}}) {
        SCOPED_TRACE(wholeUpTo);
        journal::Settings settings = Defaults();
        settings.putBackWholeUpTo = wholeUpTo;
        Journal journal(settings);
        const bool inPieces = wholeUpTo == 2;
        const auto a = m_dir.Write("a.txt", "a old");
        const auto b = m_dir.Write("b.txt", "b old");
        if (inPieces) {
            Run(journal, {{a, "a new"}});
            m_dir.Write("b.txt", "b old");
        } else {
            Run(journal, {{a, "a new"}, {b, "b new"}});
        }
        g_cutFirst = a;
        const auto seam = journal::record::SetRecordWriteFunction(&CuttingPwritev);
        const journal::UndoReport undo = journal.UndoLast();
        journal::record::SetRecordWriteFunction(seam);
        ASSERT_EQ(undo.files.size(), inPieces ? 1u : 2u);
        for (const UndoFile& file : undo.files) {
            if (file.path == a.string()) {
                EXPECT_EQ(file.outcome, UndoFile::Outcome::Failed);
                EXPECT_EQ(file.message, fileio::kChangedElsewhereMessage);
            } else {
                EXPECT_EQ(file.outcome, UndoFile::Outcome::Restored);
            }
        }
        EXPECT_EQ(ReadFile(a), "a ne");
        EXPECT_EQ(ReadFile(b), "b old");
    }
}

// The journal writes over a file of its folder only when the file is a record of its own: a link
// there (to a file of the user's), a file with other names (a copy made with hard links) or a
// FIFO named like a record is never written, nor waited on.
TEST_F(JournalTest, FilesOfTheJournalFolderThatAreNotItsOwnAreNeverWritten) {
    journal::Settings settings = Defaults();
    settings.maxRuns = 1;
    const std::filesystem::path dir = settings.directory;
    std::filesystem::create_directories(dir);
    const auto a = m_dir.Write("a.txt", "a 0");
    const auto precious = m_dir.Write("precious.txt", "the user's own bytes\n");
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        std::filesystem::remove(dir / "pruned.spare");
        if (hardLink) {
            std::filesystem::create_hard_link(precious, dir / "pruned.spare");
        } else {
            std::filesystem::create_symlink(precious, dir / "pruned.spare");
        }
        Journal journal(settings);
        Run(journal, {{a, hardLink ? "a 2" : "a 1"}});
        EXPECT_EQ(ReadFile(precious), "the user's own bytes\n");
        const std::string newest = (dir / journal.History().at(0).id).string();
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(newest)));
        EXPECT_EQ(StatOf(newest).st_nlink, 1u);
    }

    // A record with a second name is pruned without being written over as the spare.
    std::filesystem::remove(dir / "pruned.spare");
    Journal journal(settings);
    const std::string kept = (dir / journal.History().at(0).id).string();
    const std::string copy = (m_dir.path() / "copy.run").string();
    std::filesystem::create_hard_link(kept, copy);
    const std::string copied = ReadFile(copy);
    Run(journal, {{a, "a 3"}});
    EXPECT_EQ(ReadFile(copy), copied);
    EXPECT_EQ(RecordCount(dir), 1u);

    // A FIFO named like the newest record: listing, undo and recovery pass it by.
    const std::string fifo = (dir / "99999999999999999999-1.run").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0400), 0);
    ::alarm(20);  // a wait on the FIFO ends the test
    EXPECT_EQ(journal.History().size(), 1u);
    EXPECT_TRUE(journal.Recover().problems.empty());
    const journal::UndoReport undo = journal.UndoLast();
    ::alarm(0);
    EXPECT_TRUE(undo.error.empty()) << undo.error;
    ASSERT_EQ(undo.files.size(), 1u);
    EXPECT_EQ(ReadFile(a), "a 2");
}

// The last run is the one undone, or none: a record of it that is damaged, or that cannot be
// written, never makes the undo pass on to the run before it (which the menu did not name).
TEST_F(JournalTest, DamagedOrUnwritableRecordOfTheLastRunIsNeverPassedOver) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "a 2025");
    const auto b = m_dir.Write("b.txt", "b 2025");
    const auto c = m_dir.Write("c.txt", "c 2025");
    Run(journal, {{a, "a 2026"}});
    Run(journal, {{b, "b 2026"}, {c, "c 2026"}});
    const std::string last = journal.History().at(0).id;
    const std::string path = journal.GetSettings().directory + "/" + last;

    // One byte of the second file's entry (its path) damaged.
    std::string bytes = ReadFile(path);
    const std::size_t at = bytes.rfind(c.string());
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] ^= 0x20;
    testsupport::WriteFile(path, bytes);
    ASSERT_EQ(journal.LastUndoable()->id, last);
    journal::UndoReport undo = journal.UndoLast();
    ASSERT_TRUE(undo.run);
    EXPECT_EQ(undo.run->id, last);
    EXPECT_EQ(undo.run->filesChanged, 2u);
    EXPECT_EQ(undo.error, "The record " + path +
                              " is damaged: 1 of 2 files the run changed could not be read from "
                              "it and were left as they are");
    EXPECT_EQ(ReadFile(b), "b 2025");
    EXPECT_EQ(ReadFile(c), "c 2026");
    EXPECT_EQ(ReadFile(a), "a 2026");
    EXPECT_EQ(journal.History().at(0).filesChanged, 2u);
    // Undone as far as it could be; the next undo is the run before.
    undo = journal.UndoLast();
    ASSERT_TRUE(undo.run);
    EXPECT_NE(undo.run->id, last);
    EXPECT_EQ(ReadFile(a), "a 2025");

    // A record that cannot be opened to be written (not the user's, or immutable for root).
    Run(journal, {{a, "a 2027"}});
    Run(journal, {{b, "b 2027"}});
    const std::string locked = journal.GetSettings().directory + "/" + journal.History()[0].id;
    int flags = 0;
    const int fd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const bool asRoot = ::geteuid() == 0;
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (asRoot && (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
                   ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0)) {
        ::close(fd);
        GTEST_SKIP() << "a record cannot be made unwritable here";
    }
    if (!asRoot) {
        ASSERT_EQ(::chmod(locked.c_str(), 0400), 0);
    }
    undo = journal.UndoLast();
    if (asRoot) {
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    EXPECT_FALSE(undo.run);
    EXPECT_EQ(undo.error.rfind("Cannot undo the run recorded in " + locked + ": ", 0), 0u)
        << undo.error;
    EXPECT_EQ(ReadFile(a), "a 2027");
}

// A journal whose folder cannot be looked at says so, rather than seeming to hold no run.
TEST_F(JournalTest, JournalThatCannotBeReadSaysWhy) {
    const auto file = m_dir.Write("state", "a file where a folder should be");
    Journal journal(Defaults());
    std::string error;
    EXPECT_TRUE(journal.History(&error).empty());
    const std::string expected = "Cannot read the journal in " + journal.GetSettings().directory +
                                 ": " + std::system_category().message(ENOTDIR);
    EXPECT_EQ(error, expected);
    EXPECT_EQ(journal.UndoLast().error, expected);
    // Nothing recorded yet is no error.
    std::filesystem::remove(file);
    EXPECT_TRUE(journal.History(&error).empty());
    EXPECT_EQ(error, "");
}

// A program listing the runs (the window after each run, --history) locks each record for a
// moment to tell a run in progress, and may still hold one when it is pruned and kept as the
// spare: the next run starts all the same, with a record of its own.
TEST_F(JournalTest, RunStartsWhileAnotherProgramHoldsThePrunedRecordLocked) {
    journal::Settings settings = Defaults();
    settings.maxRuns = 2;
    Journal journal(settings);
    const auto a = m_dir.Write("a.txt", "a 1");
    for (const char* content : {"a 2", "a 3", "a 4"}) {
        Run(journal, {{a, content}});
    }
    const std::string spare = settings.directory + "/pruned.spare";
    ASSERT_TRUE(std::filesystem::exists(spare));
    const int lister = ::open(spare.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lister, LOCK_EX | LOCK_NB), 0);

    Run(journal, {{a, "a 5"}});
    ::close(lister);
    EXPECT_EQ(journal.History().size(), 2u);
    EXPECT_EQ(journal.UndoLast().files.size(), 1u);
    EXPECT_EQ(ReadFile(a), "a 4");
}

// A record of the first form, before checksums were seeded, is listed and undone as before.
TEST_F(JournalTest, RecordOfTheUnseededFormIsStillUndone) {
    const std::string newText = "new text";
    const auto a = m_dir.Write("a.txt", newText);
    const struct stat status = StatOf(a);
    std::filesystem::create_directories(Defaults().directory);
    const std::string path = Defaults().directory + "/00000000000000000001-1.run";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    journal::record::Writer writer(fd, 0);
    const std::string oldText = "old text, longer";
    const std::uint64_t hash = journal::record::ContentHash(newText, {});
    const std::string aPath = a.string();
    const journal::record::BeginItem item{
        aPath, {status.st_dev, status.st_ino}, oldText, 0, newText.size(), hash};
    ASSERT_TRUE(writer.RunStart(1, kCommands));
    ASSERT_TRUE(writer.FileBegins({&item, 1}));
    ASSERT_TRUE(writer.FileDone(0, newText.size(), status.st_mtim, hash));
    ASSERT_TRUE(writer.Settled(journal::record::RunState::Finished, 1));
    ::close(fd);
    EXPECT_EQ(ReadFile(path).substr(4, 4), "BRVJ");

    Journal journal(Defaults());
    const std::vector<journal::RunInfo> history = journal.History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].filesChanged, 1u);
    const journal::UndoReport undo = journal.UndoLast();
    ASSERT_EQ(undo.files.size(), 1u);
    EXPECT_EQ(undo.files[0].outcome, UndoFile::Outcome::Restored) << undo.files[0].message;
    EXPECT_EQ(ReadFile(a), oldText);
}

TEST_F(JournalTest, RecordThatCannotBeWrittenStopsTheRunBeforeItChangesAFile) {
    // A state directory that cannot be made: the run is refused before it starts.
    m_dir.Write("not-a-directory", "");
    journal::Settings settings = Defaults();
    settings.directory = (m_dir.path() / "not-a-directory" / "runs").string();
    std::string error;
    EXPECT_FALSE(Journal(settings).StartRun(kCommands, error));
    EXPECT_EQ(error, "Cannot record the run in " + settings.directory + ": Not a directory");

    // A state directory that fills up: the file whose old content does not fit is not written.
    const testsupport::SmallFileSystem small(m_dir, "tmpfs", "64k");
    if (!small.SkipReason().empty()) {
        GTEST_SKIP() << small.SkipReason();
    }
    settings.directory = (small.Path() / "runs").string();
    Journal journal(settings);
    const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
    ASSERT_TRUE(record) << error;
    const auto fits = m_dir.Write("fits.txt", "small");
    const auto big = m_dir.Write("big.txt", std::string(1 << 20, 'o'));
    EXPECT_TRUE(EditRecorded(*record, fits, "SMALL"));
    std::string message;
    EXPECT_FALSE(EditRecorded(*record, big, std::string(1 << 20, 'n'), &message));
    EXPECT_EQ(message,
              "Cannot record the run in " + settings.directory + ": No space left on device");
    EXPECT_TRUE(record->Failed());
    EXPECT_TRUE(ReadFile(big) == std::string(1 << 20, 'o'));
    EXPECT_EQ(record->Finish(), 1u);
    EXPECT_EQ(journal.UndoLast().files.size(), 1u);
    EXPECT_EQ(ReadFile(fits), "small");
}

TEST_F(JournalTest, RunInProgressIsNotRecovered) {
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", "old");
    std::string error;
    const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
    // The rewrite has begun (its old content recorded) but not ended.
    fileio::LockedFile file;
    ASSERT_EQ(file.Open(a.string()), fileio::OpenResult::Opened);
    const fileio::Rewrite rewrite{0, "new"};  // the observer holds on to it
    journal::RecordedRewrite observer(*record, a.string(), file.Identity(), "old", rewrite);
    std::string message;
    ASSERT_TRUE(observer.BeforeWrite(message));
    testsupport::WriteFile(a, "ne");  // torn

    EXPECT_EQ(Journal(Defaults()).Recover().filesRecovered, 0u);
    EXPECT_EQ(ReadFile(a), "ne");
}

// The seam of the test below: the first record write made on the thread `gated` waits until
// the gate opens, and then fails (no space left) when `fails`.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::thread::id> gated;
    bool reached = false;
    bool open = false;
    bool fails = false;

    // The calling thread's next record write waits at the gate.
    void Hold() {
        const std::lock_guard lock(mutex);
        gated = std::this_thread::get_id();
    }
    // Until the held write has reached the gate.
    void WaitReached() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return reached; });
    }
    // Lets the held write go on, failing with ENOSPC if `fail`.
    void Open(bool fail) {
        {
            const std::lock_guard lock(mutex);
            open = true;
            fails = fail;
        }
        changed.notify_all();
    }
};
Gate* g_gate = nullptr;

ssize_t GatedPwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    std::unique_lock lock(g_gate->mutex);
    if (g_gate->gated == std::this_thread::get_id() && !g_gate->reached) {
        g_gate->reached = true;
        g_gate->changed.notify_all();
        g_gate->changed.wait(lock, [] { return g_gate->open; });
        if (g_gate->fails) {
            errno = ENOSPC;
            return -1;
        }
    }
    lock.unlock();
    return ::pwritev(fd, parts, count, offset);
}

// While a long old content is copied into the record without its lock, a file recorded after it
// (on its own or with others) gets its own entry written, but is rewritten only once that copy
// is whole; should the copy fail, neither file is changed and the record holds neither.
TEST_F(JournalTest, FileRecordedDuringALongerCopyWaitsForIt) {
    m_writeApartFrom = 64;
    const std::string oldLong(1000, 'o');
    const std::string newLong(1000, 'n');
    const std::string rest(100, '.');
    for (const bool fails : {false, true})
        for (const bool together : {false, true}) {
            SCOPED_TRACE(std::string(fails ? "fails" : "succeeds") + (together ? " together" : ""));
            Journal journal(Defaults());
            const auto a = m_dir.Write("a.txt", oldLong);
            const auto b = m_dir.Write("b.txt", "b 2025" + rest);
            std::string error;
            const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
            ASSERT_TRUE(record) << error;
            Gate gate;
            g_gate = &gate;
            const auto seam = journal::record::SetRecordWriteFunction(&GatedPwritev);

            std::string message;
            bool aDone = false;
            std::thread first([&] {
                gate.Hold();
                aDone = EditRecorded(*record, a, newLong, &message);
            });
            gate.WaitReached();
            std::atomic<bool> bDone = false;
            std::thread second([&] {
                bDone = together ? EditRecordedTogether(*record, {{b, "b 2026" + rest}}) == 1
                                 : EditRecorded(*record, b, "b 2026" + rest);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(ReadFile(b), "b 2025" + rest);
            gate.Open(fails);
            first.join();
            second.join();
            journal::record::SetRecordWriteFunction(seam);

            EXPECT_EQ(aDone, !fails);
            EXPECT_EQ(bDone, !fails);
            EXPECT_EQ(ReadFile(a), fails ? oldLong : newLong);
            EXPECT_EQ(ReadFile(b), (fails ? "b 2025" : "b 2026") + rest);
            if (fails) {
                EXPECT_EQ(message, "Cannot record the run in " + journal.GetSettings().directory +
                                       ": No space left on device");
                const std::string path =
                    journal.GetSettings().directory + "/" + journal.History()[0].id;
                const int fd = ::open(path.c_str(), O_RDONLY);
                const journal::record::ParsedRecord parsed = journal::record::Read(fd);
                ::close(fd);
                EXPECT_TRUE(parsed.files.empty());
                EXPECT_EQ(parsed.validLength, std::filesystem::file_size(path));
            }
            EXPECT_EQ(record->Finish(), fails ? 0u : 2u);
            if (!fails) {
                EXPECT_EQ(journal.UndoLast().files.size(), 2u);
                EXPECT_EQ(ReadFile(a), oldLong);
                EXPECT_EQ(ReadFile(b), "b 2025" + rest);
            }
            EXPECT_EQ(RecordCount(journal.GetSettings().directory), fails ? 0u : 1u);
            std::filesystem::remove_all(journal.GetSettings().directory);
        }
}

// A finished file's FileDone entry, held until the next write, goes in front of a batch written
// apart. Should a copy reserved before that batch fail, the batch is cut off with it, and the
// entry is held again: the record still says that the file was changed, and it can be undone.
TEST_F(JournalTest, FinishedFileStaysRecordedWhenTheBatchCarryingItsEntryIsCutOff) {
    m_writeApartFrom = 64;
    m_writeTogetherApartFrom = 0;
    const std::string oldLong(1000, 'o');
    Journal journal(Defaults());
    const auto a = m_dir.Write("a.txt", oldLong);
    const auto b = m_dir.Write("b.txt", "b 2025");
    const auto c = m_dir.Write("c.txt", "c 2025");
    std::string error;
    const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
    ASSERT_TRUE(record) << error;
    ASSERT_TRUE(EditRecorded(*record, c, "c 2026"));
    const std::string path = journal.GetSettings().directory + "/" + journal.History()[0].id;
    const auto recordedSoFar = std::filesystem::file_size(path);

    Gate gate;
    g_gate = &gate;
    const auto seam = journal::record::SetRecordWriteFunction(&GatedPwritev);
    std::thread first([&] {
        gate.Hold();
        EXPECT_FALSE(EditRecorded(*record, a, std::string(1000, 'n')));
    });
    gate.WaitReached();
    std::thread second([&] { EXPECT_EQ(EditRecordedTogether(*record, {{b, "b 2026"}}), 0u); });
    // The batch is written behind the copy of `a` still to come, before that copy fails.
    while (std::filesystem::file_size(path) < recordedSoFar + oldLong.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate.Open(true);
    first.join();
    second.join();
    journal::record::SetRecordWriteFunction(seam);

    EXPECT_EQ(ReadFile(a), oldLong);
    EXPECT_EQ(ReadFile(b), "b 2025");
    EXPECT_EQ(ReadFile(c), "c 2026");
    EXPECT_EQ(record->Finish(), 1u);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const journal::record::ParsedRecord parsed = journal::record::Read(fd);
    ::close(fd);
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(parsed.files[0].state, journal::record::RecordedFile::State::Done);
    EXPECT_TRUE(parsed.settled);
    EXPECT_EQ(journal.UndoLast().files.size(), 1u);
    EXPECT_EQ(ReadFile(c), "c 2025");
}

// A recorded record cut short at any byte never claims more than the bytes it holds.
// Files recorded one after the other or together.
TEST_F(JournalTest, RecordCutShortAtAnyByteClaimsOnlyWholeEntries) {
    for (const bool together : {false, true}) {
        Journal journal(Defaults());
        const auto a = m_dir.Write("a.txt", "first file\n");
        const auto b = m_dir.Write("b.txt", "second file\n");
        Run(journal, {{a, "first FILE\n"}, {b, "SECOND\n"}}, together);
        const std::string full =
            ReadFile(journal.GetSettings().directory + "/" + journal.History()[0].id);
        const auto cut = m_dir.path() / "cut.run";
        std::size_t lastFiles = 0;
        for (std::size_t length = 0; length <= full.size(); ++length) {
            SCOPED_TRACE(std::to_string(length) + (together ? " together" : ""));
            testsupport::WriteFile(cut, std::string_view(full).substr(0, length));
            const int fd = ::open(cut.c_str(), O_RDONLY);
            const journal::record::ParsedRecord parsed = journal::record::Read(fd);
            ::close(fd);
            EXPECT_LE(parsed.validLength, length);
            EXPECT_GE(parsed.files.size(), lastFiles);
            lastFiles = parsed.files.size();
            for (const auto& file : parsed.files) {
                EXPECT_LE(file.tailAt + file.oldSize - file.offset, parsed.validLength);
            }
            EXPECT_EQ(parsed.settled, length == full.size());
        }
        EXPECT_EQ(lastFiles, 2u);
        std::filesystem::remove_all(journal.GetSettings().directory);
    }
}

// Every write, to the record or to a file, counts as a step; the child process dies at step
// `g_killAt` (with half of that write done when `g_tornWrite`).
// Atomic: an undo of several batches writes on several threads.
std::atomic<int> g_step = 0;
int g_killAt = -1;
bool g_tornWrite = false;

void StepOrDie(int fd, const void* data, std::size_t size, off_t offset) {
    if (g_step++ == g_killAt) {
        if (g_tornWrite && size > 1) {
            static_cast<void>(::pwrite(fd, data, size / 2, offset));
        }
        ::_exit(42);
    }
}

ssize_t KillingPwrite(int fd, const void* data, std::size_t size, off_t offset) {
    StepOrDie(fd, data, size, offset);
    return ::pwrite(fd, data, size, offset);
}

ssize_t KillingPwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    StepOrDie(fd, parts[0].iov_base, parts[0].iov_len, offset);
    return ::pwritev(fd, parts, count, offset);
}

class IgnoringSink : public EditRunSink {
public:
    void AccessError(const std::string&, const std::string&) override {}
};

class KilledRunTest : public JournalTest {
protected:
    struct File {
        std::filesystem::path path;
        std::string oldContent;
        std::string newContent;
    };

    void SetUp() override {
        m_files = {
            {m_dir.path() / "grows.txt", "a 2025 b\n", "a 2026 b\nwith a longer tail\n"},
            {m_dir.path() / "shrinks.txt", "2025 and much more text\n", "2026\n"},
            {m_dir.path() / "same.txt", "x 2025\n", "x 2026\n"},
            // Fills the storage it owns, so that its growth past it is written first.
            {m_dir.path() / "fills.txt", "2025" + std::string(4091, 'x') + "\n",
             "2026 and more" + std::string(4091, 'x') + "\n"},
        };
    }

    void WriteOld() {
        std::filesystem::remove_all(Defaults().directory);
        for (const File& file : m_files) {
            testsupport::WriteFile(file.path, file.oldContent);
        }
    }

    // Runs `work` in a child process that dies at step `killAt`; false once the child got
    // through every step.
    static bool DiesAt(int killAt, bool torn, const std::function<void()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            g_step = 0;
            g_killAt = killAt;
            g_tornWrite = torn;
            fileio::SetPwriteFunction(&KillingPwrite);
            journal::record::SetRecordWriteFunction(&KillingPwritev);
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 42;
    }

    // How RunAll rewrites the files.
    enum class Way {
        OneAfterTheOther,
        Together,  // as a worker does with a batch of files (EditRecordedTogether)
        EditRun,   // a whole run of kCommands on one worker: each file's new content is theirs
    };

    void RunAll(Way way) {
        Journal journal(Defaults());
        if (way == Way::EditRun) {
            std::vector<std::string> paths;
            for (const File& file : m_files) {
                paths.push_back(file.path.string());
            }
            IgnoringSink sink;
            RunOptions options;
            options.journal = &journal;
            options.jobs = 1;
            RunEdit(kCommands, paths, sink, options);
            return;
        }
        std::string error;
        const std::unique_ptr<RunRecord> record = journal.StartRun(kCommands, error);
        std::vector<std::pair<std::filesystem::path, std::string>> edits;
        for (const File& file : m_files) {
            edits.emplace_back(file.path, file.newContent);
        }
        if (way == Way::Together) {
            EditRecordedTogether(*record, edits);
        }
        for (const auto& [path, content] : way == Way::Together ? decltype(edits){} : edits) {
            EditRecorded(*record, path, content);
        }
        record->Finish();
    }

    // Kills RunAll at every step in turn (that step's write half done when `torn`), and checks
    // each time that recovery leaves every file old or new, and that what the run finished can
    // still be undone. Returns the number of steps.
    int KillAtEveryStep(Way way, bool torn) {
        for (int killAt = 0;; ++killAt) {
            SCOPED_TRACE(std::to_string(killAt) + (torn ? " torn" : "") + " way " +
                         std::to_string(static_cast<int>(way)));
            WriteOld();
            if (m_beforeRun) {
                m_beforeRun();
            }
            if (!DiesAt(killAt, torn, [this, way] { RunAll(way); })) {
                return killAt;
            }
            Journal journal(Defaults());
            journal.Recover();
            const std::size_t edited = ExpectOldOrNew();
            const journal::UndoReport undo = journal.UndoLast();
            EXPECT_EQ(undo.files.size(), edited);
            for (const File& file : m_files) {
                EXPECT_EQ(ReadFile(file.path), file.oldContent);
            }
            // A second recovery finds nothing more to do.
            EXPECT_EQ(journal.Recover().filesRecovered, 0u);
        }
    }

    // Kills RunAll at every step in turn, with that step's write half done, and calls `after`
    // once each time the run is dead.
    void AfterEachKill(const std::function<void()>& after) {
        for (int killAt = 0;; ++killAt) {
            SCOPED_TRACE(killAt);
            WriteOld();
            if (!DiesAt(killAt, true, [this] { RunAll(Way::OneAfterTheOther); })) {
                return;
            }
            after();
        }
    }

    // Each file holds its old or its new content; returns how many hold the new one.
    std::size_t ExpectOldOrNew() const {
        std::size_t edited = 0;
        for (const File& file : m_files) {
            const std::string content = ReadFile(file.path);
            EXPECT_TRUE(content == file.oldContent || content == file.newContent)
                << file.path << ": " << content;
            edited += content == file.newContent ? 1u : 0u;
        }
        return edited;
    }

    // 24 small files, the 19th larger than a run holds back (40 KiB).
    void TwentyFourFiles() {
        m_files.clear();
        for (int i = 0; i < 24; ++i) {
            const std::string rest = i == 18 ? std::string(40 << 10, 'x') + "\n" : "";
            m_files.push_back({m_dir.path() / ("f" + std::to_string(i) + ".txt"),
                               "file " + std::to_string(i) + " 2025\n" + rest,
                               "file " + std::to_string(i) + " 2026\n" + rest + "-- end\n"});
        }
    }

    std::vector<File> m_files;
    std::function<void()> m_beforeRun;  // after the old contents are written, before each run
};

// Keeps the access errors of a run.
class ErrorSink : public EditRunSink {
public:
    void AccessError(const std::string&, const std::string& message) override {
        errors.push_back(message);
    }
    std::vector<std::string> errors;
};

// Another run of ours that reaches a large file after the run rewriting it was killed (it had
// done its start's recovery before that) leaves the file to the recovery: the file ends old or
// new, with that run's edit or without it, never a mix.
TEST_F(KilledRunTest, RunReachingAFileThatAKilledRunLeftHalfWrittenLeavesIt) {
    std::string old;
    for (int line = 0; old.size() < (std::size_t{2} << 20); ++line) {
        old += "line " + std::to_string(line) + " of 2025\n";
    }
    const std::string edited = [&] {
        std::string text = old;
        for (std::size_t at = 0; (at = text.find("2025", at)) != std::string::npos; at += 4) {
            text.replace(at, 4, "2026");
        }
        return text + "-- end\n";
    }();
    m_files = {{m_dir.path() / "big.txt", old, edited}};
    const std::string later(300000, 'B');
    const std::vector<EditCommand> laterRun = {{EditKind::AddFileEnd, "", later, {}}};
    std::size_t left = 0;
    AfterEachKill([&] {
        Journal journal(Defaults());
        ErrorSink sink;
        RunOptions options;
        options.journal = &journal;
        const std::vector<std::string> files = {m_files[0].path.string()};
        RunEdit(laterRun, files, sink, options);
        left += sink.errors.size();
        Journal(Defaults()).Recover();
        // The recovery takes the file's mark away, however far the killed run had got.
        for (const auto& entry : std::filesystem::directory_iterator(Defaults().directory)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("busy-")) << entry.path();
        }
        const std::string content = ReadFile(m_files[0].path);
        EXPECT_TRUE(content == old || content == edited || content == old + later + "\n" ||
                    content == edited + later + "\n")
            << content.size();
    });
    EXPECT_GT(left, 0u);
}

// A file that another program wrote to after the kill, its length no longer one the rewrite
// could leave (here longer than both contents), is not put back over what that program wrote.
TEST_F(KilledRunTest, FileWrittenToByAnotherProgramAfterTheKillIsLeftAsItIs) {
    const std::string appended = std::string(8192, '+') + "appended\n";
    std::size_t left = 0;
    AfterEachKill([&] {
        for (const File& file : m_files) {
            std::ofstream(file.path, std::ios::binary | std::ios::app) << appended;
        }
        left += Journal(Defaults()).Recover().problems.size();
        for (const File& file : m_files) {
            EXPECT_TRUE(ReadFile(file.path).ends_with(appended)) << file.path;
        }
    });
    EXPECT_GT(left, 0u);
}

TEST_F(KilledRunTest, RunKilledAtAnyWriteIsRecoveredToOldOrNewContentAndStaysUndoable) {
    int steps = 0;
    for (const Way way : {Way::OneAfterTheOther, Way::Together})
        for (const bool torn : {false, true}) {
            const int taken = KillAtEveryStep(way, torn);
            // One after the other, each file's rewrite is a step of the record's own.
            steps = way == Way::Together ? steps : taken;
        }
    EXPECT_GT(steps, 6);
}

// A run on one worker records the small files it reads ahead in batches of up to 16, and a larger
// file (here the 19th) on its own, once the batch before it is written.
TEST_F(KilledRunTest, OneWorkerRunKilledAtAnyWriteIsRecoveredToOldOrNewContent) {
    TwentyFourFiles();
    // The run's own outcome, once, for the new contents above.
    WriteOld();
    RunAll(Way::EditRun);
    ASSERT_EQ(ExpectOldOrNew(), m_files.size());
    for (const bool torn : {false, true}) {
        // The 24 rewrites, and the record's start, its four batches (16 files, 2, the larger
        // one, 5) and its end: not a record write per file.
        EXPECT_EQ(KillAtEveryStep(Way::EditRun, torn), 30);
    }
}

// Every batch written apart, with the entries held until then (the batch before's FileDone
// entries) in front of it: still one record write a batch.
TEST_F(KilledRunTest, RunWithBatchesWrittenApartKilledAtAnyWriteIsRecoveredToOldOrNewContent) {
    m_writeTogetherApartFrom = 0;
    TwentyFourFiles();
    for (const bool torn : {false, true}) {
        EXPECT_EQ(KillAtEveryStep(Way::EditRun, torn), 30);
        EXPECT_EQ(KillAtEveryStep(Way::Together, torn), 27);
    }
}

// Old contents copied into the record without its lock, a long one in several pieces.
TEST_F(KilledRunTest, RunRecordedApartKilledAtAnyWriteIsRecoveredToOldOrNewContent) {
    m_writeApartFrom = 0;
    const std::string rest(600 << 10, 'x');
    m_files.push_back({m_dir.path() / "long.txt", "2025 " + rest, "2026 " + rest + "-- end"});
    for (const bool torn : {false, true}) {
        EXPECT_GT(KillAtEveryStep(Way::OneAfterTheOther, torn), 10);
    }
}

// The record written over a pruned one whose entries lie just where its own will, that of the
// same run over the same files: killed at any write, the run is recovered from its own entries
// only, never from the older ones still beyond them.
TEST_F(KilledRunTest, RunWrittenOverAPrunedRecordKilledAtAnyWriteIsRecoveredToOldOrNewContent) {
    const std::string spare = Defaults().directory + "/pruned.spare";
    for (const Way way : {Way::OneAfterTheOther, Way::Together}) {
        m_beforeRun = [&] {
            RunAll(way);
            for (const File& file : m_files) {
                testsupport::WriteFile(file.path, file.oldContent);
            }
            journal::Settings pruneAll = Defaults();
            pruneAll.maxRuns = 0;
            Journal(pruneAll).Prune();
            ASSERT_TRUE(std::filesystem::exists(spare));
            ASSERT_EQ(RecordCount(Defaults().directory), 0u);
        };
        for (const bool torn : {false, true}) {
            EXPECT_GT(KillAtEveryStep(way, torn), 3);
        }
    }
}

// A run before the one killed (at any write, of the run or of its undo) stays undoable: once
// recovery has put back what was begun and the killed run's finished files are undone, the run
// before is undone too, though recovery and undo wrote its files since.
TEST_F(KilledRunTest, RunBeforeAKilledRunOrUndoStaysUndoable) {
    const auto first = [](const File& file) { return "first " + file.oldContent; };
    for (const bool killUndo : {false, true}) {
        for (int killAt = 0;; ++killAt) {
            SCOPED_TRACE(std::string(killUndo ? "undo" : "run") + " killed at " +
                         std::to_string(killAt));
            WriteOld();
            std::vector<std::pair<std::filesystem::path, std::string>> before;
            for (const File& file : m_files) {
                testsupport::WriteFile(file.path, first(file));
                before.emplace_back(file.path, file.oldContent);
            }
            Journal journal(Defaults());
            Run(journal, before);
            if (killUndo) {
                RunAll(Way::OneAfterTheOther);
            }
            const bool died = DiesAt(killAt, true, [this, killUndo] {
                if (killUndo) {
                    Journal(Defaults()).UndoLast();
                } else {
                    RunAll(Way::OneAfterTheOther);
                }
            });
            if (!died) {
                break;
            }
            journal.Recover();
            if (ExpectOldOrNew() > 0) {
                journal.UndoLast();
            }
            for (const File& file : m_files) {
                EXPECT_EQ(ReadFile(file.path), file.oldContent);
            }
            const journal::UndoReport undo = journal.UndoLast();
            EXPECT_EQ(undo.files.size(), m_files.size());
            for (const UndoFile& file : undo.files) {
                EXPECT_EQ(file.outcome, UndoFile::Outcome::Restored) << file.path;
            }
            for (const File& file : m_files) {
                EXPECT_EQ(ReadFile(file.path), first(file));
            }
        }
    }
}

// The undo of the four files above (one batch), and of 24 in batches of 5 on every worker, a
// larger file among them put back on its own.
TEST_F(KilledRunTest, UndoKilledAtAnyWriteIsFinishedByRecovery) {
    for (const std::size_t files : {m_files.size(), std::size_t{24}}) {
        if (files > m_files.size()) {
            m_undoBatch = 5;
            m_files.clear();
            for (std::size_t i = 0; i < files; ++i) {
                const std::string rest = i == 18 ? std::string(2 << 20, 'x') + "\n" : "";
                m_files.push_back({m_dir.path() / ("f" + std::to_string(i) + ".txt"),
                                   "file " + std::to_string(i) + " 2025\n" + rest,
                                   "file " + std::to_string(i) + " 2026\n" + rest + "-- end\n"});
            }
        }
        int steps = 0;
        for (int killAt = 0;; ++killAt) {
            SCOPED_TRACE(std::to_string(files) + " files, killed at " + std::to_string(killAt));
            WriteOld();
            RunAll(Way::OneAfterTheOther);
            if (!DiesAt(killAt, true, [this] { Journal(Defaults()).UndoLast(); })) {
                steps = killAt;
                break;
            }
            Journal journal(Defaults());
            journal.Recover();
            ExpectOldOrNew();
            // The undo goes on with what is left of the run.
            journal.UndoLast();
            for (const File& file : m_files) {
                EXPECT_EQ(ReadFile(file.path), file.oldContent);
            }
        }
        // Each file's write, and the record's: the start of each batch with the end of the one
        // before, the larger file's start and end (and its mark in the journal's folder), and
        // the undo's end. Not one a file.
        EXPECT_EQ(steps, files == 24 ? 24 + 5 + 2 + 1 + 1 : files + 2);
        // Undone whole, its report lists the files in the order the run changed them.
        WriteOld();
        RunAll(Way::OneAfterTheOther);
        const journal::UndoReport undo = Journal(Defaults()).UndoLast();
        ASSERT_EQ(undo.files.size(), files);
        for (std::size_t i = 0; i < files; ++i) {
            EXPECT_EQ(undo.files[i].path, m_files[i].path.string());
            EXPECT_EQ(undo.files[i].outcome, UndoFile::Outcome::Restored);
        }
    }
}

}  // namespace
}  // namespace brevanto
