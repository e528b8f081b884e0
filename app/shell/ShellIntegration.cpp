#include "app/shell/ShellIntegration.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Utf8.h"

extern char** environ;

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComment = "Edit the files of this folder with Brevanto";
// The icon the package installs into the hicolor theme, named by the application's id.
constexpr std::string_view kIconName = "com.tavelon.Brevanto";

// True for UTF-8 text without control characters other than tab and newline: what a desktop
// entry or a Nemo action can carry in a string value.
bool IsKeyFileText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            return false;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// The Exec value shared by the desktop entry and the service menu: the program, then the
// folder as the single-file field code.
std::string DesktopExec(const fs::path& program) {
    return EscapeDesktopString(QuoteExecArgument(program.string())) + " %f";
}

// Writes `text` to `target` through a temporary file in the same folder, so the target is
// either the old file or the complete new one. Creates missing folders first.
bool WriteWhole(const fs::path& target, std::string_view text, mode_t mode) {
    if (text.empty()) {
        return false;
    }
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        return false;
    }
    std::string temp = (target.parent_path() / ".brevanto-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            done += static_cast<std::size_t>(n);
        }
    }
    ok = close(fd) == 0 && ok;
    if (ok) {
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        unlink(temp.c_str());
    }
    return ok;
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

void Remove(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

}  // namespace

ShellIntegration::ShellIntegration(fs::path dataHome, fs::path program)
    : m_dataHome(std::move(dataHome)),
      m_program(std::move(program)),
      m_refresh(RefreshDesktopDatabase) {}

fs::path ShellIntegration::UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : "/";
    }
    return fs::path(home) / ".local" / "share";
}

fs::path ShellIntegration::RunningProgram() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program;
}

bool ShellIntegration::IsFolderVerbPresent() const {
    return IsFile(DesktopEntryPath());
}

bool ShellIntegration::Register() const {
    const bool ok = WriteWhole(DesktopEntryPath(), DesktopEntryText(), 0644);
    if (ok) {
        m_refresh(DesktopEntryPath().parent_path());
    }
    // A service menu outside the system folders is only used when it is executable.
    return ok && WriteWhole(ServiceMenuPath(), ServiceMenuText(), 0755) &&
           WriteWhole(NautilusScriptPath(), NautilusScriptText(), 0755) &&
           WriteWhole(NemoActionPath(), NemoActionText(), 0644);
}

bool ShellIntegration::Unregister() const {
    if (!IsFile(DesktopEntryPath())) {
        return false;
    }
    Remove(ServiceMenuPath());
    if (!IsFolder(DesktopEntryPath().parent_path())) {
        return false;
    }
    Remove(DesktopEntryPath());
    m_refresh(DesktopEntryPath().parent_path());
    if (!IsFile(NautilusScriptPath())) {
        return false;
    }
    Remove(NemoActionPath());
    if (!IsFolder(NautilusScriptPath().parent_path())) {
        return false;
    }
    Remove(NautilusScriptPath());
    return true;
}

void ShellIntegration::SetRefresh(std::function<void(const fs::path&)> refresh) {
    m_refresh = std::move(refresh);
}

fs::path ShellIntegration::DesktopEntryPath() const {
    return m_dataHome / "applications" / "brevanto-open-here.desktop";
}

fs::path ShellIntegration::ServiceMenuPath() const {
    return m_dataHome / "kio" / "servicemenus" / "brevanto-open-here.desktop";
}

fs::path ShellIntegration::NautilusScriptPath() const {
    return m_dataHome / "nautilus" / "scripts" / std::string(kOpenHereMenuText);
}

fs::path ShellIntegration::NemoActionPath() const {
    return m_dataHome / "nemo" / "actions" / "brevanto-open-here.nemo_action";
}

std::string ShellIntegration::DesktopEntryText() const {
    const std::string program = m_program.string();
    if (program.empty() || !IsKeyFileText(program)) {
        return {};
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += kOpenHereMenuText;
    text += "\nComment=";
    text += kComment;
    text += "\nIcon=";
    text += kIconName;
    text += "\nTryExec=" + EscapeDesktopString(program);
    text += "\nExec=" + DesktopExec(m_program);
    text += "\nTerminal=false\nNoDisplay=true\nMimeType=inode/directory;\n";
    return text;
}

std::string ShellIntegration::ServiceMenuText() const {
    const std::string program = m_program.string();
    if (program.empty() || !IsKeyFileText(program)) {
        return {};
    }
    // Dolphin reads only the MimeType and the actions; the rest makes the file a valid desktop
    // entry that no menu shows.
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += kOpenHereMenuText;
    text += "\nExec=" + DesktopExec(m_program);
    text +=
        "\nNoDisplay=true\nMimeType=inode/directory;\nActions=openBrevantoHere;\n\n"
        "[Desktop Action openBrevantoHere]\nName=";
    text += kOpenHereMenuText;
    text += "\nIcon=";
    text += kIconName;
    text += "\nExec=" + DesktopExec(m_program) + "\n";
    return text;
}

std::string ShellIntegration::NautilusScriptText() const {
    if (m_program.empty()) {
        return {};
    }
    // The selected names arrive as arguments, relative to the current folder; with nothing
    // selected the script acts on the current folder. Each folder is handed over as one argument.
    return "#!/bin/sh\n"
           "# Opens Brevanto in each selected folder, or in the current folder when nothing is\n"
           "# selected. Written by Brevanto's About box, which also removes it.\n"
           "program=" +
           QuoteForShell(m_program.string()) +
           "\n"
           "if [ \"$#\" -eq 0 ]; then\n"
           "    set -- \"$PWD\"\n"
           "fi\n"
           "for target do\n"
           "    case $target in\n"
           "        /*) ;;\n"
           "        *) target=$PWD/$target ;;\n"
           "    esac\n"
           "    if [ -d \"$target\" ]; then\n"
           "        \"$program\" \"$target\" &\n"
           "    fi\n"
           "done\n";
}

std::string ShellIntegration::NemoActionText() const {
    const std::string program = m_program.string();
    if (program.empty() || !IsKeyFileText(program)) {
        return {};
    }
    // Nemo puts the selected folder in double quotes in place of %F (escaping the quotes inside
    // it) and splits the line by shell rules without running a shell.
    std::string text = "[Nemo Action]\nName=";
    text += kOpenHereMenuText;
    text += "\nComment=";
    text += kComment;
    text += "\nIcon-Name=";
    text += kIconName;
    text += "\nExec=" + EscapeDesktopString(QuoteForShell(program)) + " %F";
    text += "\nSelection=s\nExtensions=dir;\nQuote=double\n";
    return text;
}

void RefreshDesktopDatabase(const fs::path& applicationsDir) {
    std::string tool = "update-desktop-database";
    std::string dir = applicationsDir.string();
    char* argv[] = {tool.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // A missing tool makes the spawn fail, which is fine: the file managers read the folder
    // themselves, the database only speeds them up.
    if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void StartDesktopDatabaseRefresh(const fs::path& applicationsDir) {
    // Every request is for the same folder, the user's applications folder.
    static std::mutex running;
    static std::atomic<unsigned> latest{0};
    const unsigned request = ++latest;
    std::thread([applicationsDir, request] {
        const std::lock_guard lock(running);
        if (request == latest.load()) {
            RefreshDesktopDatabase(applicationsDir);
        }
    }).detach();
}

std::string QuoteExecArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool needsQuotes =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (needsQuotes) {
        quoted += '"';
    }
    for (const char c : argument) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        quoted += c;
        if (c == '%') {
            quoted += '%';
        }
    }
    if (needsQuotes) {
        quoted += '"';
    }
    return quoted;
}

std::string EscapeDesktopString(std::string_view value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case ' ':
                escaped += i == 0 ? "\\s" : " ";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string QuoteForShell(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace brevanto
