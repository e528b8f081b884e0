// SPDX-License-Identifier: MIT
// The collection's --gitignore against git itself: a real repository, and `git check-ignore`
// as the judge of which files a run may list.
#include "selection/GitIgnore.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "selection/CollectRun.h"
#include "selection/RecordingSink.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs a shell command line; true when it exits with one of `accepted`.
bool Shell(const std::string& command, std::initializer_list<int> accepted = {0}) {
    // The value from std::system is a wait status and not the exit code. WEXITSTATUS has a meaning
    // only after WIFEXITED has confirmed a normal exit, so the order of the two tests matters.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) &&
           std::find(accepted.begin(), accepted.end(), WEXITSTATUS(status)) != accepted.end();
}

// Single quotes keep blanks and other special characters from the shell. The path must not contain
// a single quote itself, as that would end the quoting.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Builds a repository whose ignore rules each have files that they catch and files that they
// narrowly miss. The expected result comes from git where possible, so a rule can be added here
// without working out its effect by hand. The repository is a subfolder of the temporary
// directory, which leaves room beside it for files that must not be collected.
class GitIgnoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Shell("git init -q " + Quoted(repo))) << "git is needed for these tests";
        // The last matching rule wins, so "!keep.log" brings keep.log back after "*.log". That
        // does not help build/keep.log, because git cannot re-include a file whose parent folder
        // is ignored. A slash inside a pattern ties it to the folder of its .gitignore:
        // "mid/dle.txt" leaves x/mid/dle.txt alone.
        Write(".gitignore",
              "# a comment, then a blank line\n"
              "\n"
              "*.log\n"
              "!keep.log\n"
              "build/\n"
              "/root-only.txt\n"
              "docs/*.tmp\n"
              "**/cache\n"
              "logs/**\n"
              "a/**/z.txt\n"
              "file?.dat\n"
              "[abc]x.bin\n"
              "[!abc]y.bin\n"
              "[a-c]r.bin\n"
              "[[:digit:]]n.bin\n"
              "\\#hash.txt\n"
              "\\!bang.txt\n"
              "trailing.txt   \n"
              "space\\ .txt\n"
              "ends-in-blank\\ \n"
              "dironly/\n"
              "*.o\n"
              "!important.o\n"
              "mid/dle.txt\n"
              "*.secret\n");
        // A deeper file wins over a shallower one; info/exclude loses to every .gitignore.
        Write("sub/.gitignore",
              "!*.log\n"
              "/anchored.md\n"
              "deep/\n"
              "!kept.secret\n");
        // Git drops a carriage return before the newline, so the rule is "*.c" and keep.c is
        // brought back. The file x.C checks that case matters.
        Write("crlf/.gitignore", "*.c\r\n!keep.c\r\n");
        // Patterns in this file are relative to the top of the repository, so sub/kept.excluded is
        // brought back while sub/other.excluded stays ignored.
        Write(".git/info/exclude", "*.excluded\n!sub/kept.excluded\n");
        // Many names come in pairs around one rule: "file?.dat" catches file1.dat but not
        // file12.dat, and "dironly/" catches the folder sub/dironly but not the plain file
        // dironly.
        for (const char* name : {"a.txt",
                                 "x.log",
                                 "keep.log",
                                 "build/out.txt",
                                 "build/keep.log",
                                 "sub/build/out.txt",
                                 "root-only.txt",
                                 "sub/root-only.txt",
                                 "docs/a.tmp",
                                 "docs/deeper/b.tmp",
                                 "cache",
                                 "x/cache/f.txt",
                                 "logs/l1.txt",
                                 "logs/deep/l2.txt",
                                 "a/z.txt",
                                 "a/b/z.txt",
                                 "a/b/c/z.txt",
                                 "b/a/z.txt",
                                 "file1.dat",
                                 "file12.dat",
                                 "ax.bin",
                                 "dx.bin",
                                 "ay.bin",
                                 "dy.bin",
                                 "br.bin",
                                 "dr.bin",
                                 "5n.bin",
                                 "xn.bin",
                                 "#hash.txt",
                                 "!bang.txt",
                                 "trailing.txt",
                                 "space .txt",
                                 "space.txt",
                                 "ends-in-blank ",
                                 "ends-in-blank",
                                 "dironly",
                                 "sub/dironly/f.txt",
                                 "m.o",
                                 "important.o",
                                 "sub/x.log",
                                 "sub/anchored.md",
                                 "sub/deeper/anchored.md",
                                 "sub/deep/f.txt",
                                 "mid/dle.txt",
                                 "x/mid/dle.txt",
                                 "top.secret",
                                 "sub/kept.secret",
                                 "crlf/x.c",
                                 "crlf/keep.c",
                                 "crlf/x.C",
                                 "one.excluded",
                                 "sub/kept.excluded",
                                 "sub/other.excluded"}) {
            Write(name, "");
        }
    }

    void Write(const std::string& name, std::string_view content) const {
        m_tmp.Write(fs::path("repo") / name, content);
    }

    // Every file below `dir` outside .git, as full paths, sorted.
    std::set<std::string> AllFiles(const fs::path& dir) const {
        std::set<std::string> files;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
            // Tested before the file check so that the walk never goes into .git. It applies at
            // every depth and so covers nested repositories too.
            if (it->path().filename() == ".git") {
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                files.insert(it->path().string());
            }
        }
        return files;
    }

    // The files below `dir` that git does not ignore.
    std::set<std::string> NotIgnoredByGit(const fs::path& dir) const {
        // Starts from all files and strikes out those that git names, because check-ignore prints
        // the ignored paths and not the others.
        std::set<std::string> files = AllFiles(dir);
        std::string input;
        for (const std::string& file : files) {
            // Paths are given relative to the repository, and the + 1 skips the slash after its
            // name. The NUL has to be a char: the literal "\0" would append nothing.
            input += file.substr(repo.string().size() + 1) + '\0';
        }
        // Both files lie beside the repository and not in it, so they never show up among the
        // files being compared.
        const fs::path in = m_tmp.path() / "check-in";
        const fs::path out = m_tmp.path() / "check-out";
        WriteFile(in, input);
        // Exit status 1: nothing is ignored.
        EXPECT_TRUE(Shell("git -C " + Quoted(repo) + " check-ignore -z --stdin < " + Quoted(in) +
                              " > " + Quoted(out),
                          {0, 1}));
        const std::string ignored = ReadFile(out);
        // With -z each path ends in a NUL. For "x.log", NUL, "m.o", NUL the loop takes bytes 0 to
        // 4, then 6 to 8, and stops when no NUL is found from 10 on.
        for (std::size_t start = 0, end; (end = ignored.find('\0', start)) != std::string::npos;
             start = end + 1) {
            // Turns the relative path back into the full form held in the set, since erasing a
            // string that differs in any way would do nothing.
            files.erase((repo / ignored.substr(start, end - start)).string());
        }
        return files;
    }

    // The type "*" lets every name through, so the ignore rules alone decide what is missing.
    // Order is dropped by returning a set, as git's answer has none to compare with. An unreadable
    // folder would make the comparison meaningless, hence the check.
    std::set<std::string> Collected(const fs::path& dir) {
        CollectOptions options;
        options.startDir = dir;
        options.fileTypes = "*";
        options.includeSubdirectories = true;
        options.gitignore = true;
        test::RecordingSink sink;
        CollectFiles(options, m_stop, sink);
        EXPECT_TRUE(sink.unreadable.empty());
        return {sink.files.begin(), sink.files.end()};
    }

    testsupport::TempDir m_tmp;
    fs::path repo = m_tmp.path() / "repo";
    std::atomic<bool> m_stop{false};
};

TEST_F(GitIgnoreTest, CollectionLeavesOutWhatGitIgnores) {
    // From the top and from a folder inside, where the rules above it still hold.
    for (const char* start : {"", "sub", "a/b"}) {
        SCOPED_TRACE(start);
        const fs::path dir = (repo / start).lexically_normal();
        const std::set<std::string> expected = NotIgnoredByGit(dir);
        EXPECT_EQ(Collected(dir), expected);
        // The fixture is only a test if git ignores a good part of it.
        EXPECT_LT(expected.size(), AllFiles(dir).size());
    }
}

// A start folder named through a link gets the rules of where it really is, as git gives them:
// from outside the repository, and by a path that passes a link inside it.
TEST_F(GitIgnoreTest, AStartFolderReachedThroughALinkGetsTheRulesOfItsRealPlace) {
    fs::create_symlink(repo / "sub", m_tmp.path() / "outside");
    fs::create_symlink("a", repo / "link-to-a");
    for (const auto& [through, real] : {std::pair{m_tmp.path() / "outside", repo / "sub"},
                                        std::pair{repo / "link-to-a/b", repo / "a/b"}}) {
        SCOPED_TRACE(through.string());
        std::set<std::string> expected;
        for (const std::string& file : NotIgnoredByGit(real)) {
            expected.insert(through.string() + file.substr(real.string().size()));
        }
        EXPECT_EQ(Collected(through), expected);
        EXPECT_LT(expected.size(), AllFiles(real).size());
    }
}

// The run starts in vendor, inside the outer repository but above the nested one, and has to
// switch rules on the way down. The outer "*.log" stops at the border, while the inner "*.tmp"
// removes b.tmp. The expected set is written out here and not asked of git.
TEST_F(GitIgnoreTest, ANestedRepositoryHasRulesOfItsOwn) {
    const fs::path nested = repo / "vendor/lib";
    ASSERT_TRUE(Shell("git init -q " + Quoted(nested)));
    Write("vendor/lib/.gitignore", "*.tmp\n");
    Write("vendor/lib/a.log", "");  // the outer "*.log" does not reach in here
    Write("vendor/lib/b.tmp", "");
    Write("vendor/lib/c.txt", "");
    EXPECT_EQ(Collected(repo / "vendor"),
              (std::set<std::string>{(nested / ".gitignore").string(), (nested / "a.log").string(),
                                     (nested / "c.txt").string()}));
}

// A ".git" is a repository's only when git would take it for one: a link to a git folder, and
// info/exclude through a link, count; an empty ".git" folder, or a ".git" file naming no
// repository, leaves its folder an ordinary one, under the rules around it.
TEST_F(GitIgnoreTest, ARepositoryIsWhatGitTakesForOne) {
    const fs::path exclude = repo / ".git/info/exclude";
    fs::rename(exclude, m_tmp.path() / "exclude");
    fs::create_symlink(m_tmp.path() / "exclude", exclude);
    fs::create_directories(repo / "empty/.git");
    Write("empty/x.log", "");
    Write("junk/.git", "not a repository\n");
    Write("junk/x.log", "");
    EXPECT_EQ(Collected(repo), NotIgnoredByGit(repo));

    const fs::path linked = m_tmp.path() / "linked";
    fs::create_directories(linked);
    fs::create_symlink(repo / ".git", linked / ".git");
    m_tmp.Write("linked/one.excluded", "");
    m_tmp.Write("linked/a.txt", "");
    EXPECT_EQ(Collected(linked), (std::set<std::string>{(linked / "a.txt").string()}));
}

// A run of "**/" as long as an ignore file may hold is matched as one: it once took a level of
// the stack each, and a long enough run ended the program.
TEST(GitIgnoreList, ALongRunOfStarStarIsMatchedAsOne) {
    std::string line;
    for (int i = 0; i < 100000; ++i) {
        line += "**/";
    }
    const GitIgnoreList list = GitIgnoreList::Parse(line + "y\n!**/**/keep/**/**\n");
    EXPECT_EQ(list.Match("y", false), GitIgnoreList::Verdict::Ignored);
    EXPECT_EQ(list.Match("a/b/c/y", false), GitIgnoreList::Verdict::Ignored);
    EXPECT_EQ(list.Match("a/b/c/x", false), GitIgnoreList::Verdict::None);
    EXPECT_EQ(list.Match("a/keep/b/y", false), GitIgnoreList::Verdict::Included);
}

// A line is read as far as a NUL byte, as git reads it.
TEST(GitIgnoreList, ALineEndsAtANulByte) {
    const GitIgnoreList list = GitIgnoreList::Parse(std::string("a\0junk\nb\n", 9));
    EXPECT_EQ(list.Match("a", false), GitIgnoreList::Verdict::Ignored);
    EXPECT_EQ(list.Match("b", false), GitIgnoreList::Verdict::Ignored);
}

TEST(GitWildMatch, PathsAgainstPatterns) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "d/a.txt", false},  // "*" never crosses "/"
        {"d/*", "d/a", true},
        {"d/*", "d/a/b", false},
        {"**/b", "b", true},
        {"**/b", "a/c/b", true},
        {"a/**", "a", false},
        {"a/**", "a/b/c", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a**b", "a/b", false},  // "**" inside a name is a plain "*"
        {"a**b", "axxb", true},
        {"?", "/", false},
        {"[a-c]", "b", true},
        {"[!a-c]", "b", false},
        {"[^a-c]", "d", true},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[[:upper:]]x", "Ax", true},
        {"[[:upper:]]x", "ax", false},
        {"[[:space:]]", "\t", true},
        {"[[:space:]]", "\v", false},  // git's white space has no vertical tab or form feed
        {"[[:bogus:]]", "a", false},
        {"[a", "a", false},  // a class that never closes matches nothing
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a", false},
        {"A*", "abc", false},  // bytes compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
        EXPECT_EQ(GitWildMatch(c.pattern, c.path), c.matches);
    }
}

}  // namespace
}  // namespace brevanto
