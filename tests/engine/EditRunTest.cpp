#include "engine/EditRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/TempDir.h"
#include "engine/ReadAheadQueue.h"

namespace brevanto {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Records every call of a run as one line of text.
class RecordingSink : public EditRunSink {
public:
    void SetStatusText(const std::string& text) override { events.push_back("status " + text); }
    void BeginCommand(std::size_t commandIndex, std::size_t fileCount) override {
        events.push_back("begin " + std::to_string(commandIndex) + " of " +
                         std::to_string(fileCount));
    }
    void SetProgress(std::size_t filesDone) override {
        events.push_back("progress " + std::to_string(filesDone));
    }
    void ReportAccessError(const std::filesystem::path& path,
                           const std::string& systemMessage) override {
        events.push_back("error " + path.filename().string() + ": " + systemMessage);
    }

    std::vector<std::string> events;
};

CriterionRow Row(int kind, const std::string& withText, const std::string& thisText = {}) {
    return *MakeCriterion(kind, thisText, withText).row;
}

// Opens every file of a run only at its turn while it lives.
struct ReadAheadOff {
    ReadAheadOff() { detail::ReadAheadQueue::SetEnabled(false); }
    ~ReadAheadOff() { detail::ReadAheadQueue::SetEnabled(true); }
    ReadAheadOff(const ReadAheadOff&) = delete;
    ReadAheadOff& operator=(const ReadAheadOff&) = delete;
};

TEST(SummaryTextTest, SingularAndPluralForms) {
    EXPECT_EQ(SummaryText(1, 1), "1 change made in 1 file");
    EXPECT_EQ(SummaryText(1, 5), "1 change made in 5 files");
    EXPECT_EQ(SummaryText(3, 1), "3 changes made in 1 file");
    EXPECT_EQ(SummaryText(0, 1), "0 changes made in 1 file");
    EXPECT_EQ(SummaryText(6, 3), "6 changes made in 3 files");
    EXPECT_EQ(SummaryText(0, 0), "0 changes made in 0 files");
}

TEST(EditRunTest, AppliesCommandsInOrderToEveryFile) {
    TempDir dir;
    const std::vector<std::filesystem::path> files = {dir.Write("a", "x1\n"), dir.Write("b", "y\n"),
                                                      dir.Write("c", "x2\r\n")};
    const std::vector<CriterionRow> rows = {Row(0, "X", "x"), Row(2, ";"), Row(3, "#top")};
    RecordingSink sink;
    const EditRunResult result = RunEdit(rows, files, sink);

    EXPECT_EQ(ReadFile(files[0]), "#top\nX1;\n");
    EXPECT_EQ(ReadFile(files[1]), "#top\ny;\n");
    EXPECT_EQ(ReadFile(files[2]), "#top\r\nX2;\r\n");
    using S = FileStatus;
    EXPECT_EQ(result.statuses,
              (std::vector<S>{S::Updated, S::Unchanged, S::Updated, S::Updated, S::Updated,
                              S::Updated, S::Updated, S::Updated, S::Updated}));
    EXPECT_EQ(result.changes, 8u);
    EXPECT_EQ(result.summary, "8 changes made in 3 files");
    EXPECT_EQ(sink.events, (std::vector<std::string>{
                               "status Editing files...", "begin 0 of 3", "progress 1",
                               "progress 2", "progress 3", "begin 1 of 3", "progress 1",
                               "progress 2", "progress 3", "begin 2 of 3", "progress 1",
                               "progress 2", "progress 3", "status 8 changes made in 3 files"}));
}

TEST(EditRunTest, UnknownKindsAreSkippedWithoutStatus) {
    TempDir dir;
    const std::vector<std::filesystem::path> files = {dir.Write("a", "abc")};
    const std::vector<CriterionRow> rows = {{"", "q", 9}, {"", "q", -1}, Row(4, "z")};
    RecordingSink sink;
    const EditRunResult result = RunEdit(rows, files, sink);

    EXPECT_EQ(result.statuses, std::vector<FileStatus>{FileStatus::Updated});
    EXPECT_EQ(result.summary, "1 change made in 1 file");
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"status Editing files...", "begin 2 of 1", "progress 1",
                                        "status 1 change made in 1 file"}));
    EXPECT_EQ(ReadFile(files[0]), "abc\nz");
}

TEST(EditRunTest, FailuresAreRecordedAndTheRunGoesOn) {
    TempDir dir;
    const auto missing = dir.path() / "missing";
    const auto readOnly = dir.Write("ro", "abc");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const auto good = dir.Write("good", "abc");
    const std::vector<std::filesystem::path> files = {missing, readOnly, good};
    const std::vector<CriterionRow> rows = {Row(0, "x", "abc"), Row(1, ">")};
    RecordingSink sink;
    const EditRunResult result = RunEdit(rows, files, sink);

    using S = FileStatus;
    EXPECT_EQ(result.statuses, (std::vector<S>{S::NotFound, S::ReadOnly, S::Updated, S::Unchanged,
                                               S::Unchanged, S::Updated}));
    EXPECT_EQ(result.changes, 2u);
    EXPECT_EQ(result.summary, "2 changes made in 3 files");
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"status Editing files...", "begin 0 of 3", "progress 1",
                                        "progress 2", "progress 3", "begin 1 of 3",
                                        "error missing: No such file or directory", "progress 1",
                                        "error ro: Permission denied", "progress 2", "progress 3",
                                        "status 2 changes made in 3 files"}));
    EXPECT_EQ(ReadFile(good), ">x");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Removes a directory once a given number of files of the first command are done.
class RemovingSink : public RecordingSink {
public:
    RemovingSink(std::filesystem::path dir, std::size_t after)
        : m_dir(std::move(dir)), m_after(after) {}
    void SetProgress(std::size_t filesDone) override {
        RecordingSink::SetProgress(filesDone);
        if (filesDone == m_after) {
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
    const std::vector<std::string> files = {
        dir.Write("d1/a", "abc"), dir.Write("d2/a", "abc"),          dir.Write("d2/b", "abc"),
        dir.Write("d1/b", "abc"), (dir.path() / "d1/none").native(), dir.Write("top", "abc")};
    // d2 goes once its first file is done, while the run is inside it.
    const ReadAheadOff plainLoop;
    RemovingSink sink(dir.path() / "d2", 2);
    const EditRunResult result = RunEditOnBytePaths({Row(0, "x", "b"), Row(2, ";")}, files, sink);

    using S = FileStatus;
    EXPECT_EQ(result.statuses,
              (std::vector<S>{S::Updated, S::Updated, S::Unchanged, S::Updated, S::NotFound,
                              S::Updated, S::Updated, S::Unchanged, S::Unchanged, S::Updated,
                              S::Unchanged, S::Updated}));
    EXPECT_EQ(sink.events[4], "error b: No such file or directory");
    EXPECT_EQ(ReadFile(files[0]), "axc;");
    EXPECT_EQ(ReadFile(files[3]), "axc;");
    EXPECT_EQ(ReadFile(files[5]), "axc;");
    EXPECT_FALSE(std::filesystem::exists(files[4]));
}

// A list with everything that makes files depend on each other or fail: more files than are
// read ahead, in several directories, one path listed three times, another link to it, a file
// too large to be read ahead, a missing and a read-only file, a FIFO and a file locked elsewhere.
struct MixedList {
    explicit MixedList(const TempDir& dir) {
        for (const char* sub : {"d0", "d1", "d2"}) {
            std::filesystem::create_directories(dir.path() / sub);
            for (int i = 0; i < 30; ++i) {
                const std::string name = std::string(sub) + "/f" + std::to_string(i);
                files.push_back(dir.Write(name, "a" + std::to_string(i) + "\nb\n"));
            }
        }
        std::string large;
        for (int i = 0; i < 50000; ++i) {
            large += "abc\n";
        }
        const std::string twice = dir.path() / "d1/f3";
        std::filesystem::create_hard_link(twice, dir.path() / "d2/link");
        const auto readOnly = dir.Write("ro", "a\n");
        ::chmod(readOnly.c_str(), 0444);
        ::mkfifo((dir.path() / "fifo").c_str(), 0644);
        const auto locked = dir.Write("locked", "a\n");
        lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(lockedFd, LOCK_EX);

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
    ~MixedList() { ::close(lockedFd); }
    MixedList(const MixedList&) = delete;
    MixedList& operator=(const MixedList&) = delete;

    std::vector<std::string> files;
    int lockedFd = -1;
};

TEST(EditRunTest, ReadAheadGivesWhatAPlainLoopGives) {
    // Each command grows what the one before made, so every edit shows, in order.
    const std::vector<CriterionRow> rows = {Row(0, "aa", "a"), Row(2, ";"), Row(0, "[a]", "a;")};
    TempDir plainDir;
    TempDir aheadDir;
    const MixedList plainList(plainDir);
    const MixedList aheadList(aheadDir);
    RecordingSink plainSink;
    RecordingSink aheadSink;
    EditRunResult plain;
    {
        const ReadAheadOff off;
        plain = RunEditOnBytePaths(rows, plainList.files, plainSink);
    }
    const EditRunResult ahead = RunEditOnBytePaths(rows, aheadList.files, aheadSink);

    EXPECT_EQ(ahead.statuses, plain.statuses);
    EXPECT_EQ(ahead.summary, plain.summary);
    EXPECT_EQ(aheadSink.events, plainSink.events);
    for (std::size_t i = 0; i < plainList.files.size(); ++i) {
        if (i < 60 || i > 63) {
            ASSERT_EQ(ReadFile(aheadList.files[i]), ReadFile(plainList.files[i])) << i;
        }
    }
    // Four paths and a link to one file: every command applied five times, in turn.
    EXPECT_EQ(ReadFile(plainList.files[5]), std::string(32, 'a') + "3;;;;;\nb;;;;;\n");
    // Two status texts; per command its start and its files; eight errors: the missing and the
    // read-only file once (the additions), the FIFO and the locked file thrice.
    EXPECT_EQ(plainSink.events.size(), 2 + 3 * (1 + plainList.files.size()) + 8);
}

// Checks, while an error is shown, that no later file is held, and changes two of them.
class ChangingSink : public RecordingSink {
public:
    ChangingSink(const TempDir& dir, std::vector<std::string> later)
        : m_dir(dir), m_later(std::move(later)) {}

    void SetProgress(std::size_t filesDone) override {
        RecordingSink::SetProgress(filesDone);
        if (filesDone == 1) {
            // Time enough for every file to be opened and read ahead.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void ReportAccessError(const std::filesystem::path& path,
                           const std::string& systemMessage) override {
        RecordingSink::ReportAccessError(path, systemMessage);
        if (!unlocked.empty()) {
            return;
        }
        for (const std::string& file : m_later) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            unlocked.push_back(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
            ::close(fd);
        }
        // Changed in place, and a directory replaced by another of the same name.
        testing::WriteFile(m_later[0], "changed\n");
        std::filesystem::rename(m_dir.path() / "d", m_dir.path() / "old");
        std::filesystem::create_directories(m_dir.path() / "d");
        m_dir.Write("d/y", "fresh\n");
    }

    std::vector<bool> unlocked;

private:
    const TempDir& m_dir;
    std::vector<std::string> m_later;
};

TEST(EditRunTest, NothingIsHeldOrReadAheadWhileAnErrorIsShown) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "d");
    const std::vector<std::string> files = {
        dir.Write("d/a0", "a\n"), dir.Write("d/a1", "a\n"), (dir.path() / "d/missing").native(),
        dir.Write("x", "x\n"),    dir.Write("d/y", "y\n"),  dir.Write("d/z", "z\n")};
    ChangingSink sink(dir, {files[3], files[4], files[5]});
    const EditRunResult result = RunEditOnBytePaths({Row(2, ";")}, files, sink);

    EXPECT_EQ(sink.unlocked, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(result.summary, "4 changes made in 6 files");
    EXPECT_EQ(sink.events[8], "error z: No such file or directory");
    EXPECT_EQ(ReadFile(files[3]), "changed;\n");
    EXPECT_EQ(ReadFile(files[4]), "fresh;\n");
    EXPECT_EQ(ReadFile(dir.path() / "old/y"), "y\n");
    EXPECT_EQ(ReadFile(dir.path() / "old/z"), "z\n");
    EXPECT_FALSE(std::filesystem::exists(files[5]));
}

TEST(EditRunTest, RunOverNoFiles) {
    RecordingSink sink;
    const EditRunResult result = RunEdit({Row(0, "b", "a")}, {}, sink);
    EXPECT_TRUE(result.statuses.empty());
    EXPECT_EQ(result.summary, "0 changes made in 0 files");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"status Editing files...", "begin 0 of 0",
                                                     "status 0 changes made in 0 files"}));
}

TEST(CombinedStatusTest, UpdatedWinsThenTheFirstFailure) {
    using S = FileStatus;
    // Three commands over two files, command-major.
    struct Case {
        std::vector<S> statuses;
        S file0;
        S file1;
    };
    const Case cases[] = {
        {{S::Unchanged, S::Unchanged, S::Unchanged, S::Updated, S::Unchanged, S::Unchanged},
         S::Unchanged,
         S::Updated},
        {{S::NotFound, S::ReadOnly, S::Unchanged, S::Unchanged, S::ReadOnly, S::NotFound},
         S::NotFound,
         S::ReadOnly},
        {{S::NotFound, S::Unchanged, S::Updated, S::Unchanged, S::Unchanged, S::Unchanged},
         S::Updated,
         S::Unchanged},
        {{S::Unchanged, S::Unchanged}, S::Unchanged, S::Unchanged},
        {{}, S::Unchanged, S::Unchanged},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CombinedStatus(cases[i].statuses, 2, 0), cases[i].file0);
        EXPECT_EQ(CombinedStatus(cases[i].statuses, 2, 1), cases[i].file1);
    }
    EXPECT_EQ(CombinedStatus({}, 0, 0), S::Unchanged);
}

}  // namespace
}  // namespace brevanto
