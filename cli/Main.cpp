// SPDX-License-Identifier: MIT
// brevanto-cli: collects files as the window's Add files does and runs the same edit run on them.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/FileList.h"
#include "cli/JournalCommands.h"
#include "cli/Output.h"
#include "engine/EditRun.h"
#include "engine/FileSource.h"
#include "engine/Journal.h"
#include "selection/CollectRun.h"

namespace brevanto::cli {
namespace {

constexpr const char* kProgram = "brevanto-cli";

// Names on standard error each folder the collection could not read; what it finds goes where
// a derived sink says.
class ConsoleCollectSink : public CollectSink {
public:
    void FolderUnreadable(const std::string& path, const std::string& reason) override {
        WriteError("cannot read directory '" + EscapeName(path) + "': " + reason);
        unreadableFolders = true;
    }
    void Finished(const CollectSummary&) override {}

    bool unreadableFolders = false;
};

// Keeps every path the collection finds, batch by batch as delivered (moving hundreds of
// thousands of strings into one vector would cost as much as finding them).
class ListCollectSink : public ConsoleCollectSink {
public:
    void AddFiles(std::vector<std::string>&& batch) override {
        m_count += batch.size();
        batches.push_back(std::move(batch));
    }
    std::size_t FileCount() const { return m_count; }

    std::vector<std::vector<std::string>> batches;

private:
    std::size_t m_count = 0;
};

// A signal that would end the program stops the run after the file being edited, which is
// written whole with every command; the program then ends as the signal would have it. A dry run
// gives up a large file it reads in pieces unless its diff has begun to be printed (see
// RunOptions::stop): each diff printed is whole, and the files counted as done are those printed.
volatile sig_atomic_t g_pendingSignal = 0;
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void DeferSignal(int signal) {
    g_pendingSignal = signal;
    g_stop.store(true, std::memory_order_relaxed);
}

void DeferTerminatingSignals() {
    struct sigaction action {};
    action.sa_handler = DeferSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

// Shows on stderr the access errors, every file that ends Not found or Read only, and, on a
// terminal, the run's progress; prints a dry run's changes as unified diffs.
class ConsoleRunSink : public EditRunSink {
public:
    ConsoleRunSink(const FileSource& files, Output& out, bool showProgress)
        : m_files(files),
          m_out(out),
          m_showProgress(showProgress),
          m_start(Clock::now()),
          m_lastDraw(m_start) {}

    // Each changed file's diff, in parts for a file edited in pieces.
    bool WantsDiffInPieces() const override { return true; }
    bool FileDiffPart(std::size_t /*index*/, std::string_view text) override {
        ClearProgress();
        m_out.Write(text);
        return true;
    }

    void FileStarted(std::size_t /*index*/, std::size_t fileCount) override {
        m_fileCount = fileCount;
        m_errorTold = false;
    }

    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        const FileStatus status = CombineStatuses(statuses);
        // One line per file: an access error already named it.
        if (!m_errorTold && (status == FileStatus::NotFound || status == FileStatus::ReadOnly)) {
            ClearProgress();
            WriteError(std::string(FileStatusText(status)) + ": " +
                       EscapeName(m_files.Path(index)));
        }
        if (!m_showProgress) {
            return;
        }
        const auto now = Clock::now();
        if (now - m_start < kFirstDraw || now - m_lastDraw < kRedraw) {
            return;
        }
        m_lastDraw = now;
        // While the walk still finds files, the count is of those found so far.
        if (m_fileCount == 0) {
            std::fprintf(stderr, "\r%s: %zu of %zu files found so far\x1b[K", kProgram, index + 1,
                         m_files.Count());
        } else {
            std::fprintf(stderr, "\r%s: %zu of %zu files\x1b[K", kProgram, index + 1, m_fileCount);
        }
        m_drawn = true;
    }

    void AccessError(const std::string& path, const std::string& systemMessage) override {
        ClearProgress();
        WriteError(AccessErrorText(EscapeName(path)) + ": " + systemMessage);
        accessErrors = true;
        m_errorTold = true;
    }

    void ClearProgress() {
        if (m_drawn) {
            std::fputs("\r\x1b[K", stderr);
            m_drawn = false;
        }
    }

    bool accessErrors = false;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kFirstDraw = std::chrono::milliseconds(300);
    static constexpr auto kRedraw = std::chrono::milliseconds(100);

    const FileSource& m_files;
    Output& m_out;
    bool m_showProgress;
    bool m_errorTold = false;  // for the file in progress
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    std::size_t m_fileCount = 0;
    bool m_drawn = false;
};

// The window's collection says nothing of a start directory it cannot read; on the command line a
// mistyped --dir would quietly edit nothing, so it is refused before anything is done.
std::string CheckStartDirectory(const std::string& dir) {
    // The folder the walk reads: the path with "." and ".." taken away as text (in "L/../sub",
    // "sub" beside the link L, not beside what L leads to).
    // An empty one names no folder (not the current one: `-d "$UNSET"` must not edit it).
    const std::string walked = std::filesystem::path(dir).lexically_normal().string();
    DIR* const opened = opendir(walked.c_str());
    if (opened == nullptr) {
        return "cannot read directory '" + EscapeName(dir) + "': " + std::strerror(errno);
    }
    closedir(opened);
    return {};
}

CollectOptions CollectOptionsOf(const CommandLine& commandLine) {
    CollectOptions options;
    options.startDir = *commandLine.dir;
    options.fileTypes = commandLine.types;
    options.includeSubdirectories = commandLine.subdirectories;
    options.includeVcs = commandLine.includeVcs;
    options.exclude = commandLine.exclude;
    options.gitignore = commandLine.gitignore;
    options.followLinks = commandLine.followLinks;
    return options;
}

// The files of the run: the collected ones, those of the --files-from lists, the named ones.
// Sets `unreadableFolders` when the collection met a folder it could not read.
std::vector<std::string> ListFiles(const CommandLine& commandLine,
                                   std::vector<std::string>&& listed, bool& unreadableFolders) {
    ListCollectSink collected;
    if (commandLine.dir) {
        const std::atomic<bool> stop{false};
        CollectFiles(CollectOptionsOf(commandLine), stop, collected);
    }
    std::vector<std::string> files;
    files.reserve(collected.FileCount() + listed.size() + commandLine.files.size());
    for (std::vector<std::string>& batch : collected.batches) {
        for (std::string& file : batch) {
            files.emplace_back(std::move(file));
        }
        std::vector<std::string>().swap(batch);
    }
    for (std::string& file : listed) {
        files.emplace_back(std::move(file));
    }
    files.insert(files.end(), commandLine.files.begin(), commandLine.files.end());
    unreadableFolders = collected.unreadableFolders;
    return files;
}

// How the listing of the run's files ended.
struct Listing {
    bool unreadableFolders = false;
    bool stopped = false;  // by a signal, before the list was whole
};

// Hands what the collection finds to the run as it is found.
class FeedCollectSink : public ConsoleCollectSink {
public:
    explicit FeedCollectSink(GrowingFileList& files) : m_files(files) {}
    void AddFiles(std::vector<std::string>&& batch) override { m_files.Append(std::move(batch)); }

private:
    GrowingFileList& m_files;
};

// The collection on a thread of its own, so that the run edits the first files found while the
// walk goes on: it lists the collected files, then the --files-from and named ones, in the order
// ListFiles gives them, and closes the list. A signal (g_stop) ends the walk and closes the list
// early. Without a thread to be had, the walk is done before the run.
class FeedingWalk {
public:
    FeedingWalk(const CommandLine& commandLine, std::vector<std::string>&& listed,
                GrowingFileList& files)
        : m_commandLine(commandLine), m_listed(std::move(listed)), m_files(files), m_sink(files) {
        try {
            m_thread = std::thread([this] { Walk(); });
        } catch (const std::system_error&) {
            Walk();
        }
    }
    FeedingWalk(const FeedingWalk&) = delete;
    FeedingWalk& operator=(const FeedingWalk&) = delete;
    ~FeedingWalk() { Join(); }

    // Waits for the walk to end.
    Listing Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return {m_sink.unreadableFolders, m_stopped};
    }

private:
    void Walk() {
        m_stopped = CollectFiles(CollectOptionsOf(m_commandLine), g_stop, m_sink) ==
                    CollectOutcome::Stopped;
        if (!m_stopped) {
            m_files.Append(std::move(m_listed));
            m_files.Append(std::vector<std::string>(m_commandLine.files));
        }
        m_files.Close();
    }

    const CommandLine& m_commandLine;
    std::vector<std::string> m_listed;
    GrowingFileList& m_files;
    FeedCollectSink m_sink;
    bool m_stopped = false;
    std::thread m_thread;
};

// The run's options that keep the collected files to the start directory: they are edited only
// where they are still reached from inside it. The paths of `listed` (--files-from) and the named
// files that lie under it as the collection spells it are opened as named.
RunOptions ConfinedToStart(const CommandLine& commandLine, const std::vector<std::string>& listed) {
    RunOptions options;
    std::error_code error;
    std::string prefix = commandLine.dir ? StartPrefix(*commandLine.dir, error) : "";
    if (prefix.empty()) {
        return options;
    }
    for (const std::vector<std::string>* paths : {&listed, &commandLine.files}) {
        for (const std::string& path : *paths) {
            if (path.starts_with(prefix)) {
                options.namedPaths.insert(path);
            }
        }
    }
    options.collectedRoots.push_back({std::move(prefix), commandLine.followLinks});
    return options;
}

// Edits `files`; `finishListing` waits for the list to be whole and tells how its listing ended.
// `runOptions`: ConfinedToStart's, the rest set here.
int EditFiles(const CommandLine& commandLine, FileSource& files,
              const std::function<Listing()>& finishListing, Output& out,
              [[maybe_unused]] journal::Journal& journal, RunOptions runOptions) {
    ConsoleRunSink sink(files, out, isatty(STDERR_FILENO) == 1);
    runOptions.stop = &g_stop;
    runOptions.editBinary = commandLine.editBinary;
    runOptions.dryRun = commandLine.dryRun;
#if !defined(BREVANTO_UNRECORDED)
    runOptions.journal = &journal;
#endif
    runOptions.jobs = commandLine.jobs;
    const EditRunResult result = RunEdit(commandLine.commands, files, sink, runOptions);
    const Listing listing = finishListing();
    sink.ClearProgress();
    if (result.stopped || listing.stopped) {
        std::fflush(stdout);
        WriteError("interrupted after " + std::to_string(result.filesDone) + " of " +
                   std::to_string(files.Count()) + " files; no file was left half-written");
        std::_Exit(128 + g_pendingSignal);
    }

    bool failed = sink.accessErrors || listing.unreadableFolders;
    if (!result.journalError.empty()) {
        WriteError(result.journalError);
        failed = true;
    }
    for (FileStatus status : result.statuses) {
        failed = failed || status == FileStatus::NotFound || status == FileStatus::ReadOnly;
    }
    const std::size_t fileCount = files.Count();
    if (commandLine.report) {
        for (std::size_t i = 0; i < fileCount; ++i) {
            out.WriteRecord(std::string(FileStatusText(result.Combined(i))) + "\t", files.Path(i));
        }
    }
    out.WriteRecord(commandLine.dryRun ? DryRunSummaryText(result.changes, fileCount)
                                       : SummaryText(result.changes, fileCount));
    return failed ? 1 : 0;
}

int Run(const CommandLine& commandLine, std::vector<std::string>&& listed, Output& out,
        journal::Journal& journal) {
    if (commandLine.dir && !commandLine.list) {
        DeferTerminatingSignals();
        GrowingFileList files;
        RunOptions confined = ConfinedToStart(commandLine, listed);
        FeedingWalk walk(commandLine, std::move(listed), files);
        return EditFiles(
            commandLine, files, [&walk] { return walk.Join(); }, out, journal, std::move(confined));
    }
    bool unreadableFolders = false;
    RunOptions confined = ConfinedToStart(commandLine, listed);
    const std::vector<std::string> files =
        ListFiles(commandLine, std::move(listed), unreadableFolders);
    if (commandLine.list) {
        for (const std::string& file : files) {
            out.WriteRecord({}, file);
        }
        return unreadableFolders ? 1 : 0;
    }
    DeferTerminatingSignals();
    FileVector source(files);
    return EditFiles(
        commandLine, source,
        [unreadableFolders] {
            return Listing{unreadableFolders, false};
        },
        out, journal, std::move(confined));
}

}  // namespace
}  // namespace brevanto::cli

int main(int argc, char** argv) {
    using namespace brevanto::cli;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    const CommandLine& commandLine = parsed.commandLine;
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    IgnoreBrokenPipes();
    Output out(commandLine.nullSeparated);
    if (!parsed.error.empty()) {
        WriteError(parsed.error);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
        return 2;
    }
    if (commandLine.help || commandLine.version) {
        out.Write(commandLine.help ? HelpText()
                                   : std::string(kProgram) + " " + BREVANTO_VERSION + "\n");
        return out.Finish() ? 0 : 1;
    }
    if (commandLine.dir) {
        const std::string error = CheckStartDirectory(*commandLine.dir);
        if (!error.empty()) {
            WriteError(error);
            return 2;
        }
    }
    std::vector<std::string> listed;
    for (const std::string& source : commandLine.filesFrom) {
        const std::string error = ReadFileList(source, commandLine.nullSeparated, listed);
        if (!error.empty()) {
            WriteError(error);
            return 2;
        }
    }
    // Whatever it was started for, the program first finishes a run that was killed.
    brevanto::journal::Journal journal(JournalSettings(commandLine.sync));
    RecoverInterruptedRuns(journal, stderr);
    int status = 0;
    if (commandLine.undo) {
        status = UndoLastRun(journal, stdout, stderr);
    } else if (commandLine.history) {
        status = PrintHistory(journal, stdout, stderr);
    } else {
        status = Run(commandLine, std::move(listed), out, journal);
    }
    return out.Finish() ? status : 1;
}
