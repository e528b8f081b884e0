// The edit run: every command of the criteria list applied, in order, to every file of the list.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Criteria.h"
#include "engine/FileStatus.h"

namespace brevanto {

// What a run tells whoever drives it. Called on the thread that runs the edit; an implementation
// that owns a window marshals each call to the window's thread.
class EditRunSink {
public:
    virtual ~EditRunSink() = default;

    // The run's status text: "Editing files..." at the start, the summary at the end.
    virtual void SetStatusText(const std::string& text) = 0;

    // A command begins: progress goes from 0 to `fileCount`.
    virtual void BeginCommand(std::size_t commandIndex, std::size_t fileCount) = 0;

    // `filesDone` files of the current command are done. Called once per file; a window
    // coalesces these calls itself.
    virtual void SetProgress(std::size_t filesDone) = 0;

    // A file access error. Returns when the error has been shown; the run then goes on.
    virtual void ReportAccessError(const std::filesystem::path& path,
                                   const std::string& systemMessage) = 0;
};

struct EditRunResult {
    // One status per operation, command-major: command 0 for every file, then command 1, ...
    // Commands of an unknown kind record nothing.
    std::vector<FileStatus> statuses;
    std::size_t changes = 0;  // operations that returned Updated
    std::string summary;      // "%d changes made in %d files" and its singular forms
};

// Decodes every row into a command string, then applies each command to every file in list
// order. Never stops early: every file is visited for every command.
EditRunResult RunEdit(const std::vector<CriterionRow>& rows,
                      const std::vector<std::filesystem::path>& files, EditRunSink& sink);

// The same run over paths kept as their bytes (as the command line collects them), so that no
// path object is built per file.
EditRunResult RunEditOnBytePaths(const std::vector<CriterionRow>& rows,
                                 const std::vector<std::string>& files, EditRunSink& sink);

// "1 change made in 1 file", "1 change made in %d files", "%d changes made in 1 file",
// "%d changes made in %d files".
std::string SummaryText(std::size_t changes, std::size_t files);

// The status to show for file `fileIndex` of a run over `fileCount` files: Updated if any
// command updated it, else NotFound or ReadOnly if a command returned that (the first such),
// else Unchanged.
FileStatus CombinedStatus(const std::vector<FileStatus>& statuses, std::size_t fileCount,
                          std::size_t fileIndex);

}  // namespace brevanto
