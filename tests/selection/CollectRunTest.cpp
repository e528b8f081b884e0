// SPDX-License-Identifier: MIT
#include "selection/CollectRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "common/Trees.h"
#include "selection/RecordingSink.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using test::RecordingSink;

// Runs CollectFiles over a small tree of real files, folders, links and a FIFO, and compares what
// reaches a RecordingSink with what is expected. The sink keeps the listed files, the folders that
// could not be read and the events in order; its Steps() leave out the batches. A run first finds
// the folders, then lists the files folder by folder in batches, and ends with a "finished" step
// unless it was stopped. The tests share the stop flag of the fixture, so one that sets it must
// clear it before the next run.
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
            // Makes the folders on the way to each file; those that exist already are left alone.
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << "text\n";
        }
        // The targets are absolute paths, so they do not depend on where the link stands.
        fs::create_directory_symlink(root / "sub1", root / "linkdir");
        fs::create_symlink(root / "a.txt", root / "link.txt");
        fs::create_symlink(root / "missing", root / "dangling.txt");
        // A FIFO named like a pattern must be told apart by its type, as opening it for reading
        // could wait for a writer without end.
        ASSERT_EQ(mkfifo((root / "fifo.txt").c_str(), 0600), 0);
    }

    std::string P(const char* name) const { return (root / name).string(); }

    std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> paths;
        for (const char* name : names) {
            paths.push_back((root / name).string());
        }
        return paths;
    }

    // Runs with one pattern text and gives the outcome; the default batch limit is far above the
    // size of the tree, so the tests that pass none are not concerned with batches.
    CollectOutcome Run(const std::string& types, bool subdirectories, RecordingSink& sink,
                       std::size_t batchLimit = 4096) {
        CollectOptions options = Options(types);
        options.includeSubdirectories = subdirectories;
        options.batchLimit = batchLimit;
        return CollectFiles(options, stop, sink);
    }

    // The options of a run over `root` and its subdirectories.
    CollectOptions Options(const std::string& types) const {
        CollectOptions options;
        options.startDir = root;
        options.fileTypes = types;
        options.includeSubdirectories = true;
        return options;
    }

    // For tests that look at the listed paths alone; the outcome and the steps are dropped.
    std::vector<std::string> Files(const CollectOptions& options) {
        RecordingSink sink;
        CollectFiles(options, stop, sink);
        return sink.files;
    }

    // Must stay declared before root, which is initialised from it.
    testsupport::TempDir m_tmp;
    fs::path root = m_tmp.path();
    std::atomic<bool> stop{false};
};

TEST_F(CollectRunTest, StartDirectoryOnlyInByteOrderPerPattern) {
    RecordingSink sink;
    // Each pattern is a pass of its own over the folder, so c.htm comes after link.txt. Patterns
    // match without regard to case (B.TXT), spaces around them do not count, and "*.htm" does not
    // take c.html.
    EXPECT_EQ(Run("*.txt; *.htm", false, sink), CollectOutcome::Finished);
    // Byte order puts upper case and dots first; the link to a file is listed, the dangling
    // link, the FIFO and the directory named like a pattern are not.
    EXPECT_EQ(sink.files, Paths({".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", "c.htm"}));
    EXPECT_EQ(sink.Steps(),
              (std::vector<std::string>{"started", "subdirectories 0",
                                        "finished: 6 files, 0 subdirectories, 0 unreadable"}));
}

TEST_F(CollectRunTest, SubdirectoriesBreadthFirstWithoutFollowingLinks) {
    RecordingSink sink;
    // Breadth first means that sub1/deep comes after all folders directly in root. Hidden folders
    // are entered like others, and a folder named like a pattern is entered but not listed.
    EXPECT_EQ(Run("*.txt", true, sink), CollectOutcome::Finished);
    // Directories: root, .hid, dir.txt, sub1, sub2, sub1/deep (linkdir is not descended).
    EXPECT_EQ(sink.files, Paths({".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", ".hid/h.txt",
                                 "dir.txt/inner.txt", "sub1/x.txt", "sub1/deep/y.txt"}));
    EXPECT_EQ(sink.Steps(),
              (std::vector<std::string>{"started", "subdirectories 5",
                                        "finished: 9 files, 5 subdirectories, 0 unreadable"}));
}

TEST_F(CollectRunTest, FileMatchingTwoPatternsIsListedTwice) {
    RecordingSink sink;
    // Both patterns match c.htm and c.html, so each is listed once per pattern, and the count of 4
    // in the last step includes the repeats.
    Run("*.htm*,c.*", false, sink);
    EXPECT_EQ(sink.files, Paths({"c.htm", "c.html", "c.htm", "c.html"}));
    EXPECT_EQ(sink.Steps().back(), "finished: 4 files, 0 subdirectories, 0 unreadable");
}

TEST_F(CollectRunTest, EmptyTypesTextFindsNothingButSaysSo) {
    RecordingSink sink;
    // An empty text holds no pattern and does not stand for all files; the run still ends
    // normally.
    EXPECT_EQ(Run("", false, sink), CollectOutcome::Finished);
    EXPECT_TRUE(sink.files.empty());
    EXPECT_EQ(sink.Steps().back(), "finished: 0 files, 0 subdirectories, 0 unreadable");
}

TEST_F(CollectRunTest, MissingStartDirectoryIsReported) {
    for (bool subdirectories : {false, true}) {
        SCOPED_TRACE(subdirectories);
        RecordingSink sink;
        CollectOptions options;
        options.startDir = root / "missing";
        options.fileTypes = "*.*";
        options.includeSubdirectories = subdirectories;
        // A start directory that cannot be read is no outcome of its own: the run finishes, and
        // the folder is reported and counted as unreadable but not as a subdirectory.
        EXPECT_EQ(CollectFiles(options, stop, sink), CollectOutcome::Finished);
        EXPECT_TRUE(sink.files.empty());
        EXPECT_EQ(sink.unreadable, std::vector<std::string>{(root / "missing").string() +
                                                            ": No such file or directory"});
        EXPECT_EQ(sink.Steps().back(), "finished: 0 files, 0 subdirectories, 1 unreadable");
    }
}

TEST_F(CollectRunTest, UnreadableSubdirectoryIsCountedAndReported) {
    // Others get read and search rights on root so that the run below, without privileges, can
    // still walk it.
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "sub2", fs::perms::none);
    // Root reads folders whatever their permission bits say, so the run has to give up its
    // privileges. All it saw is returned as one text, which is checked outside.
    const std::string events = testsupport::WithoutPrivileges([this] {
        RecordingSink sink;
        Run("*.htm", true, sink);
        std::string text;
        for (const std::string& line : sink.files) {
            text += line + "\n";
        }
        for (const std::string& line : sink.unreadable) {
            text += line + "\n";
        }
        return text + sink.Steps().back();
    });
    // Restored before the check so that the temporary folder can be removed whatever the result.
    fs::permissions(root / "sub2", fs::perms::owner_all);
    // sub2 counts twice: among the 5 subdirectories found and as the unreadable one. Its z.htm is
    // missing from the files, and the run still finishes.
    EXPECT_EQ(events, P("c.htm") + "\n" + P("sub2") +
                          ": Permission denied\n"
                          "finished: 1 files, 5 subdirectories, 1 unreadable");
}

TEST_F(CollectRunTest, RelativeStartDirectoryGivesAbsoluteNormalPaths) {
    // The current directory belongs to the whole process, so it is put back before anything is
    // checked.
    const fs::path previous = fs::current_path();
    fs::current_path(root / "sub1");
    RecordingSink sink;
    CollectOptions options;
    // Seen from sub1 this is sub1/deep; the "..", the "." and the final slash must all be gone
    // from the listed path.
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
    // A link given as the start is entered, unlike one met on the walk, and the paths keep the
    // link's name instead of that of its target.
    EXPECT_EQ(sink.files, Paths({"linkdir/x.txt", "linkdir/deep/y.txt"}));
}

TEST_F(CollectRunTest, StopInEachPhase) {
    struct Case {
        const char* stopAt;  // the event after which the stop flag is set
        std::vector<std::string> files;
        std::size_t steps;
    };
    const Case cases[] = {
        // Directory phase: nothing listed, nothing more said.
        {"started", {}, 1},
        // Between the phases: no file is listed.
        {"subdirectories 5", {}, 2},
        // File phase: the first batch stays, nothing more is delivered.
        {"batch of 2", {".hidden.txt", "B.TXT"}, 2},
    };
    // Each case stops the run from inside one of the sink's own calls, so the flag is set at an
    // exact point without a second thread.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        // The former case left the flag set, which would stop this run at once.
        stop = false;
        RecordingSink sink;
        sink.onEvent = [&](const std::string& event) {
            if (event == c.stopAt) {
                stop = true;
            }
        };
        // A batch limit of 2 makes the first batch end while files are still to come, so there is
        // something left to hold back.
        EXPECT_EQ(Run("*.txt", true, sink, 2), CollectOutcome::Stopped);
        std::vector<std::string> expected;
        for (const std::string& name : c.files) {
            expected.push_back((root / name).string());
        }
        EXPECT_EQ(sink.files, expected);
        // No case has a "finished" step: a stopped run does not claim an end. A batch is no step
        // either, so the last case has the same two as the one before it.
        EXPECT_EQ(sink.Steps().size(), c.steps);
    }
}

TEST_F(CollectRunTest, BatchesKeepOrder) {
    RecordingSink sink;
    // Nine files with a limit of 4 make batches of 4, 4 and 1. A batch is filled across folders:
    // the second holds link.txt and files from .hid, dir.txt and sub1.
    Run("*.txt", true, sink, 4);
    EXPECT_EQ(sink.files.size(), 9u);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "batch of 4"), 2);
    // The last event is "finished", so the rest of the files must have been delivered just before
    // it.
    EXPECT_EQ(sink.events.at(sink.events.size() - 2), "batch of 1");
}

// Needs no tree, so it does without the fixture; GoogleTest does not allow TEST and TEST_F in one
// suite, hence the other suite name.
TEST(CollectRun, KernelFileSystemsAreNotSearched) {
    for (const char* dir : {"/proc", "/sys", "/dev", "/proc/sys/kernel"}) {
        SCOPED_TRACE(dir);
        // Some systems, containers for one, may lack one of these folders.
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
        // The step after "started" shows that the folders below were not even counted;
        // /proc/sys/kernel shows that this holds for a folder deep inside such a file system too.
        EXPECT_EQ(sink.Steps().at(1), "subdirectories 0");
    }
}

TEST_F(CollectRunTest, VersionControlFoldersAreEnteredOnlyWhenAsked) {
    const char* const vcsFiles[] = {".bzr/x.txt", ".git/x.txt",   ".hg/x.txt",      ".svn/x.txt",
                                    "CVS/x.txt",  "_darcs/x.txt", "sub2/.git/x.txt"};
    for (const char* name : vcsFiles) {
        m_tmp.Write(name, "");
    }
    m_tmp.Write("sub2/CVS", "a file, not a folder");
    // A submodule's or a linked worktree's ".git" is a file naming the repository's folder.
    m_tmp.Write("sub3/.git", "gitdir: ../.git/modules/sub3\n");
    // By default the folders are passed over at any depth (sub2/.git). A plain file named CVS is
    // listed all the same, but the file sub3/.git is treated like the folder and left out.
    for (bool includeVcs : {false, true}) {
        SCOPED_TRACE(includeVcs);
        CollectOptions options = Options("x.txt; CVS; .git");
        options.includeVcs = includeVcs;
        std::vector<std::string> expected = Paths({"sub1/x.txt", "sub2/CVS"});
        if (includeVcs) {
            // sub2/.git/x.txt comes last because its folder is one level deeper than the others.
            expected =
                Paths({".bzr/x.txt", ".git/x.txt", ".hg/x.txt", ".svn/x.txt", "CVS/x.txt",
                       "_darcs/x.txt", "sub1/x.txt", "sub2/CVS", "sub3/.git", "sub2/.git/x.txt"});
        }
        EXPECT_EQ(Files(options), expected);
    }
}

TEST_F(CollectRunTest, ExcludedNamesAreNeitherListedNorEntered) {
    struct Case {
        const char* exclude;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"",
         {".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", ".hid/h.txt", "dir.txt/inner.txt",
          "sub1/x.txt", "sub1/deep/y.txt"}},
        // Names without regard to case, "," or ";" between patterns, folders and files alike.
        {"B.txt, .hid;dir.*",
         {".hidden.txt", "a.txt", "link.txt", "sub1/x.txt", "sub1/deep/y.txt"}},
        // A folder left out is not entered: its subfolders' files go with it.
        {"SUB1",
         {".hidden.txt", "B.TXT", "a.txt", "b.txt", "link.txt", ".hid/h.txt", "dir.txt/inner.txt"}},
        {"*.txt", {}},
        {"l*; ?.txt", {".hidden.txt", "dir.txt/inner.txt"}},
    };
    // An exclusion must match the whole name: ".hid" leaves .hidden.txt in. "?.txt" takes the
    // files with one character before the dot in every folder, but not the folder dir.txt, so
    // inner.txt stays. "*.txt" on its own leaves nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exclude);
        CollectOptions options = Options("*.txt");
        options.exclude = c.exclude;
        std::vector<std::string> expected;
        for (const std::string& name : c.files) {
            expected.push_back(P(name.c_str()));
        }
        EXPECT_EQ(Files(options), expected);
    }
}

TEST_F(CollectRunTest, LinksAreListedWhenTheyLeadToAFileInsideTheStartDirectory) {
    // A second temporary folder, so that its file is certainly not below root.
    testsupport::TempDir outside;
    testsupport::WriteFile(outside.path() / "elsewhere.txt", "");
    fs::create_symlink(outside.path() / "elsewhere.txt", root / "out.txt");
    fs::create_symlink("../a.txt", root / "sub1/back.txt");  // inside, through ".."
    fs::create_symlink("link.txt", root / "chain.txt");      // a link to a link to a.txt
    // Not listed in any case below, even when links are followed: the target lies in a kernel file
    // system.
    fs::create_symlink("/proc/sys/kernel/hostname", root / "hostname.txt");
    fs::create_symlink(root / "sub1", root / "sub2/sub1link");  // a folder: never entered
    struct Case {
        const char* start;
        bool followLinks;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"", false, {"chain.txt", "link.txt", "sub1/back.txt"}},
        {"", true, {"chain.txt", "link.txt", "out.txt", "sub1/back.txt"}},
        // Inside means inside the start directory, with every link on its way resolved.
        {"linkdir", false, {}},
        {"linkdir", true, {"linkdir/back.txt"}},
    };
    // With linkdir as the start, inside means inside sub1, where the link leads. back.txt leads to
    // root's a.txt, which is outside it, so it is listed only when links are followed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.followLinks ? " following links" : ""));
        CollectOptions options = Options("*.txt");
        options.startDir = root / c.start;
        options.followLinks = c.followLinks;
        std::vector<std::string> expected;
        for (const std::string& name : c.files) {
            expected.push_back(P(name.c_str()));
        }
        std::vector<std::string> links;
        for (const std::string& file : Files(options)) {
            // Keeps the links and drops the ordinary files, which the other tests cover. Only the
            // last part of the path is judged, so linkdir/x.txt does not count as a link.
            if (fs::is_symlink(file)) {
                links.push_back(file);
            }
        }
        // Makes the comparison independent of the order in which the folders are walked.
        std::sort(links.begin(), links.end());
        EXPECT_EQ(links, expected);
    }
}

// Folders nested deeper than the system takes a path to: the walk goes as deep as it can and
// names the first folder it cannot reach. Long names reach the limit in a few levels.
TEST_F(CollectRunTest, FoldersBeyondThePathLimitAreReported) {
    const fs::path top = root / "nested";
    // A level is 201 bytes with its slash, so Linux's limit of 4096 bytes for a path is reached
    // after about 20 of the 40 levels.
    const std::string level = "/" + std::string(200, 'd');
    testsupport::MakeNestedFolders(top, level.substr(1).c_str(), 40, "f.txt");
    RecordingSink sink;
    CollectOptions options = Options("f.txt");
    options.startDir = top;
    CollectFiles(options, stop, sink);
    // Removed before the first ASSERT, which would leave the test and the deep tree behind.
    testsupport::RemoveTree(top);

    ASSERT_EQ(sink.unreadable.size(), 1u);
    const std::string suffix = ": File name too long";
    const std::string& report = sink.unreadable.front();
    ASSERT_GT(report.size(), suffix.size());
    EXPECT_EQ(report.substr(report.size() - suffix.size()), suffix);
    // The folder at depth N is "top" followed by N levels; every folder above it was read.
    const std::size_t depth = (report.size() - suffix.size() - top.string().size()) / level.size();
    // The division above rounds down; multiplying back shows that the reported path is exactly the
    // top folder and whole levels, not cut somewhere inside a name.
    EXPECT_EQ(top.string().size() + depth * level.size(), report.size() - suffix.size());
    // The exact depth depends on the length of the temporary folder's path, so only a range is
    // checked.
    EXPECT_GT(depth, 10u);
    EXPECT_LT(depth, 40u);
    // The top folder holds no f.txt, so the files come from depths 1 to depth - 1. If depth 20 is
    // the first out of reach, 19 files are found and 20 subdirectories counted, the unreachable
    // one included.
    EXPECT_EQ(sink.files.size(), depth - 1);
    EXPECT_EQ(sink.Steps().back(), "finished: " + std::to_string(depth - 1) + " files, " +
                                       std::to_string(depth) + " subdirectories, 1 unreadable");
}

}  // namespace
}  // namespace brevanto
