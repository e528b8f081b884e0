// SPDX-License-Identifier: MIT
// Runs the real brevanto-cli binary on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "common/Trees.h"

namespace {

using brevanto::testsupport::ReadFile;
using brevanto::testsupport::WriteFile;

namespace fs = std::filesystem;

// Result of one run of the binary. exitCode stays -1 when the child did not exit by itself, for
// example when a signal killed it, so a crash can't be mistaken for the program's own codes 0, 1
// and 2.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    // The expected counts below rest on this tree: three files, "beta" in two of them, and b.htm
    // as the one with CRLF line breaks, which shows whether added text takes over a file's own
    // line break.
    void SetUp() override {
        fs::create_directories(root / "tree/sub");
        WriteFile(root / "tree/a.txt", "alpha beta\nbeta\n");
        WriteFile(root / "tree/b.htm", "<b>beta</b>\r\n");
        WriteFile(root / "tree/sub/c.txt", "gamma\n");
    }

    // Where the program's standard output goes.
    enum class Stdout { Captured, FullDisk, ClosedPipe };

    // Runs the binary in `root` with stdout and stderr captured in files, and `input` as its
    // standard input; with `wrapper`, as the last argument of that program's command line.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& input = {},
                Stdout stdoutTo = Stdout::Captured, const std::vector<std::string>& wrapper = {}) {
        const fs::path inPath = root / ".in";
        const fs::path outPath = stdoutTo == Stdout::FullDisk ? "/dev/full" : root / ".out";
        const fs::path errPath = root / ".err";
        WriteFile(inPath, input);
        int pipeEnds[2] = {-1, -1};
        if (stdoutTo == Stdout::ClosedPipe) {
            EXPECT_EQ(pipe(pipeEnds), 0);
            close(pipeEnds[0]);
        }
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(root.c_str()) != 0) {
                _exit(127);
            }
            // Each test keeps its own journal of runs, and its own settings.
            setenv("XDG_STATE_HOME", (root / ".state").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
            const int in = open(inPath.c_str(), O_RDONLY);
            const int out = stdoutTo == Stdout::ClosedPipe
                                ? pipeEnds[1]
                                : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<std::string> copies = wrapper;
            copies.push_back(BREVANTO_CLI);
            copies.insert(copies.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& argument : copies) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(copies.front().c_str(), argv.data());
            _exit(127);
        }
        if (pipeEnds[1] >= 0) {
            close(pipeEnds[1]);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (stdoutTo == Stdout::Captured) {
            outcome.out = ReadFile(outPath);
            fs::remove(outPath);
        }
        outcome.err = ReadFile(errPath);
        fs::remove(inPath);
        fs::remove(errPath);
        return outcome;
    }

    // Absolute form of a name below `root`. The program prints collected files this way even when
    // -d was given a relative directory, whereas files named on the command line are printed as
    // they were typed.
    std::string P(const char* name) const { return (root / name).string(); }

    // Drops the final character, taken to be the line break, and returns what follows the last
    // line break before it: "a\nb\n" becomes "a\nb" and gives "b". Text of a single line gives
    // that line, and empty text gives an empty string because substr clamps the wrapped length.
    static std::string LastLine(const std::string& text) {
        const std::string body = text.substr(0, text.size() - 1);
        return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
    }

    // Must be declared before `root`, which is initialised from it: members are initialised in the
    // order of their declaration.
    brevanto::testsupport::TempDir m_tmp;
    fs::path root = m_tmp.path();
};

TEST_F(CliTest, ListsCollectedFilesThenNamedOnes) {
    // extra.txt is not created anywhere: a listing prints named files as given, without needing
    // them to exist, and still exits with 0.
    const Outcome outcome = Run({"-d", "tree", "-r", "-t", "*.txt; *.htm", "--list", "extra.txt"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, P("tree/a.txt") + "\n" + P("tree/b.htm") + "\n" + P("tree/sub/c.txt") +
                               "\nextra.txt\n");
    EXPECT_EQ(outcome.err, "");
    // Without -r the start directory only; without -t every file.
    EXPECT_EQ(Run({"--dir=tree", "--list"}).out, P("tree/a.txt") + "\n" + P("tree/b.htm") + "\n");
    // Short options can be joined, the last one taking the rest as its value: "-rdtree" is -r plus
    // -d tree, and "-t*.htm" is -t with its pattern attached.
    EXPECT_EQ(Run({"-rdtree", "-t*.htm", "--list"}).out, P("tree/b.htm") + "\n");
    // No -d: only the named files.
    EXPECT_EQ(Run({"--list", "tree/a.txt"}).out, "tree/a.txt\n");
}

TEST_F(CliTest, CommandsApplyInOrderWithReportAndSummary) {
    // A change is one command altering one file, however many places it touches. Here the replace
    // alters two files and the four adding commands alter three files each: 2 + 4 * 3 = 14.
    const Outcome outcome =
        Run({"--report", "-d", "tree", "-r", "--replace", "beta", "BETA", "--line-start", "> ",
             "--line-end", " <", "--file-start", "top", "--file-end", "end"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The text added at the end is the new last line, ending with the file's line break.
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "top\n> alpha BETA <\n> BETA <\nend\n");
    EXPECT_EQ(ReadFile(root / "tree/b.htm"), "top\r\n> <b>BETA</b> <\r\nend\r\n");
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "top\n> gamma <\nend\n");
    EXPECT_EQ(outcome.out, "Updated\t" + P("tree/a.txt") + "\nUpdated\t" + P("tree/b.htm") +
                               "\nUpdated\t" + P("tree/sub/c.txt") +
                               "\n14 changes made in 3 files\n");
}

TEST_F(CliTest, SummaryCountsChangesNotFiles) {
    struct Case {
        std::vector<std::string> arguments;
        std::string summary;
    };
    // The first number counts pairs of command and altered file, the second the files processed.
    // "alpha" is found in one of three files, giving 1 and 3. Replacing a by b and then b by c in
    // one file gives 2, although several letters change. Replacing "beta" by itself leaves the
    // content equal and counts as 0.
    const Case cases[] = {
        {{"--replace", "gamma", "G", "tree/sub/c.txt"}, "1 change made in 1 file"},
        {{"--replace", "alpha", "A", "-d", "tree", "-r"}, "1 change made in 3 files"},
        {{"--replace", "zzz", "", "tree/a.txt"}, "0 changes made in 1 file"},
        {{"--replace", "a", "b", "--replace", "b", "c", "tree/a.txt"}, "2 changes made in 1 file"},
        {{"--replace", "beta", "beta", "tree/a.txt"}, "0 changes made in 1 file"},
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
    // The two words after --replace are taken as operands whatever they look like, so "--x" is
    // searched for and not read as an unknown option. The empty replacement leaves the two spaces
    // around it.
    EXPECT_EQ(Run({"--replace", "--x", "", "dash.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFile(root / "dash.txt"), "a  b\n");
    // "-" is the operand of --line-start here; "--" then ends the options, and what follows is a
    // file name.
    EXPECT_EQ(Run({"--line-start", "-", "--", "dash.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFile(root / "dash.txt"), "-a  b\n");
}

TEST_F(CliTest, MatchingOptionsModifyTheNextReplaceOnly) {
    WriteFile(root / "opts.txt", "Alpha alpha\r\nBeta beta betas \xC3\x84pfel\r\n");
    // Step by step: -i turns "Alpha alpha" into "A A"; -w turns "beta" into "B" but spares "Beta"
    // and "betas"; the regex wraps the last word of each line, before its CRLF; -Eiw turns "Beta"
    // into "X"; the last one matches the capital umlaut by its small form, keeps "pfel" as $1 and
    // writes $$ as one dollar sign. An option that leaked into a later command would change one of
    // these results.
    const Outcome outcome = Run(
        {"-i",    "--replace", "alpha",         "A",       "-w",      "--replace", "beta",
         "B",     "-E",        "--replace",     "(\\w+)$", "<$1>",    "-Eiw",      "--replace",
         "BETA",  "X",         "--ignore-case", "--word",  "--regex", "--replace", "\xC3\xA4(pfel)",
         "a$1$$", "opts.txt"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadFile(root / "opts.txt"), "A <A>\r\nX B betas <apfel$>\r\n");
}

TEST_F(CliTest, ARunawayPatternLeavesItsFileAndTheRunGoesOn) {
    // Nested repeats over a long row of "a" that is not followed by a line end: the matcher can
    // split the row in a vast number of ways before giving up, and stops at its match limit
    // instead.
    WriteFile(root / "runaway.txt", std::string(30000, 'a') + "b\n");
    WriteFile(root / "fine.txt", "aaa\n");
    const Outcome outcome =
        Run({"--report", "-E", "--replace", "(a+)+$", "x", "runaway.txt", "fine.txt"});
    // One file failed, so the run as a whole exits with 1, although fine.txt was still edited.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "Unchanged\trunaway.txt\nUpdated\tfine.txt\n1 change made in 2 files\n");
    EXPECT_NE(outcome.err.find("runaway.txt"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("match limit exceeded"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "runaway.txt"), std::string(30000, 'a') + "b\n");
    EXPECT_EQ(ReadFile(root / "fine.txt"), "x\n");
}

TEST_F(CliTest, FailuresGiveExitOneAndTheRunGoesOn) {
    WriteFile(root / "locked.txt", "beta\n");
    // Without write permission the file can be read and its "beta" found, but it must come out
    // unaltered and be reported as read only.
    fs::permissions(root / "locked.txt", fs::perms::owner_read);
    const Outcome outcome = Run({"--report", "--replace", "beta", "B", "--line-end", ";",
                                 "missing.txt", "locked.txt", "tree/a.txt"});
    // The 2 changes expected below are the replace and the line end in tree/a.txt; the two files
    // that fail are still counted among the 3.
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

    // Without --report and without an access error, each such file is still named, once.
    const Outcome quiet =
        Run({"--replace", "beta", "B", "missing.txt", "locked.txt", "missing.txt"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, "0 changes made in 3 files\n");
    // "Once" is per mention: missing.txt is named twice in the arguments and gives two messages,
    // in the order of the arguments.
    EXPECT_EQ(quiet.err,
              "brevanto-cli: Not found: missing.txt\nbrevanto-cli: Read only: locked.txt\n"
              "brevanto-cli: Not found: missing.txt\n");
}

TEST_F(CliTest, SeveralJobsPrintWhatOneJobPrints) {
    // Enough files for the workers to take turns, some failing, one named twice.
    fs::create_directories(root / "many/dir");
    // A third of the files, 40 of 120, contain "beta", so the jobs have unequal work and their
    // results are likely to be ready out of order.
    for (int i = 0; i < 120; ++i) {
        std::string name = "many/f";
        // append alters `name` in place and returns it, so the path is "many/f0", "many/f1" and so
        // on.
        WriteFile(root / name.append(std::to_string(i)), i % 3 == 0 ? "beta\n" : "alpha\n");
    }
    // The arguments after the job count are shared by both runs, so the number of jobs is the one
    // thing that differs. "many/f3" is also collected through -d, and "many/dir" is a folder given
    // as a file.
    const std::vector<std::string> tail = {"--report",    "--replace", "beta",   "B",
                                           "--line-end",  ";",         "-d",     "many",
                                           "missing.txt", "many/dir",  "many/f3"};
    std::vector<std::string> one = {"--jobs", "1"};
    one.insert(one.end(), tail.begin(), tail.end());
    const Outcome sequential = Run(one);
    // Journal and file contents are both put back before the second run; otherwise it would find
    // files already edited and print other counts.
    fs::remove_all(root / ".state");
    for (int i = 0; i < 120; ++i) {
        std::string name = "many/f";
        WriteFile(root / name.append(std::to_string(i)), i % 3 == 0 ? "beta\n" : "alpha\n");
    }
    std::vector<std::string> three = {"-j3"};
    three.insert(three.end(), tail.begin(), tail.end());
    const Outcome parallel = Run(three);

    EXPECT_EQ(parallel.exitCode, 1);
    // Output and messages are compared whole, so a result printed in order of completion rather
    // than in order of the files would fail here.
    EXPECT_EQ(parallel.exitCode, sequential.exitCode);
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
    // 40 files changed by the replace plus 120 by the line end make 160. The files are the 120
    // collected, missing.txt, many/dir and the second mention of f3, 123 together.
    EXPECT_EQ(LastLine(parallel.out), "160 changes made in 123 files");
    // A single ";" shows that naming the file twice did not edit it twice.
    EXPECT_EQ(ReadFile(root / "many/f3"), "B;\n");
}

TEST_F(CliTest, AccessErrorAloneGivesExitOne) {
    // A folder with the name of a text file: it exists, so it is not "Not found", but it can't be
    // edited as a file.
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
        {"--file-end", "x"},
        {"--list"},
        {"--replace", "beta", "B", "--files-from", "no-such-list"},
        {"--replace", "beta", "B", "-t", "*.txt", "tree/a.txt"},
        {"--replace", "beta", "B", "-r", "tree/a.txt"},
        {"--replace", "beta", "B", "--exclude", "*.htm", "tree/a.txt"},
        {"--replace", "beta", "B", "--gitignore", "tree/a.txt"},
        {"--list", "-d", "tree", "--exclude"},
        {"--report=yes", "--replace", "beta", "B", "tree/a.txt"},
        {"--replace", "beta", "B", "-d"},
        {"--replace", "beta", "B", "-d", "no-such-dir", "tree/a.txt"},
        {"--replace", "beta", "B", "-d", "", "tree/a.txt"},
        {"--replace", "beta", "B", "--dir=", "tree/a.txt"},
        {"--replace", "beta", "B", "-d", "tree/a.txt", "tree/a.txt"},
        {"--replace", "beta", "B", "-i", "tree/a.txt"},
        {"-E", "--line-end", ";", "--replace", "beta", "B", "tree/a.txt"},
        {"--regex=yes", "--replace", "beta", "B", "tree/a.txt"},
        {"-E", "--replace", "be(ta", "B", "tree/a.txt"},
        {"-E", "--replace", "(beta)", "$2", "tree/a.txt"},
        {"-Ew", "--replace", "beta", "${name}", "tree/a.txt"},
        {"--jobs", "many", "--replace", "beta", "B", "tree/a.txt"},
        {"-j", "-1", "--replace", "beta", "B", "tree/a.txt"},
        {"--jobs=2000", "--replace", "beta", "B", "tree/a.txt"},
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
    EXPECT_NE(Run({"--replace", "a", "b", "-w", "f"})
                  .err.find("option '-w' is not followed by a --replace"),
              std::string::npos);
    EXPECT_NE(Run({"--word", "--file-end", "x", "f"})
                  .err.find("option '--word' is not followed by a --replace"),
              std::string::npos);
    // Offsets count from 0 within the operand. "be(ta" has 5 characters, so offset 5 is its end,
    // where the closing parenthesis was still awaited.
    EXPECT_NE(Run({"-E", "--replace", "be(ta", "B", "f"})
                  .err.find("--replace: in the pattern, at offset 5: missing closing parenthesis"),
              std::string::npos);
    // Offset 1 is the "$" in "[$2]"; the pattern has one group, so $2 refers to nothing.
    EXPECT_NE(Run({"-E", "--replace", "(beta)", "[$2]", "f"})
                  .err.find("--replace: in the replacement, at offset 1: unknown substring"),
              std::string::npos);
    EXPECT_NE(Run({"--list", "-d", "nowhere"})
                  .err.find("cannot read directory 'nowhere': No such file or directory"),
              std::string::npos);
    EXPECT_NE(Run({"--list"}).err.find("no files given (--dir, --files-from or FILE)"),
              std::string::npos);
    EXPECT_NE(Run({"--list", "--files-from", "none"})
                  .err.find("cannot read the file list 'none': No such file or directory"),
              std::string::npos);
}

TEST_F(CliTest, HelpAndVersion) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: brevanto-cli [OPTION]... [COMMAND]... [--] [FILE]...\n", 0),
              0u);
    // Checks that the help text mentions these options at all, not how it describes them.
    for (const char* option :
         {"--dir",         "--types",        "--subdirs",    "--exclude",  "--include-vcs",
          "--gitignore",   "--follow-links", "--files-from", "--replace",  "--regex",
          "--ignore-case", "--word",         "--line-start", "--line-end", "--file-start",
          "--file-end",    "--binary",       "--list",       "--report",   "--null",
          "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Run({"-h"}).out, help.out);
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "brevanto-cli 1.3\n");
}

TEST_F(CliTest, NoProgressWhenStderrIsNotATerminal) {
    // 200 files on top of the three of the fixture give the run enough work to have progress worth
    // showing. Standard error is a file here, so it must stay empty.
    for (int i = 0; i < 200; ++i) {
        WriteFile(root / ("tree/sub/f" + std::to_string(i) + ".txt"), "x\n");
    }
    const Outcome outcome = Run({"-d", "tree", "-r", "--line-end", ";"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "203 changes made in 203 files\n");
}

TEST_F(CliTest, BinaryFilesAreLeftAloneUnlessAsked) {
    // The length is given because the data contains NUL bytes; built from the literal alone, the
    // string would end at the first of them.
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    WriteFile(root / "tree/image.png", png);
    const Outcome outcome = Run({"-d", "tree", "-r", "--report", "--line-start", "# "});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFile(root / "tree/image.png"), png);
    EXPECT_NE(outcome.out.find("Binary\t" + P("tree/image.png") + "\n"), std::string::npos)
        << outcome.out;
    // The picture is counted among the files but not among the changes, and leaving it alone is no
    // error: the exit code stays 0.
    EXPECT_EQ(LastLine(outcome.out), "3 changes made in 4 files");

    EXPECT_EQ(Run({"--binary", "--line-start", "# ", "tree/image.png"}).out,
              "1 change made in 1 file\n");
    // Two added characters and the first six bytes of the picture make the 8 compared: with
    // --binary the text goes in front of the raw bytes.
    EXPECT_EQ(ReadFile(root / "tree/image.png").substr(0, 8), "# \x89PNG\r\n");
}

TEST_F(CliTest, NamesCannotForgeRecords) {
    const std::string hostile = "x.txt\nNot found\tsecret.txt";
    WriteFile(root / hostile, "beta\n");
    WriteFile(root / "back\\slash\x1B[31m", "beta\n");

    const Outcome report =
        Run({"--report", "--replace", "beta", "B", hostile, "back\\slash\x1B[31m"});
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.out,
              "Updated\tx.txt\\nNot found\\tsecret.txt\nUpdated\tback\\\\slash\\x1B[31m\n"
              "2 changes made in 2 files\n");
    EXPECT_EQ(Run({"--list", hostile}).out, "x.txt\\nNot found\\tsecret.txt\n");
    // The C1 controls too (U+009B starts a terminal's control sequence, as ESC [ does), and a
    // byte of that range outside UTF-8; other characters and bytes are printed as they are.
    EXPECT_EQ(Run({"--replace", "a", "b",
                   "c1\xC2\x9B"
                   "31m \x9B \xC5\x9B \xE9"})
                  .err,
              "brevanto-cli: Not found: c1\\xC2\\x9B31m \\x9B \xC5\x9B \xE9\n");
    EXPECT_EQ(Run({"--replace", "a", "b", "gone\n"}).err, "brevanto-cli: Not found: gone\\n\n");

    // With --null, records end with NUL and names are raw.
    const Outcome raw = Run({"-0", "--report", "--replace", "B", "b", hostile});
    EXPECT_EQ(raw.out, "Updated\t" + hostile + std::string(1, '\0') + "1 change made in 1 file" +
                           std::string(1, '\0'));

    // Undo's lines, and the messages that name a folder or a list, escape names too.
    const std::string escaped = P("x.txt") + "\\nNot found\\tsecret.txt";
    EXPECT_EQ(Run({"--undo"}).out, "Restored\t" + escaped + "\n1 file restored\n");
    WriteFile(root / hostile, "edited\n");
    EXPECT_EQ(Run({"--undo"}).err,
              "brevanto-cli: " + escaped + " changed since the run; left as it is\n");
    EXPECT_EQ(Run({"-d", "no\nsuch", "--list"}).err,
              "brevanto-cli: cannot read directory 'no\\nsuch': No such file or directory\n");
    EXPECT_EQ(Run({"--files-from", "no\nlist", "--list"}).err,
              "brevanto-cli: cannot read the file list 'no\\nlist': No such file or directory\n");
}

TEST_F(CliTest, FilesFromAListOrStandardInput) {
    // As `find -print0` writes them, on standard input.
    const std::string found = P("tree/a.txt") + '\0' + "tree/sub/c.txt" + '\0';
    const Outcome nulls = Run({"--null", "--files-from", "-", "--replace", "a", "A"}, found);
    EXPECT_EQ(nulls.exitCode, 0) << nulls.err;
    EXPECT_EQ(nulls.out, std::string("2 changes made in 2 files") + '\0');
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "gAmmA\n");
    // The same list without --null is refused: read as lines, it would name other files.
    const std::string before = ReadFile(root / "tree/a.txt");
    const Outcome lines = Run({"--files-from", "-", "--replace", "A", "a"}, found);
    EXPECT_EQ(lines.exitCode, 2);
    EXPECT_EQ(lines.err,
              "brevanto-cli: the file list '-' holds a NUL byte: give --null for a "
              "NUL-separated list\n");
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), before);

    // One path per line from a file, after the collected files and before the named ones.
    WriteFile(root / "list", "tree/sub/c.txt\n\ntree/b.htm\n");
    EXPECT_EQ(Run({"--list", "-d", "tree", "-t", "*.txt", "--files-from", "list", "extra"}).out,
              P("tree/a.txt") + "\ntree/sub/c.txt\ntree/b.htm\nextra\n");
    // An empty list is a run over no files, not a usage error.
    EXPECT_EQ(Run({"--files-from", "-", "--replace", "a", "b"}).out, "0 changes made in 0 files\n");
}

TEST_F(CliTest, AFailedWriteOnStandardOutputIsAnError) {
    for (const Stdout target : {Stdout::FullDisk, Stdout::ClosedPipe}) {
        SCOPED_TRACE(static_cast<int>(target));
        // Replacing "beta" by itself leaves the file unaltered, so the one thing that can fail in
        // this run is printing the summary.
        const Outcome outcome = Run({"--replace", "beta", "beta", "tree/a.txt"}, {}, target);
        // Exit code 1 on the closed pipe also shows that the program survives the write: death by
        // SIGPIPE would give -1.
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err,
                  std::string("brevanto-cli: write error on standard output: ") +
                      (target == Stdout::FullDisk ? "No space left on device\n" : "Broken pipe\n"));
        // Output that is not about a run, such as the help text, is checked for write errors too.
        EXPECT_EQ(Run({"--help"}, {}, target).exitCode, 1);
    }
}

TEST_F(CliTest, CollectionOptionsChooseWhatIsListed) {
    WriteFile(root / "tree/.gitignore", "*.htm\n");
    fs::create_directories(root / "tree/.git");
    WriteFile(root / "tree/.git/config", "");
    WriteFile(root / "outside.txt", "");
    // The target is relative to the folder of the link, so "../outside.txt" leads from tree/ to
    // the file in `root`.
    fs::create_symlink("../outside.txt", root / "tree/out.txt");
    struct Case {
        std::vector<std::string> options;
        std::vector<const char*> files;
    };
    // In a folder the files come before the subfolders, which is why .git/config stands after
    // b.htm. "SUB" shuts out the folder "sub", so exclusion ignores case; repeated options add up,
    // commas separate patterns, and ".git*" also catches .gitignore. The link appears only with
    // --follow-links.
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

// The start folder is the one the walk reads: ".." taken away as text, not after a link.
TEST_F(CliTest, StartFolderWithDotDotAfterALinkIsTheOneWalked) {
    fs::create_directories(root / "real/sub");
    fs::create_directories(root / "work");
    WriteFile(root / "real/sub/r.txt", "real\n");
    fs::create_directory_symlink("../real/sub", root / "work/L");
    const Outcome outcome = Run({"-d", "work/L/../sub", "--replace", "real", "REAL"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err,
              "brevanto-cli: cannot read directory 'work/L/../sub': No such file or directory\n");
    EXPECT_EQ(ReadFile(root / "real/sub/r.txt"), "real\n");
}

TEST_F(CliTest, AFolderThatCannotBeReachedIsNamedAndGivesExitOne) {
    // 40 nested names of 200 characters, each with a separator, make a path of about 8000
    // characters, well over the 4096 that Linux accepts in one call.
    const std::string level(200, 'd');
    brevanto::testsupport::MakeNestedFolders(root / "tree/sub/nested", level.c_str(), 40, "f.txt");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-d", "tree", "-r", "-t", "c.txt", "--list"},
          std::vector<std::string>{"-d", "tree", "-r", "-t", "c.txt", "--line-end", ";"}}) {
        SCOPED_TRACE(arguments.back());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        // The message must start with this folder. The exact depth at which the path gets too long
        // depends on the length of `root`, so only the beginning and the end of the message are
        // compared.
        EXPECT_EQ(
            outcome.err.rfind(
                "brevanto-cli: cannot read directory '" + P("tree/sub/nested/") + level + "/", 0),
            0u)
            << outcome.err;
        const std::string reason = "': File name too long\n";
        // Guards the subtraction in the next check, which would wrap around on a shorter message
        // and make substr throw.
        ASSERT_GT(outcome.err.size(), reason.size());
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - reason.size()), reason);
        // One line break means one message: the folder is reported once and not again for what
        // lies below it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "gamma;\n");  // the run went on
    brevanto::testsupport::RemoveTree(root / "tree/sub/nested");
}

// The tree as it is, file by file, below `dir`.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keys are relative to `dir`, so that snapshots of two different folders can be compared, and
    // the map sorts them, so the order of the walk does not matter. Folders without files leave no
    // trace.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

TEST_F(CliTest, ADirectoryRunPrintsWhatTheSameListGivenWholePrints) {
    // A few hundred files across folders, and a folder the walk cannot read part-way through.
    const std::string level(200, 'd');
    // Builds the same tree from nothing for each run and clears the journal, so no run sees the
    // edits or records of the one before.
    const auto makeTree = [this, &level] {
        fs::remove_all(root / "big");
        fs::remove_all(root / ".state");
        for (int i = 0; i < 360; ++i) {
            std::string name = "big/d";
            // Spreads the files over nine folders, the even ones one level deeper: 10 gives
            // big/d1/e/f10, which holds "beta" as 10 is divisible by 5, and 11 gives big/d2/f11
            // with "alpha".
            name.append(std::to_string(i % 9)).append(i % 2 == 0 ? "/e/f" : "/f");
            // At this point `name` still lacks its number, but its parent folder is already the
            // right one.
            fs::create_directories((root / name).parent_path());
            WriteFile(root / name.append(std::to_string(i)), i % 5 == 0 ? "beta\n" : "alpha\n");
        }
        brevanto::testsupport::MakeNestedFolders(root / "big/d4/e/nested", level.c_str(), 40,
                                                 "f.txt");
    };
    makeTree();
    // Exit code 1 is expected: the deep folder can't be read, yet the files that can be reached
    // are listed.
    const Outcome listed = Run({"-d", "big", "-r", "--list"});
    ASSERT_EQ(listed.exitCode, 1);
    // A listing has one path per line, the form that --files-from reads, so it can be handed back
    // unaltered as the reference run's input.
    WriteFile(root / "list", listed.out);
    const std::vector<std::string> commands = {"--report", "--replace",  "beta",
                                               "B",        "--line-end", ";"};
    std::vector<std::string> wholeArguments = {"--files-from", "list"};
    wholeArguments.insert(wholeArguments.end(), commands.begin(), commands.end());
    wholeArguments.push_back("missing.txt");
    const Outcome whole = Run(wholeArguments);
    // The deep chain goes before the snapshot is taken, here and in the loop below, so that both
    // snapshots cover the same files.
    brevanto::testsupport::RemoveTree(root / "big/d4/e/nested");
    const auto wholeTree = Snapshot(root / "big");
    const auto listedCount = std::count(listed.out.begin(), listed.out.end(), '\n');
    // Asserted, as everything after it compares against this run; a reference that had missed
    // files would make the comparison worthless.
    ASSERT_GT(listedCount, 360);  // and the files of the folders above the one not reached
    // 360 / 5 = 72 files contain "beta", and the line end alters all 360: 72 + 360 = 432. The
    // files in the deep chain count as files but add no change, and the extra one is missing.txt.
    ASSERT_EQ(LastLine(whole.out),
              "432 changes made in " + std::to_string(listedCount + 1) + " files");

    // With one job and with two, since neither the order of output nor the edits may depend on how
    // the walk and the workers overlap.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        makeTree();
        std::vector<std::string> arguments = {"-j", jobs, "-d", "big", "-r"};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        arguments.push_back("missing.txt");
        const Outcome fed = Run(arguments);
        brevanto::testsupport::RemoveTree(root / "big/d4/e/nested");

        EXPECT_EQ(fed.exitCode, 1);
        EXPECT_EQ(fed.out, whole.out);
        EXPECT_EQ(Snapshot(root / "big"), wholeTree);
        // The folder that could not be read is named among the run's messages.
        const std::string folderError =
            "brevanto-cli: cannot read directory '" + P("big/d4/e/nested/") + level + "/";
        // The message about the folder may fall anywhere among the others, so it is searched for
        // and not expected at a fixed place.
        const std::size_t at = fed.err.find(folderError);
        ASSERT_NE(at, std::string::npos) << fed.err;
        std::string rest = fed.err;
        // Cuts out that whole line with its line break: for a message starting at 10 whose line
        // break is at 50, 50 + 1 - 10 = 41 characters go. What is left must equal the messages of
        // the reference run, which had no folder to walk.
        rest.erase(at, rest.find('\n', at) + 1 - at);
        EXPECT_EQ(rest, whole.err);
        EXPECT_EQ(std::count(fed.err.begin(), fed.err.end(), '\n'), 2);
    }
}

TEST_F(CliTest, DryRunDiffGivesWhatTheRunGivesAndChangesNothing) {
    WriteFile(root / "tree/sub/no newline.txt", "beta");
    WriteFile(root / "tree/sub/empty.txt", "");
    fs::copy(root / "tree", root / "copy", fs::copy_options::recursive);
    const std::map<std::string, std::string> before = Snapshot(root / "tree");
    const std::vector<std::string> commands = {"--replace",  "beta", "BETA",
                                               "--line-end", " ;",   "--report"};
    const auto named = [](const std::string& dir) {
        return std::vector<std::string>{dir + "/a.txt",         dir + "/b.htm",
                                        dir + "/sub/c.txt",     dir + "/sub/no newline.txt",
                                        dir + "/sub/empty.txt", "missing.txt"};
    };
    std::vector<std::string> dryRun = named("tree");
    dryRun.push_back("--dry-run");
    dryRun.insert(dryRun.end(), commands.begin(), commands.end());
    const Outcome preview = Run(dryRun);
    EXPECT_EQ(Snapshot(root / "tree"), before);
    EXPECT_FALSE(fs::exists(root / ".state/brevanto/runs"));

    std::vector<std::string> real = named("copy");
    real.insert(real.end(), commands.begin(), commands.end());
    const Outcome run = Run(real);
    EXPECT_EQ(preview.exitCode, run.exitCode);
    EXPECT_EQ(preview.exitCode, 1);  // missing.txt
    EXPECT_EQ(LastLine(preview.out), "7 changes would be made in 6 files");
    EXPECT_EQ(LastLine(run.out), "7 changes made in 6 files");
    EXPECT_NE(preview.out.find("--- tree/a.txt\n+++ tree/a.txt\n"), std::string::npos);
    EXPECT_NE(preview.out.find("\nUpdated\ttree/a.txt\n"), std::string::npos);
    // The empty file changes nothing and prints nothing.
    EXPECT_EQ(preview.out.find("--- tree/sub/empty.txt"), std::string::npos);

    // The diffs, applied by patch to the tree, give what the real run gave.
    WriteFile(root / "changes.diff", preview.out.substr(0, preview.out.find("Updated\t")));
    ASSERT_EQ(
        std::system(("cd '" + root.string() + "' && patch -p0 --quiet < changes.diff").c_str()), 0);
    EXPECT_EQ(Snapshot(root / "tree"), Snapshot(root / "copy"));

    // What -d collects is listed by absolute path, which patch -p1 -d / applies.
    fs::create_directory(root / "walked");
    WriteFile(root / "walked/a.txt", "beta\n");
    const Outcome walked = Run({"-d", "walked", "--dry-run", "--replace", "beta", "BETA"});
    ASSERT_EQ(walked.exitCode, 0) << walked.err;
    EXPECT_NE(walked.out.find("--- " + (root / "walked/a.txt").string() + "\n"), std::string::npos);
    WriteFile(root / "walked.diff", walked.out.substr(0, walked.out.find("1 change would")));
    ASSERT_EQ(
        std::system(("cd '" + root.string() + "' && patch -p1 -d / --quiet < walked.diff").c_str()),
        0);
    EXPECT_EQ(ReadFile(root / "walked/a.txt"), "BETA\n");
}

// A file above the size edited in pieces (64 MiB): the dry run's diff, applied by patch to a
// copy, gives what the real run gives; the run is undone.
TEST_F(CliTest, FileEditedInPiecesIsPreviewedEditedAndUndone) {
    // Lines of 64 characters with a line break at the end of each. The size is 100 over 64 MiB, so
    // the last line has 36 characters and no line break.
    std::string old((64 << 20) + 100, 'x');
    for (std::size_t i = 63; i < old.size(); i += 64) {
        old[i] = '\n';
    }
    old.replace(0, 4, "beta");               // the first line
    old.replace(old.size() / 2, 4, "beta");  // a line in the middle
    old.replace((4 << 20) - 2, 4, "beta");   // across the first two pieces, over a line break
    old.replace(old.size() - 4, 4, "beta");  // the last line, which has no line break
    WriteFile(root / "tree/big.txt", old);
    // The second replace works on the result of the first: "betax" becomes "BETAx" and then
    // "BETA\nx". It applies at three of the four places; at the end of the file no "x" follows.
    const std::vector<std::string> commands = {"--replace", "beta", "BETA",
                                               "--replace", "TAx",  "TA\nx"};
    std::vector<std::string> arguments = commands;
    arguments.insert(arguments.begin(), "--dry-run");
    arguments.push_back("tree/big.txt");
    const Outcome preview = Run(arguments);
    EXPECT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(preview.out.rfind("--- tree/big.txt\n+++ tree/big.txt\n@@ -1,", 0), 0u);
    // Two commands altered one file, so there are 2 changes, however many places they hit.
    EXPECT_EQ(LastLine(preview.out), "2 changes would be made in 1 file");
    // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print both contents of 64 MiB on
    // failure.
    EXPECT_TRUE(ReadFile(root / "tree/big.txt") == old);

    fs::create_directories(root / "copy/tree");
    // Copied after the preview and before the real run, while the file still has its old content,
    // which the diff needs.
    fs::copy_file(root / "tree/big.txt", root / "copy/tree/big.txt");
    // The summary is cut off at its last occurrence, leaving nothing but the diff for patch.
    WriteFile(root / "copy/changes.diff", preview.out.substr(0, preview.out.rfind("2 changes")));
    ASSERT_EQ(
        std::system(
            ("cd '" + (root / "copy").string() + "' && patch -p0 --quiet < changes.diff").c_str()),
        0);

    // Takes out "--dry-run", the first argument, so the real run gets exactly the commands that
    // were previewed.
    arguments.erase(arguments.begin());
    const Outcome run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(ReadFile(root / "tree/big.txt") == ReadFile(root / "copy/tree/big.txt"));
    EXPECT_EQ(Run({"--undo"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(root / "tree/big.txt") == old);
}

TEST_F(CliTest, UndoRestoresTheLastRunThenTheOneBefore) {
    // a.txt is altered by both runs, c.txt by the second alone and b.htm by the first alone.
    // Undoing them in the wrong order would show in a.txt.
    ASSERT_EQ(Run({"--replace", "beta", "BETA", "tree/a.txt", "tree/b.htm"}).exitCode, 0);
    ASSERT_EQ(Run({"--line-start", "# ", "tree/a.txt", "tree/sub/c.txt"}).exitCode, 0);

    Outcome history = Run({"--history"});
    EXPECT_EQ(history.exitCode, 0);
    // Asserted to be one line per run; the positions checked at the end of this test build on
    // that.
    ASSERT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2);
    // The commands are shown in a form that could be typed again: "# " needs quotes, "beta" does
    // not.
    EXPECT_NE(history.out.find("\t--line-start '# '\t2 files\n"), std::string::npos);
    EXPECT_NE(history.out.find("\t--replace beta BETA\t2 files\n"), std::string::npos);

    // Changed since the run: left as it is, named, exit 1.
    WriteFile(root / "tree/sub/c.txt", "# gamma, edited\n");
    Outcome undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_EQ(undo.out, "Restored\t" + P("tree/a.txt") + "\n1 file restored\n");
    EXPECT_EQ(undo.err,
              "brevanto-cli: " + P("tree/sub/c.txt") + " changed since the run; left as it is\n");
    // Back to what the first run left, not to the original text. That is the content the next undo
    // expects to find.
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha BETA\nBETA\n");
    EXPECT_EQ(ReadFile(root / "tree/sub/c.txt"), "# gamma, edited\n");

    // The file left behind by the first undo does not hold this one up: the run counts as undone,
    // and --undo moves on to the one before it.
    undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 0);
    EXPECT_EQ(undo.out, "Restored\t" + P("tree/a.txt") + "\nRestored\t" + P("tree/b.htm") +
                            "\n2 files restored\n");
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha beta\nbeta\n");
    EXPECT_EQ(ReadFile(root / "tree/b.htm"), "<b>beta</b>\r\n");

    // Both runs are used up. An undo is not a run itself, so it can't be undone in turn and the
    // history still has two lines.
    undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_EQ(undo.err, "brevanto-cli: nothing to undo\n");
    history = Run({"--history"});
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2);
    // "\tundone\n" has 8 characters, so its tab stands 7 before the first line break when the
    // first line ends with it. The next check does the same for the last line, 8 before the end of
    // the text.
    EXPECT_EQ(history.out.find("\tundone\n"), history.out.find('\n') - 7);
    EXPECT_EQ(history.out.rfind("\tundone\n"), history.out.size() - 8);

    // Undo and history take no files; a name or a list given with them is a usage error.
    EXPECT_EQ(Run({"--undo", "tree/a.txt"}).exitCode, 2);
    EXPECT_EQ(Run({"--history", "--files-from", "-"}).exitCode, 2);
}

// A file named on the command line or in a --files-from list is opened as named, also where its
// path lies under the start directory and goes through a link that leads out of it.
TEST_F(CliTest, NamedFilesUnderTheStartDirectoryAreOpenedAsNamed) {
    fs::create_directories(root / "out");
    WriteFile(root / "out/o.txt", "beta\n");
    WriteFile(root / "out/p.txt", "beta\n");
    fs::create_directory_symlink(root / "out", root / "tree/dl");
    const Outcome outcome = Run({"-d", "tree", "-t", "none", "--replace", "beta", "BETA",
                                 "--files-from", "-", P("tree/dl/o.txt")},
                                P("tree/dl/p.txt") + "\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadFile(root / "out/o.txt"), "BETA\n");
    EXPECT_EQ(ReadFile(root / "out/p.txt"), "BETA\n");
}

// The window's limits of the records kept hold for runs made here too: its settings file's top
// group, a value that is no number left at the default.
// strace, to see and fail the program's system calls; empty where it cannot trace here.
std::string Strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(path, X_OK) == 0 &&
            std::system((std::string(path) + " -f -o /dev/null true 2>/dev/null").c_str()) == 0) {
            return path;
        }
    }
    return {};
}

// With --sync, every entry a run or an undo writes to its record is on the disk before it ends:
// after a power loss the record must not look interrupted, or the next start would put its files
// back over what was written to them since.
TEST_F(CliTest, SyncRunAndUndoEndWithTheirRecordOnTheDisk) {
    const std::string strace = Strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const auto traced = [&](std::vector<std::string> arguments) {
        const fs::path trace = root / ".trace";
        const Outcome outcome =
            Run(arguments, {}, Stdout::Captured,
                {strace, "-f", "-y", "-o", trace.string(), "-e",
                 "trace=write,pwrite64,pwritev,fdatasync,fsync,ftruncate,rename,"
                 "renameat,renameat2"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // The last call on the record must be its flush; a new record is named only once its
        // first entry is on the disk.
        std::istringstream lines(ReadFile(trace));
        std::string last;
        bool flushed = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(".run>") != std::string::npos) {
                last = line;
            }
            flushed = flushed || line.find("fdatasync(") != std::string::npos;
            if (line.find("rename") != std::string::npos &&
                line.find(".run\"") != std::string::npos) {
                EXPECT_TRUE(flushed) << line;
            }
        }
        EXPECT_NE(last.find("fdatasync("), std::string::npos) << last;
    };
    traced({"--sync", "--jobs", "1", "--replace", "beta", "BETA", "tree/a.txt", "tree/b.htm"});
    traced({"--sync", "--undo"});
}

// A flush that fails under --sync is never taken for success: the file is left as it was (or as
// the run left it, for an undo) and named, and a put-back that cannot reach the disk either is
// left to the next start's recovery.
TEST_F(CliTest, SyncFlushThatFailsIsNeverTakenForSuccess) {
    const std::string strace = Strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const auto failing = [&](const std::string& calls, const std::string& when) {
        return std::vector<std::string>{
            strace, "-f", "-o", "/dev/null", "-e", "inject=" + calls + ":error=EIO:when=" + when};
    };
    const std::string original = ReadFile(root / "tree/a.txt");
    const std::string edited = "alpha BETA\nBETA\n";
    const std::vector<std::string> run = {"--sync", "--jobs", "1",         "--replace",
                                          "beta",   "BETA",   "tree/a.txt"};

    // The journal's folders are made on the disk before a record is written in them.
    Outcome outcome = Run(run, {}, Stdout::Captured, failing("fsync", "1"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Cannot record the run in"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), original);
    // So is the record's own name; here the folders are there already.
    fs::create_directories(root / ".state/brevanto/runs");
    outcome = Run(run, {}, Stdout::Captured, failing("fsync", "1"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Cannot record the run in"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), original);

    // The file's own flush (the third: after the record's first entry and its FileBegin): its
    // old content goes back.
    outcome = Run(run, {}, Stdout::Captured, failing("fdatasync", "3"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Input/output error"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), original);
    EXPECT_EQ(Run({"--history"}).err, "");

    // That put-back cannot be flushed either: the next start puts the file back once more.
    outcome = Run(run, {}, Stdout::Captured, failing("fdatasync", "3+"));
    EXPECT_EQ(outcome.exitCode, 1);
    // A recovery whose put-back cannot be flushed leaves the record for the next start.
    outcome = Run({"--sync", "--history"}, {}, Stdout::Captured, failing("fdatasync", "1"));
    EXPECT_NE(outcome.err.find(P("tree/a.txt") + ": Could not be put on the disk"),
              std::string::npos)
        << outcome.err;
    outcome = Run({"--history"});
    EXPECT_NE(outcome.err.find("recovered 1 file of an interrupted run"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), original);

    // An undo whose file cannot be flushed leaves it as the run left it, and says so: here the
    // run made it longer, so that giving it the run's content back writes past the old end.
    ASSERT_EQ(Run({"--replace", "beta", "BETA-LONGER", "tree/a.txt"}).exitCode, 0);
    outcome = Run({"--sync", "--undo"}, {}, Stdout::Captured, failing("fdatasync", "2"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "0 files restored\n");
    EXPECT_EQ(outcome.err,
              "brevanto-cli: cannot restore " + P("tree/a.txt") + ": Input/output error\n");
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha BETA-LONGER\nBETA-LONGER\n");
}

// An undo that cannot write its record touches no file, and the run can still be undone.
TEST_F(CliTest, UndoThatCannotBeRecordedLeavesTheRunToUndo) {
    const std::string strace = Strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    // The record's write fails, or (with --sync) its flush.
    const struct {
        std::vector<std::string> undo;
        const char* injected;
        const char* message;
    } cases[] = {
        {{"--undo"}, "pwritev:error=ENOSPC:when=1", "No space left on device"},
        {{"--sync", "--undo"}, "fdatasync:error=EIO:when=1", "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.injected);
        ASSERT_EQ(Run({"--replace", "beta", "BETA", "tree/a.txt", "tree/b.htm"}).exitCode, 0);
        const Outcome failed =
            Run(c.undo, {}, Stdout::Captured,
                {strace, "-f", "-o", "/dev/null", "-e", std::string("inject=") + c.injected});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(failed.err.find(std::string("Cannot write the journal: ") + c.message),
                  std::string::npos)
            << failed.err;
        EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha BETA\nBETA\n");
        const std::string history = Run({"--history"}).out;
        EXPECT_EQ(history.substr(0, history.find('\n')).find("undone"), std::string::npos);

        const Outcome undo = Run({"--undo"});
        EXPECT_EQ(undo.exitCode, 0) << undo.err;
        EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha beta\nbeta\n");
        EXPECT_EQ(ReadFile(root / "tree/b.htm"), "<b>beta</b>\r\n");
    }
}

// A recovery that cannot write its record leaves it open, and the next start finishes it: the
// run's files stay undoable.
TEST_F(CliTest, RecoveryThatCannotBeRecordedIsFinishedAtTheNextStart) {
    const std::string strace = Strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    WriteFile(root / "tree/c.txt", "c beta c\n");
    // Killed as it is about to write its second file: the first is edited, and its FileDone
    // entry went to the record with the second's FileBegin.
    Run({"--jobs", "1", "--replace", "beta", "BETA", "tree/a.txt", "tree/b.htm", "tree/c.txt"}, {},
        Stdout::Captured,
        {strace, "-f", "-o", "/dev/null", "-e", "inject=pwrite64:signal=KILL:when=2"});
    ASSERT_EQ(ReadFile(root / "tree/a.txt"), "alpha BETA\nBETA\n");
    // The recovery's first entry (the second file put back) cannot be written.
    const Outcome failed =
        Run({"--history"}, {}, Stdout::Captured,
            {strace, "-f", "-o", "/dev/null", "-e", "inject=pwritev:error=ENOSPC:when=1"});
    EXPECT_NE(failed.err.find("Cannot write the journal: No space left on device"),
              std::string::npos)
        << failed.err;

    const Outcome undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(undo.out, "Restored\t" + P("tree/a.txt") + "\n1 file restored\n");
    EXPECT_EQ(ReadFile(root / "tree/a.txt"), "alpha beta\nbeta\n");
    EXPECT_EQ(ReadFile(root / "tree/b.htm"), "<b>beta</b>\r\n");
}

TEST_F(CliTest, RunsArePrunedAsTheWindowsSettingsSay) {
    fs::create_directories(root / ".config");
    WriteFile(root / ".config/Brevanto.conf",
              "FilterList=*.txt\x05\n RunsKept = 2\r\nBytesKept=x\n[Window]\nRunsKept=1\n");
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_EQ(Run({"--file-end", text, "tree/a.txt"}).exitCode, 0);
    }
    const Outcome history = Run({"--history"});
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
    EXPECT_EQ(history.out.find("one"), std::string::npos);
}

// A real run killed by SIGKILL while it rewrites a large file: once the program starts again,
// the file holds exactly its old or its new content.
TEST_F(CliTest, RunKilledDuringALargeRewriteIsRecoveredAtTheNextStart) {
    // In memory where the system offers it: the run writes the file and its record.
    std::string pattern =
        (fs::exists("/dev/shm") ? std::string("/dev/shm") : root.string()) + "/brevanto-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    struct RemoveAll {
        fs::path path;
        ~RemoveAll() { fs::remove_all(path); }
    } fast{pattern};
    fs::create_directory(fast.path / "state");
    fs::create_directory_symlink(fast.path / "state", root / ".state");
    const fs::path big = fast.path / "big.txt";
    std::string oldContent(64 << 20, 'o');
    for (std::size_t i = 4095; i < oldContent.size(); i += 4096) {
        oldContent[i] = '\n';
    }
    const std::string newContent = "HEAD\n" + oldContent;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    int recovered = 0;
    // Three rounds at least; more, up to eight, until one has been killed in the middle of its
    // rewrite: on a busy machine the write can end between the check and the kill.
    for (int round = 0; round < 8 && (round < 3 || recovered == 0); ++round) {
        SCOPED_TRACE(round);
        WriteFile(big, oldContent);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), past, 0), 0);
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_STATE_HOME", (root / ".state").c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(BREVANTO_CLI, BREVANTO_CLI, "--file-start", "HEAD", big.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Killed when the file's modification time first moves (its rewrite has begun) in even
        // rounds, after a short random delay in odd ones.
        const bool onWrite = round % 2 == 0;
        const auto start = std::chrono::steady_clock::now();
        const auto delay = std::chrono::milliseconds(onWrite ? 0 : random() % 400);
        for (;;) {
            struct stat status {};
            stat(big.c_str(), &status);
            const bool moved = status.st_mtim.tv_sec != past[1].tv_sec;
            if ((onWrite && moved) ||
                (!onWrite && std::chrono::steady_clock::now() - start >= delay) ||
                std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
                break;
            }
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const Outcome next = Run({"--history"});
        const std::string content = ReadFile(big);
        EXPECT_TRUE(content == oldContent || content == newContent) << "size " << content.size();
        if (next.err.find("recovered 1 file of an interrupted run: it holds its content from "
                          "before that run again\n") != std::string::npos) {
            ++recovered;
            EXPECT_TRUE(content == oldContent);
        }
        fs::remove_all(fast.path / "state" / "brevanto");
    }
    // A round killed in the middle of the rewrite must have been recovered.
    EXPECT_GE(recovered, 1);
}

}  // namespace
