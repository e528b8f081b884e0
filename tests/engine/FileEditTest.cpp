// SPDX-License-Identifier: MIT
// One command on one file: the edits themselves, and how a file is rewritten in place.
#include "engine/EditRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "common/TempDir.h"
#include "engine/FileIo.h"

namespace brevanto {
namespace {

using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::StatOf;
using testsupport::TempDir;

// Runs single edit commands on real files in a temporary directory and compares the returned
// status, the bytes on disk, the metadata and the reported errors. Apply turns an Op into a
// command for RunEdit and hands back the one status, while access errors go to the log the caller
// passes in. The fixture's log gathers errors over a whole test, so loops that count errors clear
// it before each run. The full-disk tests swap the write and reserve functions of fileio for the
// life of their fixture and steer them through two global counters. Tests that cap memory do so in
// child processes.
enum class Op { Replace, LineStart, LineEnd, FileStart, FileEnd };

// Records the access errors a run reports.
struct ErrorLog : EditRunSink {
    // Kept in the order of reporting and never emptied here, so an index such as errors[2] means
    // the third error since the last clear().
    std::vector<std::pair<std::filesystem::path, std::string>> errors;
    void AccessError(const std::string& path, const std::string& message) override {
        errors.emplace_back(path, message);
    }
};

// Runs the one command `op` on `file` alone.
FileStatus Apply(Op op, const std::filesystem::path& file, const std::string& text,
                 const std::string& search, ErrorLog& log, const RunOptions& options = {}) {
    // Indexed by the numeric value of Op, so both lists must keep the same order: Op::LineEnd is 2
    // and picks AddLineEnd.
    static constexpr EditKind kKinds[] = {EditKind::Replace, EditKind::AddLineStart,
                                          EditKind::AddLineEnd, EditKind::AddFileStart,
                                          EditKind::AddFileEnd};
    // Built as a value: the run must cope with operands the window would refuse (an empty
    // search, say).
    const EditCommand command{kKinds[static_cast<int>(op)], search, text};
    // One path goes in, so one status is expected back; at(0) throws if there is none instead of
    // reading past the end.
    const EditRunResult result = RunEdit({command}, {file.native()}, log, options);
    return result.statuses.at(0);
}

// Written out by hand: a new Op is covered by the loops over all operations only once it is added
// here too.
const Op kAllOps[] = {Op::Replace, Op::LineStart, Op::LineEnd, Op::FileStart, Op::FileEnd};

// GoogleTest builds a new fixture for each test, so a test starts with its own directory and an
// empty log. Nothing is reset between the rows of a table inside one test.
class FileEditTest : public ::testing::Test {
protected:
    TempDir m_dir;
    ErrorLog m_log;
};

// Each row writes its content, runs one command and compares both the status and the exact bytes.
// The status matters on its own: a row whose bytes stay the same must say Unchanged, not Updated.
TEST_F(FileEditTest, ContentIsEditedAsExpected) {
    struct Case {
        const char* name;
        Op op;
        std::string content;
        std::string text;
        std::string search;
        std::string expected;
        FileStatus status;
    };
    // With 100000 bytes and no line break, this puts the match or the line end far from the start
    // of the file.
    const std::string longLine(100000, 'q');
    // Contents of several MiB, whose buffers are mapped and grow while the edit is built.
    std::string bigIn;
    std::string bigLinesOut;
    std::string bigReplaceOut;
    // 2 << 20 is 2097152 rounds. At 3 bytes a round the input is 6 MiB, and both expected outputs
    // take 5 bytes a round, 10 MiB.
    for (int i = 0; i < (2 << 20); ++i) {
        bigIn += "ab\n";
        bigLinesOut += "ab;;\n";
        bigReplaceOut += "aBBB\n";
    }
    // Matches are taken from left to right without overlap: "aaa" with search "aa" matches at 0,
    // goes on at 2 and leaves "ba". Lines end at LF or CR LF, and any other CR is content, so
    // "a\r\r\n" gets its x between the two CRs. Text added to the file takes its line break from
    // the first line: "a\nb\r\n" becomes "a\nb\r\nT\n", though its last break is CR LF. Without
    // any break to copy, LF is used, as for an empty file.
    const Case cases[] = {
        // Replace
        {"three occurrences", Op::Replace, "abc-abc-abc", "X", "abc", "X-X-X", FileStatus::Updated},
        {"no occurrence", Op::Replace, "abc", "X", "zz", "abc", FileStatus::Unchanged},
        {"empty file", Op::Replace, "", "X", "a", "", FileStatus::Unchanged},
        {"empty search", Op::Replace, "abc", "X", "", "abc", FileStatus::Unchanged},
        {"letter case", Op::Replace, "abc", "X", "ABC", "abc", FileStatus::Unchanged},
        {"aa on aaaa", Op::Replace, "aaaa", "b", "aa", "bb", FileStatus::Updated},
        {"aa on aaa", Op::Replace, "aaa", "b", "aa", "ba", FileStatus::Updated},
        {"not searched again", Op::Replace, "aa", "aa", "a", "aaaa", FileStatus::Updated},
        {"empty replacement", Op::Replace, "xaxbxcx", "", "x", "abc", FileStatus::Updated},
        {"whole file", Op::Replace, "abc", "", "abc", "", FileStatus::Updated},
        {"CR LF search, CR LF file", Op::Replace, "a\r\nb\r\n", "+", "a\r\nb", "+\r\n",
         FileStatus::Updated},
        {"CR LF search, LF file", Op::Replace, "a\nb\n", "+", "a\r\nb", "a\nb\n",
         FileStatus::Unchanged},
        {"UTF-8", Op::Replace, "d\xC3\xA9j\xC3\xA0 vu", "e", "\xC3\xA9", "dej\xC3\xA0 vu",
         FileStatus::Updated},
        {"late occurrence", Op::Replace, longLine + "END", "fin", "END", longLine + "fin",
         FileStatus::Updated},
        {"large file", Op::Replace, bigIn, "BBB", "b", bigReplaceOut, FileStatus::Updated},
        // Add to lines
        {"start, CR LF", Op::LineStart, "a\r\nb\r\n", "//", "", "//a\r\n//b\r\n",
         FileStatus::Updated},
        {"end, LF and no terminator", Op::LineEnd, "a\nb", ";", "", "a;\nb;", FileStatus::Updated},
        {"end, mixed terminators", Op::LineEnd, "a\r\nb\nc", ";", "", "a;\r\nb;\nc;",
         FileStatus::Updated},
        {"start, no terminator", Op::LineStart, "a\nb", ">", "", ">a\n>b", FileStatus::Updated},
        {"empty lines", Op::LineStart, "\r\n\n\r\n", "x", "", "x\r\nx\nx\r\n", FileStatus::Updated},
        {"only CR LF", Op::LineEnd, "\r\n", "x", "", "x\r\n", FileStatus::Updated},
        {"empty file", Op::LineStart, "", "x", "", "", FileStatus::Unchanged},
        {"lone CR", Op::LineEnd, "a\rb\n", "x", "", "a\rbx\n", FileStatus::Updated},
        {"CR before CR LF", Op::LineEnd, "a\r\r\n", "x", "", "a\rx\r\n", FileStatus::Updated},
        {"CR at the very end", Op::LineEnd, "a\r", "x", "", "a\rx", FileStatus::Updated},
        {"text with a line break", Op::LineStart, "a\r\nb\n", "1\r\n2", "", "1\r\n2a\r\n1\r\n2b\n",
         FileStatus::Updated},
        {"long last line", Op::LineEnd, "s\n" + longLine, "!", "", "s!\n" + longLine + "!",
         FileStatus::Updated},
        {"large file, short lines", Op::LineEnd, bigIn, ";;", "", bigLinesOut, FileStatus::Updated},
        {"long lines", Op::LineStart, longLine + "\r\n" + longLine + "\r\n", "#", "",
         "#" + longLine + "\r\n#" + longLine + "\r\n", FileStatus::Updated},
        // Add to file
        {"file start, LF", Op::FileStart, "a\nb\r\n", "T", "", "T\na\nb\r\n", FileStatus::Updated},
        {"file start, CR LF", Op::FileStart, "a\r\nb\n", "T", "", "T\r\na\r\nb\n",
         FileStatus::Updated},
        // Add to the end of the file: the text is the new last line, and the file ends with a
        // line break when it did.
        {"file end, CR LF", Op::FileEnd, "a\r\nb", "T", "", "a\r\nb\r\nT", FileStatus::Updated},
        {"file end, ends with CR LF", Op::FileEnd, "a\r\n", "T", "", "a\r\nT\r\n",
         FileStatus::Updated},
        {"file end, ends with LF", Op::FileEnd, "a\nb\n", "T", "", "a\nb\nT\n",
         FileStatus::Updated},
        {"file end, no final line break", Op::FileEnd, "a\nb", "T", "", "a\nb\nT",
         FileStatus::Updated},
        {"file end, one line without a break", Op::FileEnd, "abc", "T", "", "abc\nT",
         FileStatus::Updated},
        {"file end, first line decides", Op::FileEnd, "a\nb\r\n", "T", "", "a\nb\r\nT\n",
         FileStatus::Updated},
        {"file end, ends with a lone CR", Op::FileEnd, "a\r", "T", "", "a\r\nT",
         FileStatus::Updated},
        {"file end, empty line at the end", Op::FileEnd, "a\n\n", "T", "", "a\n\nT\n",
         FileStatus::Updated},
        {"file end, empty", Op::FileEnd, "", "T", "", "T\n", FileStatus::Updated},
        {"file start, empty", Op::FileStart, "", "T", "", "T\n", FileStatus::Updated},
        {"file start, text with CR LF", Op::FileStart, "a\n", "1\r\n2", "", "1\r\n2\na\n",
         FileStatus::Updated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used for each row, so the content must be replaced in full before the
        // edit runs.
        const auto file = m_dir.Write("f", c.content);
        EXPECT_EQ(Apply(c.op, file, c.text, c.search, m_log), c.status);
        EXPECT_EQ(ReadFile(file), c.expected);
        // The log is not cleared between rows: an error in one row also fails the rows after it,
        // so the first failing trace is the one to look at.
        EXPECT_TRUE(m_log.errors.empty());
    }
}

// An edit that wrote a new file and renamed it over the old one would give the right bytes but a
// new inode, and would cut the hard link off from the edit. The checks on inode, link count and
// link content rule this out for all five operations.
TEST_F(FileEditTest, RewriteKeepsInodeModeAndHardLinks) {
    for (const Op op : kAllOps) {
        SCOPED_TRACE(static_cast<int>(op));
        const auto file = m_dir.Write("f", "one\ntwo\n");
        const auto link = m_dir.path() / "link";
        // The link of the previous round is still there, and link() fails on a name that exists.
        // In the first round there is nothing to remove, which is not an error.
        std::filesystem::remove(link);
        // Set in each round before the stat, so that the mode compared later is a known one and
        // not a default of the directory helper or the umask.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        const struct stat before = StatOf(file);

        EXPECT_EQ(Apply(op, file, "t", "two", m_log), FileStatus::Updated);
        const struct stat after = StatOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, 2u);
        // Reading through the second name shows that the edit reached the shared inode, not just
        // the path that was given.
        EXPECT_EQ(ReadFile(link), ReadFile(file));
        // Without this, an edit that wrote nothing would pass all the checks above.
        EXPECT_NE(ReadFile(file), "one\ntwo\n");
    }
}

// The modification time serves as the witness: it is set far back, so a write of even identical
// bytes would move it to the present.
TEST_F(FileEditTest, UnchangedFileIsNotWritten) {
    const auto file = m_dir.Write("f", "content\n");
    // The first entry is the access time, the second the modification time; only the second is
    // compared, since reading may change the first.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);

    EXPECT_EQ(Apply(Op::Replace, file, "x", "absent", m_log), FileStatus::Unchanged);
    const auto empty = m_dir.Write("empty", "");
    ASSERT_EQ(::utimensat(AT_FDCWD, empty.c_str(), past, 0), 0);
    EXPECT_EQ(Apply(Op::LineStart, empty, "x", "", m_log), FileStatus::Unchanged);

    // Changes that give the same bytes again change nothing.
    EXPECT_EQ(Apply(Op::Replace, file, "t", "t", m_log), FileStatus::Unchanged);
    // Here the match is the entire file, so the comparison of old and new bytes must hold for a
    // full replacement too, not just for a single letter.
    EXPECT_EQ(Apply(Op::Replace, file, "content\n", "content\n", m_log), FileStatus::Unchanged);
    // Empty text does touch each line in principle, yet the result equals the input, so it counts
    // as Unchanged.
    EXPECT_EQ(Apply(Op::LineEnd, file, "", "", m_log), FileStatus::Unchanged);

    EXPECT_EQ(ReadFile(file), "content\n");
    // Checked after all the runs on this file, so one comparison covers the four of them.
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_EQ(StatOf(empty).st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_TRUE(m_log.errors.empty());
}

// Each row runs twice on the same file. The first run uses the default options and must leave the
// bytes alone, because the second run, with editBinary set, starts from them and must give the
// edited form.
TEST_F(FileEditTest, BinaryFilesAreLeftAloneUnlessAsked) {
    struct Case {
        const char* name;
        Op op;
        std::string content;
        std::string text;
        std::string search;
        std::string edited;  // as bytes, when asked to
    };
    // The s suffix keeps the NUL bytes; built from a plain literal, the string would stop at the
    // first one. LF stands at offsets 5 and 7, so the lines start at 0, 6 and 8, which is where
    // the expected result puts its three marks. The CR before IHDR is not followed by LF and
    // starts no line.
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"s;
    // Operands are matched as bytes, whatever the encoding: in the UTF-16 row only the byte 'a' is
    // exchanged and its NUL stays. Text for the file start goes before a leading mark, not after
    // it. In the row with a final NUL, the file does not end in a line break, so one is put before
    // T and none after it. The literals with \xBF are split because a following 'a' would be read
    // as another hex digit.
    const Case cases[] = {
        {"NUL bytes", Op::Replace, "a\0b\0a\0"s, "xy", "a", "xy\0b\0xy\0"s},
        {"NUL and Ctrl-Z", Op::LineEnd, "a\0b\x1A\nc\n"s, "!", "", "a\0b\x1A!\nc!\n"s},
        {"a PNG", Op::LineStart, png, "# ", "",
         "# " + png.substr(0, 6) + "# " + png.substr(6, 2) + "# " + png.substr(8)},
        {"one NUL at the very end", Op::FileEnd, "text\n\0"s, "T", "", "text\n\0\nT"s},
        {"UTF-8 mark and a NUL", Op::FileStart,
         "\xEF\xBB\xBF"
         "a\0"s,
         "T", "",
         "T\n\xEF\xBB\xBF"
         "a\0"s},
        {"UTF-16 LE without a mark", Op::Replace, "a\0b\0"s, "c", "a", "c\0b\0"s},
        {"UTF-32 LE with its mark", Op::Replace, "\xFF\xFE\0\0a\0\0\0"s, "c", "a",
         "\xFF\xFE\0\0c\0\0\0"s},
        {"UTF-32 BE with its mark", Op::Replace, "\0\0\xFE\xFF\0\0\0a"s, "c", "a",
         "\0\0\xFE\xFF\0\0\0c"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = m_dir.Write("f", c.content);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        // Binary is a status of its own and not an access error, which is why the log must still
        // be empty at the end of the row.
        EXPECT_EQ(Apply(c.op, file, c.text, c.search, m_log), FileStatus::Binary);
        EXPECT_EQ(ReadFile(file), c.content);
        EXPECT_EQ(StatOf(file).st_mtim.tv_sec, past[1].tv_sec);

        // A fresh object with just this one option changed, so the different outcome of the second
        // run comes from editBinary alone.
        RunOptions asBytes;
        asBytes.editBinary = true;
        EXPECT_EQ(Apply(c.op, file, c.text, c.search, m_log, asBytes), FileStatus::Updated);
        EXPECT_EQ(ReadFile(file), c.edited);
        EXPECT_TRUE(m_log.errors.empty());
    }

    // Latin-1 text has no NUL byte: it is text, edited byte for byte.
    const auto latin1 = m_dir.Write("latin1", "caf\xE9\n");
    // A single \xE9 before a line feed is not valid UTF-8, so this also shows that text need not
    // be valid UTF-8 to be edited.
    EXPECT_EQ(Apply(Op::Replace, latin1, "\xE8", "\xE9", m_log), FileStatus::Updated);
    EXPECT_EQ(ReadFile(latin1), "caf\xE8\n");
}

// With nothing to search, Replace gives a quiet status of its own. The add commands have a text to
// place and no file to place it in, so they report the path and the system's message.
TEST_F(FileEditTest, MissingFileIsNotFoundForReplaceAndAnErrorForAdd) {
    const auto missing = m_dir.path() / "missing.txt";
    // This comes first, while the log is still empty from the fixture, so no clear is needed.
    EXPECT_EQ(Apply(Op::Replace, missing, "x", "a", m_log), FileStatus::NotFound);
    EXPECT_TRUE(m_log.errors.empty());

    for (const Op op : {Op::LineStart, Op::LineEnd, Op::FileStart, Op::FileEnd}) {
        SCOPED_TRACE(static_cast<int>(op));
        m_log.errors.clear();
        EXPECT_EQ(Apply(op, missing, "x", "", m_log), FileStatus::Unchanged);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].first, missing);
        EXPECT_EQ(m_log.errors[0].second, "No such file or directory");
    }
    // Checked after all five operations: none of them may create the file, not even the ones that
    // add text.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Unlike a file missing from an existing directory, a path whose parent cannot be entered is an
// error even for Replace.
TEST_F(FileEditTest, MissingDirectoryIsABadPath) {
    const auto badPath = m_dir.path() / "no-such-dir" / "f.txt";
    // The parent exists but is a plain file, so the lookup fails with a different system error
    // than for the absent directory.
    const auto notADir = m_dir.Write("plain", "x") / "f.txt";
    for (const auto& path : {badPath, notADir}) {
        SCOPED_TRACE(path.string());
        m_log.errors.clear();
        EXPECT_EQ(Apply(Op::Replace, path, "x", "a", m_log), FileStatus::Unchanged);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].first, path);
    }
    // The log is cleared in each round, so what is left belongs to the last path, the one that
    // goes through a plain file.
    EXPECT_EQ(m_log.errors[0].second, "Not a directory");
}

// Replace has a status for this case and logs nothing; the add commands return Unchanged and log
// the system's message instead.
TEST_F(FileEditTest, FileWithoutWritePermissionIsReadOnly) {
    const auto file = m_dir.Write("ro", "abc\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    // The search text is present, so ReadOnly is reported for a file that would otherwise have
    // been changed.
    EXPECT_EQ(Apply(Op::Replace, file, "x", "abc", m_log), FileStatus::ReadOnly);
    EXPECT_TRUE(m_log.errors.empty());
    for (const Op op : {Op::LineStart, Op::LineEnd, Op::FileStart, Op::FileEnd}) {
        SCOPED_TRACE(static_cast<int>(op));
        m_log.errors.clear();
        EXPECT_EQ(Apply(op, file, "x", "", m_log), FileStatus::Unchanged);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].second, "Permission denied");
    }
    EXPECT_EQ(ReadFile(file), "abc\n");
    // The mask drops the file type bits. The mode must still be 0444: permissions are not loosened
    // for the sake of the edit.
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0444u);
}

// A flock belongs to the open file description, not to the process, so a second open in this same
// process conflicts just as another program would.
TEST_F(FileEditTest, FileLockedElsewhereIsInUse) {
    const auto file = m_dir.Write("locked", "abc\n");
    const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once if the lock is not free, where a plain LOCK_EX would
    // wait.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    for (const Op op : kAllOps) {
        SCOPED_TRACE(static_cast<int>(op));
        m_log.errors.clear();
        EXPECT_EQ(Apply(op, file, "x", "abc", m_log), FileStatus::Unchanged);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].first, file);
        EXPECT_EQ(m_log.errors[0].second, "File is in use by another process");
    }
    EXPECT_EQ(ReadFile(file), "abc\n");

    // Released: the same file can be edited again, and each operation releases its own lock.
    ::close(other);
    // The next run would find the file in use if this one kept its lock, so the pair of runs also
    // checks the release. "abc\n" becomes "x\n", then "x\ny\n" because the final line break is
    // kept.
    EXPECT_EQ(Apply(Op::Replace, file, "x", "abc", m_log), FileStatus::Updated);
    EXPECT_EQ(Apply(Op::FileEnd, file, "y", "", m_log), FileStatus::Updated);
    EXPECT_EQ(ReadFile(file), "x\ny\n");
}

// A plain open of a FIFO waits for the other end, and none exists here, so an attempt to read it
// that way would hang the test instead of failing it.
TEST_F(FileEditTest, NonRegularFilesAreNeverReadOrWritten) {
    const auto fifo = m_dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const auto dir = m_dir.path() / "dir";
    std::filesystem::create_directory(dir);

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {fifo, "Not a regular file"},
        {dir, "Is a directory"},
        {"/dev/null", "Not a regular file"},
    };
    for (const Case& c : cases) {
        for (const Op op : kAllOps) {
            // Three paths times five operations share these checks, so the trace must name both.
            SCOPED_TRACE(c.path.string() + " op " + std::to_string(static_cast<int>(op)));
            m_log.errors.clear();
            EXPECT_EQ(Apply(op, c.path, "x", "abc", m_log), FileStatus::Unchanged);
            ASSERT_EQ(m_log.errors.size(), 1u);
            EXPECT_EQ(m_log.errors[0].second, c.message);
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // An empty directory also shows that no helper file was left inside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(FileEditTest, KernelFileSystemsAreNeverWritten) {
    // Our own process name: writable by its owner, and a command to the kernel, not a file.
    const std::filesystem::path comm = "/proc/self/comm";
    // Read before any run, as the reference for what the kernel must still report afterwards.
    const std::string name = ReadFile(comm);
    for (const Op op : kAllOps) {
        SCOPED_TRACE(static_cast<int>(op));
        m_log.errors.clear();
        // The refusal must not depend on a match: whether or not the process name contains an e,
        // the outcome is an error and Unchanged.
        EXPECT_EQ(Apply(op, comm, "x", "e", m_log), FileStatus::Unchanged);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].first, comm);
        EXPECT_EQ(m_log.errors[0].second, "File is on a kernel file system and is never edited");
    }
    EXPECT_EQ(ReadFile(comm), name);

    // Told apart file by file within one run, whatever came before.
    const auto before = m_dir.Write("before", "e");
    const auto after = m_dir.Write("after", "e");
    m_log.errors.clear();
    // The kernel path is listed twice, between and after ordinary files. A verdict carried over
    // from the previous file would wrongly refuse `after` or wrongly admit the second `comm`.
    const EditRunResult result =
        RunEdit({{EditKind::Replace, "e", "x"}}, {before, comm, after, comm}, m_log);
    // Statuses follow the order of the paths, and a repeated path gets an entry each time, as it
    // does in the error log.
    EXPECT_EQ(result.statuses,
              (std::vector<FileStatus>{FileStatus::Updated, FileStatus::Unchanged,
                                       FileStatus::Updated, FileStatus::Unchanged}));
    EXPECT_EQ(m_log.errors.size(), 2u);
    EXPECT_EQ(ReadFile(after), "x");
    EXPECT_EQ(ReadFile(comm), name);
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs `op` on `file` with the address space limited to 1 GiB; true if it found the file binary
// and left it alone, without an error.
bool LeavesBinaryAlone(Op op, const std::filesystem::path& file) {
    // Both the soft and the hard limit are set, and an ordinary process cannot raise the hard one
    // again, so this may run only in a child that exits afterwards. AddressSanitizer reserves far
    // more address space than this for itself, hence the guard around these tests.
    const rlimit limit{off_t{1} << 30, off_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    ErrorLog log;
    // The length is given because the literal "\0" would make an empty string. A hole reads as NUL
    // bytes, so Replace has something to find here and still must answer Binary.
    const FileStatus status = Apply(op, file, "x", std::string(1, '\0'), log);
    return status == FileStatus::Binary && log.errors.empty();
}

TEST_F(FileEditTest, FileLargerThanMemoryIsReadInPieces) {
    // A sparse file of 4 GiB, edited in a child process that cannot hold it: read in pieces, it
    // is found binary at once and left as it is.
    const auto file = m_dir.Write("huge", "");
    // Extending with truncate adds a hole, so no disk space is used. off_t{4} keeps the shift out
    // of int, where 4 << 30 would overflow; the result is 4294967296 bytes.
    ASSERT_EQ(::truncate(file.c_str(), off_t{4} << 30), 0);
    for (const Op op : kAllOps) {
        SCOPED_TRACE(static_cast<int>(op));
        // The statement runs in a child, so its memory limit ends with it. _Exit leaves without
        // running destructors, so the child's copy of m_dir does not clean up a directory the
        // parent still needs.
        EXPECT_EXIT(std::_Exit(LeavesBinaryAlone(op, file) ? 0 : 1), ::testing::ExitedWithCode(0),
                    "");
    }
    EXPECT_EQ(StatOf(file).st_size, off_t{4} << 30);
    // A write into the hole would have given the file blocks, so zero shows that nothing was
    // written by any operation.
    EXPECT_EQ(StatOf(file).st_blocks, 0);
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
// Runs `op` on `file` with the address space limited to 512 MiB; true if it was Updated.
bool UpdatesWithLittleMemory(Op op, const std::filesystem::path& file, const std::string& text) {
    // 512 << 20 is 536870912 bytes. Calling this twice in one child is allowed, since the second
    // call sets the same limit and raises nothing.
    const rlimit limit{off_t{512} << 20, off_t{512} << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    ErrorLog log;
    RunOptions asBytes;
    asBytes.editBinary = true;  // the file is mostly a hole: NUL bytes
    // An empty log is required as well, so an update that also reported an error counts as a
    // failure.
    return Apply(op, file, text, "", log, asBytes) == FileStatus::Updated && log.errors.empty();
}

TEST_F(FileEditTest, LinesAddedToLongLinesNeedOnlyTheirOwnRoom) {
    // 64 MiB in 64 lines, each given 4 KiB at its start and its end: the edits need 64 MiB more,
    // not a share of its length per line of an assumed average.
    // The address-space cap must measure the edits alone: a child forked from a process that
    // earlier tests have grown (thread stacks, malloc arenas) starts near the cap, so the child
    // runs this test again in a fresh process, and checks the result itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto file = m_dir.Write("long-lines", "");
    // The length of a line with its line break, 1048576 bytes.
    constexpr off_t kLine = off_t{1} << 20;
    for (off_t line = 1; line <= 64; ++line) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, "\n", 1, line * kLine - 1), 1);
        ::close(fd);
    }
    const std::string text(4096, 't');
    // In the threadsafe style the child starts this test from the top, so m_dir and the file here
    // are the child's own and not those of the parent.
    const auto editBoth = [&] {
        // The second edit runs on the file the first one has grown, and is skipped if the first
        // fails.
        const bool updated = UpdatesWithLittleMemory(Op::LineStart, file, text) &&
                             UpdatesWithLittleMemory(Op::LineEnd, file, text);
        // 64 * (1048576 + 8192) = 67633152 bytes, so both texts must have reached each of the 64
        // lines.
        const bool grown =
            StatOf(file).st_size == 64 * (kLine + static_cast<off_t>(2 * text.size()));
        // Must come after the size is read, as the file goes with the directory.
        std::filesystem::remove_all(m_dir.path());  // _Exit skips the destructors
        return updated && grown;
    };
    EXPECT_EXIT(std::_Exit(editBoth() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
#endif

// The path goes into the message as it is, with its blank neither quoted nor escaped.
TEST(AccessErrorTextTest, NamesThePath) {
    EXPECT_EQ(AccessErrorText("/tmp/a b/c.txt"),
              "An error has occurred while attempting file access on: /tmp/a b/c.txt");
}

// A write that first stores only part of what it is given (`g_shortWrites` times), then fails as
// a full disk does (`g_failures` times); the writes after that go through unharmed.
int g_shortWrites = 0;
// Counts down only in calls that are not shortened, so with both counters at 1 the first write
// stores half, the second fails and the third works.
int g_failures = 0;
ssize_t FailingPwrite(int fd, const void* data, std::size_t size, off_t offset) {
    // Half of a single byte is 0, which would be a write without progress, so such a call is
    // passed on and the counter is kept for a larger one.
    if (g_shortWrites > 0 && size > 1) {
        --g_shortWrites;
        // Returns what was really stored, as pwrite does: of 10 bytes, 5 reach the file and 5 is
        // returned.
        return ::pwrite(fd, data, size / 2, offset);
    }
    // Nothing is stored in this case; the caller sees -1 and errno, as from the real function.
    if (g_failures > 0) {
        --g_failures;
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, data, size, offset);
}

// Stands for a file system that can reserve space but has none left.
int FailingFallocate(int, int, off_t, off_t) {
    errno = ENOSPC;
    return -1;
}

// Stands for a file system that cannot reserve space at all. This must not stop an edit, unlike
// ENOSPC, and it lets the tests reach the failing write itself.
int UnsupportedFallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

// Installs the replacement functions before the test body runs and takes them out after it, also
// when an assertion ends the test early. They are global to the process, so leaving them in place
// would disturb the tests that follow.
class FullDiskTest : public FileEditTest {
protected:
    // The counters are cleared too, since a test may end before it has used them up.
    ~FullDiskTest() override {
        fileio::SetPwriteFunction(m_pwrite);
        fileio::SetFallocateFunction(m_fallocate);
        g_shortWrites = 0;
        g_failures = 0;
    }

    // The setter returns the function that was active before, and the member keeps it for the
    // destructor.
    fileio::PwriteFunction m_pwrite = fileio::SetPwriteFunction(&FailingPwrite);
    fileio::FallocateFunction m_fallocate = fileio::SetFallocateFunction(&UnsupportedFallocate);
};

// Part of the new content is already in the file when the write fails, so the old bytes and the
// old length must be put back. The writes that do so succeed, because the one failure is used up
// by then.
TEST_F(FullDiskTest, FailedWriteLeavesTheFileAsItWas) {
    const std::string original = "alpha beta\r\ngamma beta\nlast beta";
    struct Case {
        Op op;
        const char* text;
        const char* search;
    };
    // The size change decides what has to be undone: each "beta" grows from 4 to 18 bytes in the
    // first row, shrinks to 1 in the second and keeps its length in the third.
    const Case cases[] = {
        {Op::Replace, "LONGER-THAN-BEFORE", "beta"},  // grows
        {Op::Replace, "b", "beta"},                   // shrinks
        {Op::Replace, "BETA", "beta"},                // same length
        {Op::LineStart, "// ", ""},
        {Op::LineEnd, " ;", ""},
        {Op::FileStart, "header", ""},
        {Op::FileEnd, "footer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + c.text);
        const auto file = m_dir.Write("f", original);
        const struct stat before = StatOf(file);
        m_log.errors.clear();
        // Set again for each row, since the row before has used both up. The short write comes
        // first, which ensures that the failure hits a file already partly changed.
        g_shortWrites = 1;
        g_failures = 1;

        EXPECT_EQ(Apply(c.op, file, c.text, c.search, m_log), FileStatus::Unchanged);
        EXPECT_EQ(ReadFile(file), original);
        EXPECT_EQ(StatOf(file).st_ino, before.st_ino);
        ASSERT_EQ(m_log.errors.size(), 1u);
        EXPECT_EQ(m_log.errors[0].first, file);
        // The reported reason is that of the failed write; putting the content back must not
        // replace it.
        EXPECT_EQ(m_log.errors[0].second, "No space left on device");
    }
}

// When the old bytes cannot be written back either, the message says the file holds part of
// its new content.
TEST_F(FullDiskTest, WriteThatCannotBeUndoneEitherSaysSo) {
    const auto file = m_dir.Write("f", "alpha beta\n");
    g_shortWrites = 1;
    g_failures = 1000;
    EXPECT_EQ(Apply(Op::Replace, file, "BETA", "beta", m_log), FileStatus::Unchanged);
    ASSERT_EQ(m_log.errors.size(), 1u);
    EXPECT_EQ(m_log.errors[0].second,
              std::string("No space left on device") + fileio::kNotPutBackNote);
}

TEST_F(FullDiskTest, ShortWritesAreCompletedAndUnreservableSpaceIsNoObstacle) {
    const auto file = m_dir.Write("f", "a\nb\n");
    // A write of all 10 bytes, for example, would go out as 5, then 2, then the remaining 3.
    // Stopping after a short count would leave a mix of old and new content.
    g_shortWrites = 2;
    EXPECT_EQ(Apply(Op::LineStart, file, "xyz", "", m_log), FileStatus::Updated);
    EXPECT_EQ(ReadFile(file), "xyza\nxyzb\n");
    EXPECT_TRUE(m_log.errors.empty());
}

TEST_F(FullDiskTest, SpaceThatCannotBeHadLeavesTheFileUntouched) {
    fileio::SetFallocateFunction(&FailingFallocate);
    const auto file = m_dir.Write("f", "abc\n");
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);

    // Growth beyond any block the file may already own: the bytes past the old end are written
    // first, and here the disk fills while they are, after a part of them went in.
    const std::string large(1 << 20, 'L');
    for (const Op op : {Op::Replace, Op::FileStart, Op::LineEnd}) {
        g_shortWrites = 1;
        g_failures = 1;
        EXPECT_EQ(Apply(op, file, large, op == Op::Replace ? "abc" : "", m_log),
                  FileStatus::Unchanged);
    }
    EXPECT_EQ(ReadFile(file), "abc\n");
    EXPECT_EQ(StatOf(file).st_mtim.tv_sec, past[1].tv_sec);
    ASSERT_EQ(m_log.errors.size(), 3u);
    EXPECT_EQ(m_log.errors[2].second, "No space left on device");

    // Nothing to reserve when the content does not grow, or when it only grows at its end.
    EXPECT_EQ(Apply(Op::Replace, file, "x", "abc", m_log), FileStatus::Updated);
    EXPECT_EQ(Apply(Op::FileEnd, file, large, "", m_log), FileStatus::Updated);
    EXPECT_EQ(ReadFile(file), "x\n" + large + "\n");
    EXPECT_EQ(m_log.errors.size(), 3u);

    // A file with a hole: even an edit of the same length may need space there.
    const auto sparse = m_dir.Write("sparse", "abc\n");
    ASSERT_EQ(::truncate(sparse.c_str(), 1 << 20), 0);
    ASSERT_LT(StatOf(sparse).st_blocks * 512, 1 << 20);
    RunOptions binary;
    binary.editBinary = true;
    EXPECT_EQ(Apply(Op::Replace, sparse, "xyz", "abc", m_log, binary), FileStatus::Unchanged);
    ASSERT_EQ(m_log.errors.size(), 4u);
    EXPECT_EQ(m_log.errors[3].second, "No space left on device");
    EXPECT_EQ(ReadFile(sparse).substr(0, 4), "abc\n");
}

}  // namespace
}  // namespace brevanto
