// SPDX-License-Identifier: MIT
// "Open Brevanto Here" in the desktop's file managers.
//
// The entry is a set of small files below the user's data directory ($XDG_DATA_HOME, by default
// ~/.local/share), in two groups:
//   - the folder verb: a desktop entry for folders (applications/brevanto-open-here.desktop),
//     which every freedesktop file manager offers under "Open With", and a Dolphin service menu
//     (kio/servicemenus/brevanto-open-here.desktop);
//   - the drive verb: a Nautilus script (nautilus/scripts/Open Brevanto Here) and a Nemo action
//     (nemo/actions/brevanto-open-here.nemo_action), offered on folders and mounted volumes.
// Each names the program by its absolute path and hands it the chosen folder as one argument; no
// folder path ever passes through a shell.
//
// Nothing here uses a GUI toolkit: the About box drives it, and the tests drive it headless.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brevanto {

// The menu text of the entry in every file manager.
inline constexpr std::string_view kOpenHereMenuText = "Open Brevanto Here";

class ShellIntegration {
public:
    // `dataHome` is the directory the files go below; `program` the absolute path of the program
    // they start.
    ShellIntegration(std::filesystem::path dataHome, std::filesystem::path program);

    // $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share.
    static std::filesystem::path UserDataHome();
    // The absolute path of the running executable (empty when it cannot be found).
    static std::filesystem::path RunningProgram();

    // True when the folder verb's desktop entry is in place: the entry counts as registered.
    bool IsFolderVerbPresent() const;

    // Writes the four files in order: desktop entry, Dolphin service menu, Nautilus script, Nemo
    // action. Stops at the first that cannot be written, leaving those before it in place.
    // Returns true when all four were written.
    bool Register() const;

    // Removes the files in four steps, each of which first opens its group's principal file or
    // folder and stops the sequence when that is missing:
    //   1. the desktop entry must exist; the Dolphin service menu is removed;
    //   2. its applications folder must exist; the desktop entry is removed;
    //   3. the Nautilus script must exist; the Nemo action is removed;
    //   4. its scripts folder must exist; the Nautilus script is removed.
    // Returns true when all four steps got that far. Failed removals do not stop the sequence.
    bool Unregister() const;

    // Called with the applications folder after a change to the desktop entry. By default it
    // runs `update-desktop-database <folder>` when that tool is installed.
    void SetRefresh(std::function<void(const std::filesystem::path&)> refresh);

    std::filesystem::path DesktopEntryPath() const;
    std::filesystem::path ServiceMenuPath() const;
    std::filesystem::path NautilusScriptPath() const;
    std::filesystem::path NemoActionPath() const;

    // The contents written to each file. Empty when the program path cannot be written into that
    // kind of file (a desktop entry needs UTF-8 without control characters other than tab and
    // newline).
    std::string DesktopEntryText() const;
    std::string ServiceMenuText() const;
    std::string NautilusScriptText() const;
    std::string NemoActionText() const;

private:
    std::filesystem::path m_dataHome;
    std::filesystem::path m_program;
    std::function<void(const std::filesystem::path&)> m_refresh;
};

// Runs `update-desktop-database <applicationsDir>` (no shell) when it is on the PATH and waits
// for it. Its absence is not an error.
void RefreshDesktopDatabase(const std::filesystem::path& applicationsDir);

// The same on a thread of its own, returning at once: for a window, which must not wait for a
// child process. Refreshes run one at a time, and one that has been overtaken by a later request
// before its turn is skipped, so the last state asked for is the last one written.
void StartDesktopDatabaseRefresh(const std::filesystem::path& applicationsDir);

// One argument of a desktop entry's Exec key, quoted by the Desktop Entry rules when it holds a
// reserved character, with "%" written as "%%". The result still needs EscapeDesktopString.
std::string QuoteExecArgument(std::string_view argument);

// A value of type string in a desktop entry: backslash, newline, tab and carriage return written
// as their escapes, and a leading blank as "\s".
std::string EscapeDesktopString(std::string_view value);

// `text` as one word of a POSIX shell command: in single quotes, each "'" written as '\''.
std::string QuoteForShell(std::string_view text);

}  // namespace brevanto
