// SPDX-License-Identifier: MIT
// "Open Brevanto Here" files: the register and unregister sequences, the files' validity, and a
// hard folder path reaching the program intact through each file manager's way of starting it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef BREVANTO_HAVE_GLIB
#include <glib.h>
#endif

#include <gtest/gtest.h>

#include "app/shell/ShellIntegration.h"
#include "common/TempDir.h"

// Tests register real files in a temporary data folder and then read, validate or launch them, so
// a path's journey through quoting, parsing and process start is checked end to end. The fixture
// gives each test its own folders and builds the object under test with a callback that logs
// refreshes. Where a launch matters, a shell script takes the program's place and leaves its
// arguments as files, which are polled because a launcher may return before the program has run.
// Commands start through posix_spawnp with this process's environment, so tests that change
// environment variables put them back before they end.
extern char** environ;

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct RunResult {
    // Stays -1 when the command could not be started or did not exit normally, so a comparison
    // with 0 covers a missing tool as well as a failing one.
    int status = -1;
    std::string output;
};

// Runs argv (no shell) in `cwd`, with stdout and stderr captured together.
RunResult RunCommand(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    // The argv array needs writable char pointers, which the const input cannot give. The copy
    // must not change size after its pointers are taken, since they point into its strings.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy) {
        argv.push_back(arg.data());
    }
    // The null pointer marks the end of the argument array for posix_spawnp.
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The child has no use for the read end. The redirections above give it the write end as both
    // stdout and stderr, so the two streams arrive interleaved in one string.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (!cwd.empty()) {
        // The folder change takes place in the child only, so the test process keeps its own
        // current folder.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end before reading. While it stayed open, read would never
    // report end of file and the loop below would hang.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.output = "cannot start " + args[0];
        return result;
    }
    char buffer[4096];
    ssize_t n = 0;
    // Output is drained before waitpid because a child that fills the pipe blocks until someone
    // reads. End of file comes only when the last holder of the write end closes it, including
    // processes that the child started and that inherited it.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so it is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Looks at the owner's execute bit alone and follows symbolic links. A path that cannot be
// examined counts as not executable.
bool IsExecutable(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// A folder path with every character that quoting gets wrong.
constexpr const char* kHardName = "my docs 'single' \"double\" $HOME `id` \\back %f 100%";

// Holds the folders and the refresh log that the tests share. Only the records folder is made up
// front; the data folder is left for Register to create, as it would be for a new user.
class ShellIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_records); }

    // A stand-in for the program that records each start's arguments as one file of
    // NUL-terminated fields. Its own path holds blanks and quotes too.
    fs::path MakeRecorder() {
        const fs::path dir = m_root / "bin dir 'x' \"y\" $z";
        fs::create_directories(dir);
        // The script writes to a .part name and renames it to .args when complete, so a reader
        // looking for .args never sees half a record. A start without arguments still leaves one
        // empty field, because printf applies its format once even with nothing to print.
        const fs::path recorder = dir / "fake brevanto";
        WriteFile(recorder,
                  "#!/bin/sh\n"
                  "f=$(mktemp '" +
                      m_records.string() +
                      "/call.XXXXXX')\n"
                      "printf '%s\\0' \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f.args\"\n");
        fs::permissions(recorder, fs::perms::owner_all);
        return recorder;
    }

    // The argument lists of the recorded starts, once `count` of them have arrived.
    std::vector<std::vector<std::string>> Recorded(std::size_t count) {
        // Polls for up to ten seconds and then returns whatever has arrived, so callers check the
        // size before they index the result.
        std::vector<std::vector<std::string>> calls;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each pass reads the whole folder again, so results of the previous pass must go or
            // they would be counted twice.
            calls.clear();
            for (const auto& entry : fs::directory_iterator(m_records)) {
                // Skips the empty file that mktemp creates and any .part file still being written.
                if (entry.path().extension() != ".args") {
                    continue;
                }
                std::vector<std::string> args;
                const std::string text = ReadFile(entry.path());
                std::size_t start = 0;
                // A field counts only once its NUL is found. For example, the bytes "a b", NUL,
                // "c", NUL give the two arguments "a b" and "c", so blanks and line breaks inside
                // an argument survive.
                for (std::size_t end; (end = text.find('\0', start)) != std::string::npos;
                     start = end + 1) {
                    args.push_back(text.substr(start, end - start));
                }
                calls.push_back(args);
            }
            if (calls.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Folder iteration has no fixed order, and starts may finish in any order, so sorting
        // makes the result comparable with a sorted expectation.
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    ShellIntegration Make(const fs::path& program) {
        ShellIntegration shell(m_dataHome, program);
        // The callback logs the folder instead of running a real database update. It captures this
        // fixture, so the returned object must not outlive the test.
        shell.SetRefresh([this](const fs::path& dir) { m_refreshed.push_back(dir); });
        return shell;
    }

    // Must stay the first member: the paths below are initialised from it in declaration order.
    testsupport::TempDir m_tmp;
    const fs::path m_root = m_tmp.path();
    const fs::path m_dataHome = m_root / "data";
    const fs::path m_records = m_root / "records";
    std::vector<fs::path> m_refreshed;
};

TEST_F(ShellIntegrationTest, RegisterWritesFourFilesAndUnregisterRemovesThem) {
    const ShellIntegration shell = Make("/usr/bin/brevanto");
    EXPECT_FALSE(shell.IsFolderVerbPresent());

    ASSERT_TRUE(shell.Register());
    EXPECT_TRUE(shell.IsFolderVerbPresent());
    EXPECT_EQ(shell.DesktopEntryPath(), m_dataHome / "applications" / "brevanto-open-here.desktop");
    for (const fs::path& file : {shell.DesktopEntryPath(), shell.ServiceMenuPath(),
                                 shell.NautilusScriptPath(), shell.NemoActionPath()}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(file));
    }
    EXPECT_TRUE(IsExecutable(shell.ServiceMenuPath()));
    EXPECT_TRUE(IsExecutable(shell.NautilusScriptPath()));
    EXPECT_EQ(ReadFile(shell.DesktopEntryPath()), shell.DesktopEntryText());
    EXPECT_NE(shell.DesktopEntryText().find("\nName=Open Brevanto Here\n"), std::string::npos);
    EXPECT_NE(shell.DesktopEntryText().find("\nExec=/usr/bin/brevanto %f\n"), std::string::npos);
    // One successful registration asks for exactly one refresh, on the folder that holds the
    // desktop entry.
    EXPECT_EQ(m_refreshed, std::vector<fs::path>{m_dataHome / "applications"});
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dataHome / "applications"),
                            fs::directory_iterator()),
              1);

    // Adding again rewrites the same files.
    ASSERT_TRUE(shell.Register());

    ASSERT_TRUE(shell.Unregister());
    EXPECT_FALSE(shell.IsFolderVerbPresent());
    for (const fs::path& file : {shell.DesktopEntryPath(), shell.ServiceMenuPath(),
                                 shell.NautilusScriptPath(), shell.NemoActionPath()}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(fs::exists(file));
    }
    // The three refreshes come from two Register calls and one Unregister. The next call finds
    // nothing to remove and reports failure.
    EXPECT_EQ(m_refreshed.size(), 3U);
    EXPECT_FALSE(shell.Unregister());
}

TEST_F(ShellIntegrationTest, UnregisterStopsAtAMissingDriveVerb) {
    const ShellIntegration shell = Make("/usr/bin/brevanto");
    ASSERT_TRUE(shell.Register());
    // The script is the third file in the sequence, so its loss shows both what was removed before
    // the stop and what was left after it.
    fs::remove(shell.NautilusScriptPath());

    EXPECT_FALSE(shell.Unregister());
    EXPECT_FALSE(shell.IsFolderVerbPresent());
    EXPECT_FALSE(fs::exists(shell.ServiceMenuPath()));
    // The later step's file stays in place.
    EXPECT_TRUE(fs::exists(shell.NemoActionPath()));

    // A second attempt does not get past the gap either, so the Nemo action still remains.
    EXPECT_FALSE(shell.Unregister());
    EXPECT_TRUE(fs::exists(shell.NemoActionPath()));
}

TEST_F(ShellIntegrationTest, UnregisterGoesOnWhenAServiceMenuIsAlreadyGone) {
    const ShellIntegration shell = Make("/usr/bin/brevanto");
    ASSERT_TRUE(shell.Register());
    // Unlike the Nautilus script in the previous test, these two files may be missing without
    // making Unregister stop or fail.
    fs::remove(shell.ServiceMenuPath());
    fs::remove(shell.NemoActionPath());

    EXPECT_TRUE(shell.Unregister());
    EXPECT_FALSE(fs::exists(shell.DesktopEntryPath()));
    EXPECT_FALSE(fs::exists(shell.NautilusScriptPath()));
}

TEST_F(ShellIntegrationTest, RegisterStopsAtTheFirstFileThatCannotBeWritten) {
    struct Case {
        const char* blocked;  // a plain file put where a folder has to be
        bool desktopEntry, serviceMenu, script, action;
    };
    // The rows follow the write order, and each one blocks a later step. With "nautilus" blocked,
    // for instance, the desktop entry and service menu exist while the script and action do not:
    // files already written are kept, not rolled back.
    const Case cases[] = {
        {"applications", false, false, false, false},
        {"kio", true, false, false, false},
        {"nautilus", true, true, false, false},
        {"nemo", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        // Starting from an empty data folder keeps files of the previous row from satisfying this
        // row's checks.
        fs::remove_all(m_dataHome);
        fs::create_directories(m_dataHome);
        WriteFile(m_dataHome / c.blocked, "in the way");
        const ShellIntegration shell = Make("/usr/bin/brevanto");

        EXPECT_FALSE(shell.Register());
        EXPECT_EQ(fs::is_regular_file(shell.DesktopEntryPath()), c.desktopEntry);
        EXPECT_EQ(fs::is_regular_file(shell.ServiceMenuPath()), c.serviceMenu);
        EXPECT_EQ(fs::is_regular_file(shell.NautilusScriptPath()), c.script);
        EXPECT_EQ(fs::is_regular_file(shell.NemoActionPath()), c.action);
        // The folder verb counts as present as soon as the desktop entry exists, even though the
        // registration as a whole failed.
        EXPECT_EQ(shell.IsFolderVerbPresent(), c.desktopEntry);
    }
}

TEST_F(ShellIntegrationTest, AFolderInPlaceOfAFileStopsTheSequence) {
    const ShellIntegration shell = Make("/usr/bin/brevanto");
    // Puts a directory at the exact path of the script, so here the parent folder is fine and it
    // is the file itself that cannot be put in place.
    fs::create_directories(shell.NautilusScriptPath());
    EXPECT_FALSE(shell.Register());
    EXPECT_TRUE(shell.IsFolderVerbPresent());
    EXPECT_TRUE(fs::is_directory(shell.NautilusScriptPath()));
    EXPECT_FALSE(fs::exists(shell.NemoActionPath()));
}

TEST_F(ShellIntegrationTest, WrittenDesktopFilesPassTheValidator) {
    // Doubles as a check that the tool exists, since a command that cannot start gives a non-zero
    // status.
    if (RunCommand({"desktop-file-validate", "--help"}).status != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    const char* programs[] = {
        "/usr/bin/brevanto",
        "/opt/my tools/brevanto",
        "/home/a'b/\"c\"/$d/`e`/f\\g/h%i/brevanto",
        "/home/usé/Brevanto Ünïcode/brevanto",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const ShellIntegration shell = Make(program);
        ASSERT_TRUE(shell.Register());
        for (const fs::path& file : {shell.DesktopEntryPath(), shell.ServiceMenuPath()}) {
            const RunResult result = RunCommand({"desktop-file-validate", file.string()});
            EXPECT_EQ(result.status, 0) << file << "\n" << ReadFile(file) << result.output;
            // The validator can print remarks and still exit with 0, so the output has to be empty
            // too.
            EXPECT_EQ(result.output, "") << ReadFile(file);
        }
    }
}

TEST_F(ShellIntegrationTest, AProgramPathThatNoDesktopFileCanHoldStopsAtOnce) {
    // The hex escape ends before the n, which is not a hex digit, so the path holds a single
    // control character with the value 1.
    const ShellIntegration shell = Make("/opt/bad\x01name/brevanto");
    EXPECT_FALSE(shell.Register());
    EXPECT_FALSE(shell.IsFolderVerbPresent());
    // The refusal comes before the first write, so not even the folder is created.
    EXPECT_FALSE(fs::exists(m_dataHome / "applications"));
}

TEST_F(ShellIntegrationTest, DesktopEntryHandsAHardFolderPathOverIntact) {
    if (RunCommand({"gio", "help", "launch"}).status != 0) {
        GTEST_SKIP() << "gio launch is not available";
    }
    const ShellIntegration shell = Make(MakeRecorder());
    ASSERT_TRUE(shell.Register());
    const fs::path folder = m_root / kHardName;
    fs::create_directories(folder);

    const RunResult result =
        RunCommand({"gio", "launch", shell.DesktopEntryPath().string(), folder.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    const auto calls = Recorded(1);
    ASSERT_EQ(calls.size(), 1U);
    // Exactly one argument must arrive. A path split at its blanks would give several, and an
    // expanded $HOME or `id`, or a replaced %f, would give different text.
    EXPECT_EQ(calls[0], std::vector<std::string>{folder.string()});
}

TEST_F(ShellIntegrationTest, NautilusScriptOpensEachSelectedFolder) {
    const ShellIntegration shell = Make(MakeRecorder());
    ASSERT_TRUE(shell.Register());
    const fs::path here = m_root / "here";
    // The hard name contains no slash, so it is a single folder name and can be passed relative to
    // the current folder.
    fs::create_directories(here / kHardName);
    fs::create_directories(here / "-dash");
    fs::create_directories(m_root / "elsewhere");
    WriteFile(here / "a file", "not a folder");

    // Names come relative to the current folder, or absolute; files are passed over.
    RunResult result = RunCommand({shell.NautilusScriptPath().string(), kHardName, "-dash",
                                   "a file", (m_root / "elsewhere").string()},
                                  here);
    ASSERT_EQ(result.status, 0) << result.output;
    // Four names are selected but three starts are expected, one for each folder. The relative
    // ones must arrive as absolute paths, so "-dash" ends up as a path under "here" and cannot be
    // taken for an option.
    auto calls = Recorded(3);
    ASSERT_EQ(calls.size(), 3U);
    std::vector<std::vector<std::string>> expected = {{(here / kHardName).string()},
                                                      {(here / "-dash").string()},
                                                      {(m_root / "elsewhere").string()}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);

    // Nothing selected: the current folder.
    fs::remove_all(m_records);
    fs::create_directories(m_records);
    result = RunCommand({shell.NautilusScriptPath().string()}, here / kHardName);
    ASSERT_EQ(result.status, 0) << result.output;
    calls = Recorded(1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], std::vector<std::string>{(here / kHardName).string()});
}

#ifdef BREVANTO_HAVE_GLIB
// Nemo reads Exec as a key-file string, puts the selected folder in double quotes in place of %F
// with its double quotes escaped, splits the line by shell rules and starts it without a shell.
TEST_F(ShellIntegrationTest, NemoActionHandsAHardFolderPathOverIntact) {
    const ShellIntegration shell = Make(MakeRecorder());
    ASSERT_TRUE(shell.Register());
    // Leaves out the backslash part of kHardName, because the substitution below escapes double
    // quotes only.
    const fs::path folder = m_root / "my docs 'single' \"double\" $HOME `id` %f 100%";
    fs::create_directories(folder);

    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(
        g_key_file_load_from_file(keys, shell.NemoActionPath().c_str(), G_KEY_FILE_NONE, nullptr));
    // The GLib getter undoes the key-file escapes, so the value holds just the shell-style quoting
    // that is parsed further down.
    gchar* exec = g_key_file_get_string(keys, "Nemo Action", "Exec", nullptr);
    gchar* quote = g_key_file_get_string(keys, "Nemo Action", "Quote", nullptr);
    gchar* name = g_key_file_get_string(keys, "Nemo Action", "Name", nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_STREQ(quote, "double");
    EXPECT_STREQ(name, "Open Brevanto Here");
    std::string line = exec;
    g_free(exec);
    g_free(quote);
    g_free(name);
    g_key_file_free(keys);

    // Mimics the file manager's substitution: a folder named a "b" goes in as "a \"b\"", with the
    // outer quotes included.
    std::string inserted = "\"";
    for (const char c : folder.string()) {
        if (c == '"') {
            inserted += '\\';
        }
        inserted += c;
    }
    inserted += '"';
    const std::size_t token = line.find("%F");
    ASSERT_NE(token, std::string::npos);
    line.replace(token, 2, inserted);

    gint argc = 0;
    gchar** argv = nullptr;
    // This splits words and removes quotes but expands neither variables nor backticks, so $HOME
    // and `id` stay literal text.
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
    // Copies the strings, so the GLib array can be freed before they are used.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    ASSERT_EQ(args.size(), 2U) << line;
    const RunResult result = RunCommand(args);
    ASSERT_EQ(result.status, 0) << result.output;
    const auto calls = Recorded(1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], std::vector<std::string>{folder.string()});
}
#endif

TEST_F(ShellIntegrationTest, TheDesktopDatabaseIsRefreshedWhenTheToolIsThere) {
    // Built without Make, so no logging callback replaces the refresh and the installed tool can
    // really run.
    const ShellIntegration shell(m_dataHome, "/usr/bin/brevanto");
    ASSERT_TRUE(shell.Register());
    if (RunCommand({"update-desktop-database", "--help"}).status != 0) {
        GTEST_SKIP() << "update-desktop-database is not installed";
    }
    // The cache is read once with no polling, so the refresh has to be complete by this point.
    const std::string cache = ReadFile(m_dataHome / "applications" / "mimeinfo.cache");
    EXPECT_NE(cache.find("inode/directory=brevanto-open-here.desktop;"), std::string::npos)
        << cache;
    ASSERT_TRUE(shell.Unregister());
    EXPECT_EQ(ReadFile(m_dataHome / "applications" / "mimeinfo.cache").find("brevanto"),
              std::string::npos);
}

TEST_F(ShellIntegrationTest, AStartedRefreshRunsWithoutTheCallerWaiting) {
    // A stand-in tool that finishes only once the caller is back, and records its argument.
    const fs::path go = m_root / "go";
    const fs::path done = m_root / "done";
    // The tool looks for the "go" file about every 10 ms, up to 1000 times, and writes "waited" if
    // it never appears. A caller that blocked on the tool could not create "go" in time, so the
    // final comparison would fail.
    const fs::path tool = m_tmp.Write(
        "bin/update-desktop-database",
        "#!/bin/sh\nfor i in $(seq 1000); do\n  if [ -e '" + go.string() + "' ]; then\n" +
            "    printf '%s' \"$1\" > '" + done.string() + ".part'; mv '" + done.string() +
            ".part' '" + done.string() + "'; exit 0\n  fi\n  sleep 0.01\ndone\n" +
            "printf waited > '" + done.string() + "'\n");
    chmod(tool.c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", ((m_root / "bin").string() + ":" + oldPath).c_str(), 1);

    StartDesktopDatabaseRefresh(m_root / "applications");
    WriteFile(go, "");
    // Allows at least 20 seconds, longer than the tool's roughly ten seconds of sleeping, so its
    // own verdict can arrive before the test gives up.
    for (int i = 0; i < 2000 && !fs::exists(done); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(ReadFile(done), (m_root / "applications").string());
}

TEST(DesktopQuoting, ExecArgumentsAreQuotedOnlyWhenNeeded) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    // Blanks, dollar signs, backticks, backslashes and both kinds of quote call for surrounding
    // double quotes, but the apostrophe gets no backslash inside them. A percent sign is doubled
    // without needing quotes, so /opt/100%/x becomes /opt/100%%/x.
    const Case cases[] = {
        {"/usr/bin/brevanto", "/usr/bin/brevanto"},
        {"/opt/a b/x", "\"/opt/a b/x\""},
        {"/opt/$x/`y`", "\"/opt/\\$x/\\`y\\`\""},
        {"/opt/\"q\"/x", "\"/opt/\\\"q\\\"/x\""},
        {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
        {"/opt/100%/x", "/opt/100%%/x"},
        {"/opt/it's", "\"/opt/it's\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted);
    }
    EXPECT_EQ(EscapeDesktopString(" a\\b\nc\td"), "\\sa\\\\b\\nc\\td");
    // A single-quoted shell string cannot contain an apostrophe, so the quotes are closed, an
    // escaped apostrophe is added and the quotes are opened again.
    EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
}

TEST(UserDataHome, FollowsXdgDataHomeAndFallsBackToHome) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Takes a copy because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> savedXdg =
        oldXdg != nullptr ? std::optional<std::string>(oldXdg) : std::nullopt;
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";

    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(ShellIntegration::UserDataHome(), fs::path("/tmp/xdg-data"));
    // A relative value is ignored and gives the same result as an unset variable.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(ShellIntegration::UserDataHome(), fs::path(home) / ".local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ShellIntegration::UserDataHome(), fs::path(home) / ".local/share");

    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (savedXdg) {
        setenv("XDG_DATA_HOME", savedXdg->c_str(), 1);
    }
}

TEST(RunningProgram, IsThisExecutable) {
    const fs::path program = ShellIntegration::RunningProgram();
    EXPECT_TRUE(program.is_absolute());
    // Compares the identity of the files, not the text of the paths, so the /proc link matches the
    // program it points to.
    EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
}

}  // namespace
}  // namespace brevanto
