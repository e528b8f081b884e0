// SPDX-License-Identifier: MIT
#include "cli/JournalCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/Output.h"

namespace brevanto::cli {

namespace {

// Puts the run journal at the service of the command line: its settings are gathered from the
// environment and a settings file, and what the journal reports is turned into text and an exit
// status. The settings come first because the journal is built from them; recovery, undo and
// history then work on that one journal passed in by reference. Results go to `out`, messages and
// failures to `errors` behind the program's name, so a script can read the one without the other.
// Nothing is kept here between calls.
constexpr const char* kProgram = "brevanto-cli";

// Written by length, since a string_view need not end in a NUL.
void Print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void PrintError(std::FILE* errors, const std::string& text) {
    Print(errors, std::string(kProgram) + ": " + text + "\n");
}

std::string Files(std::size_t count) {
    return count == 1 ? "1 file" : std::to_string(count) + " files";
}

// `text` as one shell word: bare when it is made of safe characters only, else in single
// quotes, or as $'...' when it holds control characters.
std::string ShellWord(std::string_view text) {
    const auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_@%+=:,./-", c) != nullptr;
    };
    // An empty text must not come out bare: the shell would see no word there and take the next
    // one as the operand. It falls through to the single quotes below and becomes ''.
    if (!text.empty() && std::all_of(text.begin(), text.end(), safe)) {
        return std::string(text);
    }
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative and
        // pass for a control character.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (!control) {
        std::string word = "'";
        for (const char c : text) {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and the quoting opened again: it's becomes 'it'\''s'.
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return word + "'";
    }
    std::string word = "$'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            word += "\\n";
        } else if (c == '\t') {
            word += "\\t";
        } else if (c == '\r') {
            word += "\\r";
        } else if (c == '\'' || c == '\\') {
            // Unlike in plain single quotes, a backslash starts an escape inside $'...', so it has
            // to be doubled as well.
            word += '\\';
            word += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            // Padded to two digits: 0x01 gives \x01 and 0x1b gives \x1b, four characters that fit
            // the buffer with their NUL.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            word += escaped;
        } else {
            word += c;
        }
    }
    return word + "'";
}

// The fraction of a second is dropped. The text stays empty when the time cannot be converted.
std::string LocalTime(std::int64_t timeNs) {
    const auto seconds = static_cast<time_t>(timeNs / 1000000000);
    struct tm local {};
    char text[32] = "";
    if (::localtime_r(&seconds, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
}

// The window's settings file as text; empty when it is not there or not a regular file.
std::string SettingsFileText() {
    std::string path;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset; otherwise the path would start at the root
    // directory.
    if (config != nullptr && config[0] != '\0') {
        path = std::string(config) + "/Brevanto.conf";
    } else if (home != nullptr && home[0] != '\0') {
        path = std::string(home) + "/.config/Brevanto.conf";
    } else {
        return {};
    }
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer and hang the program
    // before it did anything.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat status {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the one
    // read.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[8192];
        ssize_t n = 0;
        // The keys are near the top; a very long file is read no further than 1 MiB.
        while (text.size() < (std::size_t{1} << 20) &&
               (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

journal::Settings JournalSettings(bool sync) {
    journal::Settings settings;
    settings.directory = journal::DefaultDirectory();
    settings.sync = sync;
    // Only the two limits can change here; with no settings file the text is empty and they keep
    // the defaults of journal::Settings.
    ReadJournalLimits(SettingsFileText(), settings);
    return settings;
}

// When a key is repeated, the last usable value wins.
void ReadJournalLimits(std::string_view text, journal::Settings& settings) {
    const auto trimmed = [](std::string_view part) {
        // The carriage return is trimmed too, so a line ending in CR LF still yields a clean
        // number.
        const std::size_t first = part.find_first_not_of(" \t\r");
        const std::size_t last = part.find_last_not_of(" \t\r");
        return first == std::string_view::npos ? std::string_view()
                                               : part.substr(first, last - first + 1);
    };
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack its newline: for "A=1", `end` is 3, and removing 4 characters
        // would run past the view. Capped at 3, it leaves the text empty and ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with('[')) {
            break;  // the keys are in the file's top group
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        std::uint64_t number = 0;
        const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The number must fill the whole value: "12abc" stops at "a", while "-5", an empty value
        // and one too large for 64 bits give an error. Each leaves the limit alone.
        if (error != std::errc() || at != value.data() + value.size()) {
            continue;
        }
        // The bound keeps the cast from cutting the number where size_t has 32 bits; 4294967296 is
        // ignored, not taken as 0.
        if (key == "RunsKept" && number <= UINT32_MAX) {
            settings.maxRuns = static_cast<std::size_t>(number);
        } else if (key == "BytesKept") {
            settings.maxBytes = number;
        }
    }
}

// Silent when there was nothing to recover. A problem is only reported: no status is returned, and
// the caller goes on with what it was started for.
void RecoverInterruptedRuns(journal::Journal& journal, std::FILE* errors) {
    const journal::RecoveryReport report = journal.Recover();
    for (const journal::FileProblem& problem : report.problems) {
        PrintError(errors, "cannot recover " + EscapeName(problem.path) + ": " + problem.message);
    }
    if (report.filesRecovered > 0) {
        PrintError(errors, "recovered " + Files(report.filesRecovered) +
                               " of an interrupted run: " +
                               (report.filesRecovered == 1 ? "it holds its" : "they hold their") +
                               " content from before that run again");
    }
}

int UndoLastRun(journal::Journal& journal, std::FILE* out, std::FILE* errors) {
    const journal::UndoReport report = journal.UndoLast();
    if (!report.error.empty()) {
        PrintError(errors, report.error);
    }
    // Without a run there is either an error, already printed above, or nothing to undo; just one
    // of the two messages appears.
    if (!report.run) {
        if (report.error.empty()) {
            PrintError(errors, "nothing to undo");
        }
        return 1;
    }
    std::size_t restored = 0;
    for (const journal::UndoFile& file : report.files) {
        switch (file.outcome) {
            case journal::UndoFile::Outcome::Restored:
                ++restored;
                Print(out, "Restored\t" + EscapeName(file.path) + "\n");
                break;
            case journal::UndoFile::Outcome::ChangedSince:
                PrintError(errors, EscapeName(file.path) + " changed since the run; left as it is");
                break;
            case journal::UndoFile::Outcome::Failed:
                PrintError(errors, "cannot restore " + EscapeName(file.path) + ": " + file.message);
                break;
        }
    }
    Print(out, Files(restored) + " restored\n");
    // An error reported along with a run still makes the status 1, even if each file came back.
    // With 2 of 3 files restored, the last line says "2 files restored" and the status is 1.
    return restored == report.files.size() && report.error.empty() ? 0 : 1;
}

int PrintHistory(journal::Journal& journal, std::FILE* out, std::FILE* errors) {
    std::string error;
    const std::vector<journal::RunInfo> runs = journal.History(&error);
    if (!error.empty()) {
        PrintError(errors, error);
        return 1;
    }
    for (const journal::RunInfo& run : runs) {
        // Tabs separate the fields. A tab or newline inside an operand cannot break the line, as
        // ShellWord writes it as \t or \n.
        std::string line = LocalTime(run.timeNs) + "\t" + CommandsAsOptions(run.commands) + "\t" +
                           Files(run.filesChanged);
        // A run in progress is shown as such even if it is also marked undone.
        if (run.inProgress) {
            line += "\tin progress";
        } else if (run.undone) {
            line += "\tundone";
        }
        Print(out, line + "\n");
    }
    return 0;
}

std::string CommandsAsOptions(const std::vector<EditCommand>& commands) {
    std::string text;
    for (const EditCommand& command : commands) {
        if (!text.empty()) {
            text += ' ';
        }
        switch (command.kind) {
            case EditKind::Replace:
                // The search text comes first. A replacement by nothing stays visible: --replace
                // foo ''.
                text += "--replace " + ShellWord(command.search) + " " + ShellWord(command.text);
                break;
            case EditKind::AddLineStart:
                text += "--line-start " + ShellWord(command.text);
                break;
            case EditKind::AddLineEnd:
                text += "--line-end " + ShellWord(command.text);
                break;
            case EditKind::AddFileStart:
                text += "--file-start " + ShellWord(command.text);
                break;
            case EditKind::AddFileEnd:
                text += "--file-end " + ShellWord(command.text);
                break;
        }
        // Match settings are shown for Replace alone, and only when they differ from the default,
        // as in: --replace foo bar (ignore case, whole words).
        if (command.kind == EditKind::Replace && !(command.match == MatchOptions{})) {
            std::vector<std::string> options;
            if (!command.match.matchCase) {
                options.push_back("ignore case");
            }
            if (command.match.wholeWord) {
                options.push_back("whole words");
            }
            if (command.match.regex) {
                options.push_back("regular expression");
            }
            text += " (";
            for (std::size_t i = 0; i < options.size(); ++i) {
                text += (i > 0 ? ", " : "") + options[i];
            }
            text += ")";
        }
    }
    return text;
}

}  // namespace brevanto::cli
