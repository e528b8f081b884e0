// Runs the real brevanto-cli binary on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "common/Trees.h"

namespace {

using brevanto::testing::ReadFile;
using brevanto::testing::WriteFile;

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "tree/sub");
        WriteFile(root / "tree/a.txt", "alpha beta\nbeta\n");
        WriteFile(root / "tree/b.htm", "<b>beta</b>\r\n");
        WriteFile(root / "tree/sub/c.txt", "gamma\n");
    }

    // Runs the binary in `root` with stdout and stderr captured in files.
    Outcome Run(const std::vector<std::string>& arguments) {
        const fs::path outPath = root / ".out";
        const fs::path errPath = root / ".err";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(root.c_str()) != 0) {
                _exit(127);
            }
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            std::string program = BREVANTO_CLI;
            argv.push_back(program.data());
            std::vector<std::string> copies = arguments;
            for (std::string& argument : copies) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(outPath);
        outcome.err = ReadFile(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return outcome;
    }

    std::string P(const char* name) const { return (root / name).string(); }

    static std::string LastLine(const std::string& text) {
        const std::string body = text.substr(0, text.size() - 1);
        return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
    }

    brevanto::testing::TempDir m_tmp;
    fs::path root = m_tmp.path();
};

TEST_F(CliTest, ListsCollectedFilesThenNamedOnes) {
    const Outcome outcome = Run({"-d", "tree", "-r", "-t", "*.txt; *.htm", "--list", "extra.txt"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, P("tree/a.txt") + "\n" + P("tree/b.htm") + "\n" + P("tree/sub/c.txt") +
                               "\nextra.txt\n");
    EXPECT_EQ(outcome.err, "");
    // Without -r the start directory only; without -t every file.
    EXPECT_EQ(Run({"--dir=tree", "--list"}).out, P("tree/a.txt") + "\n" + P("tree/b.htm") + "\n");
    EXPECT_EQ(Run({"-rdtree", "-t*.htm", "--list"}).out, P("tree/b.htm") + "\n");
    // No -d: only the named files.
    EXPECT_EQ(Run({"--list", "tree/a.txt"}).out, "tree/a.txt\n");
}

TEST_F(CliTest, CommandsApplyInOrderWithReportAndSummary) {
    const Outcome outcome =
        Run({"--report", "-d", "tree", "-r", "--replace", "beta", "BETA", "--line-start", "> ",
             "--line-end", " <", "--file-start", "top", "--file-end", "end"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // A file ending with a line break gets an empty line before the text added at its end.
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "top\n> alpha BETA <\n> BETA <\n\nend");
    EXPECT_EQ(ReadFile(root / "tree/b.htm"), "top\r\n> <b>BETA</b> <\r\n\r\nend");
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "top\n> gamma <\n\nend");
    EXPECT_EQ(outcome.out, "Updated\t" + P("tree/a.txt") + "\nUpdated\t" + P("tree/b.htm") +
                               "\nUpdated\t" + P("tree/sub/c.txt") +
                               "\n14 changes made in 3 files\n");
}

TEST_F(CliTest, SummaryCountsChangesNotFiles) {
    struct Case {
        std::vector<std::string> arguments;
        std::string summary;
    };
    const Case cases[] = {
        {{"--replace", "gamma", "G", "tree/sub/c.txt"}, "1 change made in 1 file"},
        {{"--replace", "alpha", "A", "-d", "tree", "-r"}, "1 change made in 3 files"},
        {{"--replace", "zzz", "", "tree/a.txt"}, "0 changes made in 1 file"},
        {{"--replace", "a", "b", "--replace", "b", "c", "tree/a.txt"}, "2 changes made in 1 file"},
        {{"--file-end", "x"}, "0 changes made in 0 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, c.summary + "\n");
    }
}

TEST_F(CliTest, ReplacementMayBeEmptyAndOperandsMayStartWithADash) {
    WriteFile(root / "dash.txt", "a --x b\n");
    EXPECT_EQ(Run({"--replace", "--x", "", "dash.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFile(root / "dash.txt"), "a  b\n");
    EXPECT_EQ(Run({"--line-start", "-", "--", "dash.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFile(root / "dash.txt"), "-a  b\n");
}

TEST_F(CliTest, FailuresGiveExitOneAndTheRunGoesOn) {
    WriteFile(root / "locked.txt", "beta\n");
    fs::permissions(root / "locked.txt", fs::perms::owner_read);
    const Outcome outcome = Run({"--report", "--replace", "beta", "B", "--line-end", ";",
                                 "missing.txt", "locked.txt", "tree/a.txt"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out,
              "Not found\tmissing.txt\nRead only\tlocked.txt\nUpdated\ttree/a.txt\n"
              "2 changes made in 3 files\n");
    // The replace gives its statuses silently; adding to lines reports both files.
    EXPECT_NE(outcome.err.find("brevanto-cli: An error has occurred while attempting file access "
                               "on: missing.txt: No such file or directory\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("on: locked.txt: "), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha B;\nB;\n");
    EXPECT_EQ(ReadFile(root / "locked.txt"), "beta\n");
}

TEST_F(CliTest, AccessErrorAloneGivesExitOne) {
    fs::create_directory(root / "dir.txt");
    const Outcome outcome = Run({"--replace", "a", "b", "dir.txt"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(LastLine(outcome.out), "0 changes made in 1 file");
    EXPECT_NE(outcome.err.find("dir.txt"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "--replace", "beta", "B", "tree/a.txt"},
        {"-x", "tree/a.txt"},
        {"--replace", "beta", "B", "tree/a.txt", "--replace", "only-one"},
        {"--replace", "", "B", "tree/a.txt"},
        {"--replace", "beta", "B", "--line-start", "", "tree/a.txt"},
        {"--replace", "be\x05ta", "B", "tree/a.txt"},
        {"--replace", "beta", "B\x05", "tree/a.txt"},
        {"--file-end", "\x05", "tree/a.txt"},
        {"tree/a.txt"},
        {"-d", "tree"},
        {"--replace", "beta", "B", "-t", "*.txt", "tree/a.txt"},
        {"--replace", "beta", "B", "-r", "tree/a.txt"},
        {"--replace", "beta", "B", "--exclude", "*.htm", "tree/a.txt"},
        {"--replace", "beta", "B", "--gitignore", "tree/a.txt"},
        {"--list", "-d", "tree", "--exclude"},
        {"--report=yes", "--replace", "beta", "B", "tree/a.txt"},
        {"--replace", "beta", "B", "-d"},
        {"--replace", "beta", "B", "-d", "no-such-dir", "tree/a.txt"},
        {"--replace", "beta", "B", "-d", "tree/a.txt", "tree/a.txt"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string trace;
        for (const std::string& argument : arguments) {
            trace += "[" + argument + "] ";
        }
        SCOPED_TRACE(trace);
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("brevanto-cli: ", 0), 0u) << outcome.err;
        EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha beta\nbeta\n");
    }
}

TEST_F(CliTest, UsageMessagesSayWhatIsWrong) {
    EXPECT_NE(Run({"--replace", "", "x", "f"}).err.find("You must have a string to Replace"),
              std::string::npos);
    EXPECT_NE(Run({"--line-end", "", "f"}).err.find("You must have a string to add"),
              std::string::npos);
    EXPECT_NE(Run({"--zap"}).err.find("unknown option '--zap'"), std::string::npos);
    EXPECT_NE(Run({"--line-end"}).err.find("'--line-end' needs an operand"), std::string::npos);
    EXPECT_NE(Run({"--list", "-d", "nowhere"})
                  .err.find("cannot read directory 'nowhere': No such file or directory"),
              std::string::npos);
}

TEST_F(CliTest, HelpAndVersion) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: brevanto-cli [OPTION]... [COMMAND]... [--] [FILE]...\n", 0),
              0u);
    for (const char* option :
         {"--dir", "--types", "--subdirs", "--exclude", "--include-vcs", "--gitignore",
          "--follow-links", "--replace", "--line-start", "--line-end", "--file-start", "--file-end",
          "--list", "--report", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Run({"-h"}).out, help.out);
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "brevanto-cli 1.3\n");
}

TEST_F(CliTest, NoProgressWhenStderrIsNotATerminal) {
    for (int i = 0; i < 200; ++i) {
        WriteFile(root / ("tree/sub/f" + std::to_string(i) + ".txt"), "x\n");
    }
    const Outcome outcome = Run({"-d", "tree", "-r", "--line-end", ";"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "203 changes made in 203 files\n");
}

TEST_F(CliTest, CollectionOptionsChooseWhatIsListed) {
    WriteFile(root / "tree/.gitignore", "*.htm\n");
    fs::create_directories(root / "tree/.git");
    WriteFile(root / "tree/.git/config", "");
    WriteFile(root / "outside.txt", "");
    fs::create_symlink("../outside.txt", root / "tree/out.txt");
    struct Case {
        std::vector<std::string> options;
        std::vector<const char*> files;
    };
    const Case cases[] = {
        {{}, {"tree/.gitignore", "tree/a.txt", "tree/b.htm", "tree/sub/c.txt"}},
        {{"--include-vcs"},
         {"tree/.gitignore", "tree/a.txt", "tree/b.htm", "tree/.git/config", "tree/sub/c.txt"}},
        {{"--exclude", "SUB", "--exclude=*.htm,.git*"}, {"tree/a.txt"}},
        {{"--gitignore"}, {"tree/.gitignore", "tree/a.txt", "tree/sub/c.txt"}},
        {{"--follow-links"},
         {"tree/.gitignore", "tree/a.txt", "tree/b.htm", "tree/out.txt", "tree/sub/c.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"-d", "tree", "-r", "--list"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::string expected;
        for (const char* file : c.files) {
            expected += P(file) + "\n";
        }
        SCOPED_TRACE(expected);
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, expected);
    }
}

TEST_F(CliTest, AFolderThatCannotBeReachedIsNamedAndGivesExitOne) {
    const std::string level(200, 'd');
    brevanto::testing::MakeNestedFolders(root / "tree/sub/nested", level.c_str(), 40, "f.txt");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-d", "tree", "-r", "-t", "c.txt", "--list"},
          std::vector<std::string>{"-d", "tree", "-r", "-t", "c.txt", "--line-end", ";"}}) {
        SCOPED_TRACE(arguments.back());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(
            outcome.err.rfind(
                "brevanto-cli: cannot read directory '" + P("tree/sub/nested/") + level + "/", 0),
            0u)
            << outcome.err;
        const std::string reason = "': File name too long\n";
        ASSERT_GT(outcome.err.size(), reason.size());
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - reason.size()), reason);
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "gamma;\n");  // the run went on
    brevanto::testing::RemoveTree(root / "tree/sub/nested");
}

}  // namespace
