#include "selection/CollectRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "common/TempDir.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Records everything a run tells it; `onEvent` may set the stop flag at a chosen moment.
class RecordingSink : public CollectSink {
public:
    void SetStatusText(int part, const std::string& text) override {
        events.push_back("part " + std::to_string(part) + ": " + text);
        Notify();
    }
    void AddFiles(std::vector<std::string>&& batch) override {
        events.push_back("batch of " + std::to_string(batch.size()));
        files.insert(files.end(), batch.begin(), batch.end());
        Notify();
    }
    std::size_t FileCount() override { return earlierFiles + files.size(); }

    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> texts;
        for (const std::string& event : events) {
            if (event.rfind("part ", 0) == 0) {
                texts.push_back(event);
            }
        }
        return texts;
    }

    std::vector<std::string> events;
    std::vector<std::string> files;
    std::size_t earlierFiles = 0;
    std::function<void(const std::string&)> onEvent;

private:
    void Notify() {
        if (onEvent) {
            onEvent(events.back());
        }
    }
};

class CollectRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // root/            a.txt B.TXT b.txt c.htm c.html .hidden.txt notes (no dot)
        //   sub1/          x.txt
        //     deep/        y.txt
        //   sub2/          z.htm
        //   .hid/          h.txt
        //   dir.txt/       (a directory named like a pattern)
        //   linkdir ->sub1 (a link to a directory)
        //   link.txt -> a.txt, dangling.txt -> missing, fifo.txt (a FIFO)
        for (const char* name :
             {"a.txt", "B.TXT", "b.txt", "c.htm", "c.html", ".hidden.txt", "notes", "sub1/x.txt",
              "sub1/deep/y.txt", "sub2/z.htm", ".hid/h.txt", "dir.txt/inner.txt"}) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << "text\n";
        }
        fs::create_directory_symlink(root / "sub1", root / "linkdir");
        fs::create_symlink(root / "a.txt", root / "link.txt");
        fs::create_symlink(root / "missing", root / "dangling.txt");
        ASSERT_EQ(mkfifo((root / "fifo.txt").c_str(), 0600), 0);
    }

    std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> paths;
        for (const char* name : names) {
            paths.push_back((root / name).string());
        }
        return paths;
    }

    CollectOutcome Run(const std::string& types, bool subdirectories, RecordingSink& sink,
                       std::size_t batchLimit = 4096) {
        CollectOptions options;
        options.startDir = root;
        options.fileTypes = types;
        options.includeSubdirectories = subdirectories;
        options.batchLimit = batchLimit;
        return CollectFiles(options, stop, sink);
    }

    testing::TempDir m_tmp;
    fs::path root = m_tmp.path();
    std::atomic<bool> stop{false};
};

TEST_F(CollectRunTest, StartDirectoryOnlyInByteOrderPerPattern) {
    RecordingSink sink;
    EXPECT_EQ(Run("*.txt; *.htm", false, sink), CollectOutcome::Finished);
    // Byte order puts upper case and dots first; the link to a file is listed, the dangling
    // link, the FIFO and the directory named like a pattern are not.
    EXPECT_EQ(sink.files, Paths({".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", "c.htm"}));
    EXPECT_EQ(sink.StatusTexts(),
              (std::vector<std::string>{
                  "part 0: Searching for subdirectories to use...",
                  "part 1: 0 changes made in 0 files", "part 0: 0 subdirectories will be searched",
                  "part 0: 6 files selected for editing (0 subdirectories)"}));
}

TEST_F(CollectRunTest, SubdirectoriesBreadthFirstWithoutFollowingLinks) {
    RecordingSink sink;
    EXPECT_EQ(Run("*.txt", true, sink), CollectOutcome::Finished);
    // Directories: root, .hid, dir.txt, sub1, sub2, sub1/deep (linkdir is not descended).
    EXPECT_EQ(sink.files, Paths({".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", ".hid/h.txt",
                                 "dir.txt/inner.txt", "sub1/x.txt", "sub1/deep/y.txt"}));
    EXPECT_EQ(sink.StatusTexts().at(2), "part 0: 5 subdirectories will be searched");
    EXPECT_EQ(sink.StatusTexts().at(3), "part 0: 9 files selected for editing (5 subdirectories)");
}

TEST_F(CollectRunTest, FileMatchingTwoPatternsIsListedTwice) {
    RecordingSink sink;
    sink.earlierFiles = 3;  // the final text counts what the list held before
    Run("*.htm*,c.*", false, sink);
    EXPECT_EQ(sink.files, Paths({"c.htm", "c.html", "c.htm", "c.html"}));
    EXPECT_EQ(sink.StatusTexts().back(), "part 0: 7 files selected for editing (0 subdirectories)");
}

TEST_F(CollectRunTest, SingularTexts) {
    fs::remove_all(root / "sub2");
    fs::remove_all(root / ".hid");
    fs::remove_all(root / "dir.txt");
    fs::remove_all(root / "sub1/deep");
    RecordingSink sink;
    Run("x.txt", true, sink);
    EXPECT_EQ(sink.files, Paths({"sub1/x.txt"}));
    EXPECT_EQ(sink.StatusTexts().at(2), "part 0: 1 subdirectory will be searched");
    EXPECT_EQ(sink.StatusTexts().at(3), "part 0: 1 file selected for editing (1 subdirectory)");
}

TEST_F(CollectRunTest, EmptyTypesTextFindsNothingButSaysSo) {
    RecordingSink sink;
    EXPECT_EQ(Run("", false, sink), CollectOutcome::Finished);
    EXPECT_TRUE(sink.files.empty());
    EXPECT_EQ(sink.StatusTexts().back(), "part 0: 0 files selected for editing (0 subdirectories)");
}

TEST_F(CollectRunTest, MissingStartDirectoryYieldsNothing) {
    RecordingSink sink;
    sink.earlierFiles = 1;
    CollectOptions options;
    options.startDir = root / "missing";
    options.fileTypes = "*.*";
    options.includeSubdirectories = true;
    EXPECT_EQ(CollectFiles(options, stop, sink), CollectOutcome::Finished);
    EXPECT_TRUE(sink.files.empty());
    EXPECT_EQ(sink.StatusTexts().at(2), "part 0: 0 subdirectories will be searched");
    EXPECT_EQ(sink.StatusTexts().at(3), "part 0: 1 file selected for editing (0 subdirectories)");
}

TEST_F(CollectRunTest, UnreadableSubdirectoryCountsAndYieldsNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every directory";
    }
    fs::permissions(root / "sub2", fs::perms::none);
    RecordingSink sink;
    Run("*.htm", true, sink);
    fs::permissions(root / "sub2", fs::perms::owner_all);
    EXPECT_EQ(sink.files, Paths({"c.htm"}));
    EXPECT_EQ(sink.StatusTexts().at(2), "part 0: 5 subdirectories will be searched");
}

TEST_F(CollectRunTest, RelativeStartDirectoryGivesAbsoluteNormalPaths) {
    const fs::path previous = fs::current_path();
    fs::current_path(root / "sub1");
    RecordingSink sink;
    CollectOptions options;
    options.startDir = "../sub1/./deep/";
    options.fileTypes = "*.*";
    CollectFiles(options, stop, sink);
    fs::current_path(previous);
    EXPECT_EQ(sink.files, Paths({"sub1/deep/y.txt"}));
}

TEST_F(CollectRunTest, StartDirectoryThatIsALinkIsFollowed) {
    RecordingSink sink;
    CollectOptions options;
    options.startDir = root / "linkdir";
    options.fileTypes = "*.txt";
    options.includeSubdirectories = true;
    CollectFiles(options, stop, sink);
    EXPECT_EQ(sink.files, Paths({"linkdir/x.txt", "linkdir/deep/y.txt"}));
}

TEST_F(CollectRunTest, StopInEachPhase) {
    struct Case {
        const char* stopAt;  // the event after which the stop flag is set
        std::vector<std::string> files;
        std::size_t statusTexts;
    };
    const Case cases[] = {
        // Directory phase: nothing listed, no further text.
        {"part 1: 0 changes made in 0 files", {}, 2},
        // Between the phases: the count text stands, no file is listed.
        {"part 0: 5 subdirectories will be searched", {}, 3},
        // File phase: the first batch stays, nothing more is delivered.
        {"batch of 2", {".hidden.txt", "B.TXT"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        stop = false;
        RecordingSink sink;
        sink.onEvent = [&](const std::string& event) {
            if (event == c.stopAt) {
                stop = true;
            }
        };
        EXPECT_EQ(Run("*.txt", true, sink, 2), CollectOutcome::Stopped);
        std::vector<std::string> expected;
        for (const std::string& name : c.files) {
            expected.push_back((root / name).string());
        }
        EXPECT_EQ(sink.files, expected);
        EXPECT_EQ(sink.StatusTexts().size(), c.statusTexts);
    }
}

TEST_F(CollectRunTest, BatchesKeepOrder) {
    RecordingSink sink;
    Run("*.txt", true, sink, 4);
    EXPECT_EQ(sink.files.size(), 9u);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "batch of 4"), 2);
    EXPECT_EQ(sink.events.at(sink.events.size() - 2), "batch of 1");
}

TEST(CollectRun, KernelFileSystemsAreNotSearched) {
    for (const char* dir : {"/proc", "/sys", "/dev", "/proc/sys/kernel"}) {
        SCOPED_TRACE(dir);
        if (!fs::is_directory(dir)) {
            continue;
        }
        RecordingSink sink;
        CollectOptions options;
        options.startDir = dir;
        options.fileTypes = "*.*";
        options.includeSubdirectories = true;
        std::atomic<bool> stop{false};
        CollectFiles(options, stop, sink);
        EXPECT_TRUE(sink.files.empty());
        EXPECT_EQ(sink.StatusTexts().at(2), "part 0: 0 subdirectories will be searched");
    }
}

TEST(CollectRun, Texts) {
    EXPECT_EQ(FileCountText(0), "0 files selected for editing");
    EXPECT_EQ(FileCountText(1), "1 file selected for editing");
    EXPECT_EQ(FileCountText(12), "12 files selected for editing");
    EXPECT_EQ(SubdirectoryCountText(0), "0 subdirectories will be searched");
    EXPECT_EQ(SubdirectoryCountText(1), "1 subdirectory will be searched");
    EXPECT_EQ(CollectedText(1, 1), "1 file selected for editing (1 subdirectory)");
    EXPECT_EQ(CollectedText(1, 0), "1 file selected for editing (0 subdirectories)");
    EXPECT_EQ(CollectedText(2, 1), "2 files selected for editing (1 subdirectory)");
    EXPECT_EQ(CollectedText(2, 3), "2 files selected for editing (3 subdirectories)");
}

}  // namespace
}  // namespace brevanto
