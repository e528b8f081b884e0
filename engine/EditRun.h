// SPDX-License-Identifier: MIT
// The edit run: every command of the list applied, in order, to each file of the list.
//
// A run is file-major. Each file is opened, locked and read once; every command is applied in
// list order to the content the command before it left; the file is written at most once, and
// only when its final content differs from what was read. For a list that names every file once,
// each file ends exactly as if each command had been a pass of its own over every file.
//
// Statuses: one per command and file. A command is Updated when it changed the content it was
// given (so a file whose commands cancel each other out, such as "a" to "b" then "b" to "a" on a
// file without "b", is reported Updated twice and not written). For a Replace a missing file is
// NotFound and a file that may not be written ReadOnly; those are statuses, not errors. Every
// other failure is one AccessError for the file, however many commands it has: opening it (for
// the Add commands, a missing or read-only file too), reading it, holding its edited content,
// writing it. A file that fails so is left as it was and every command on it is Unchanged (the
// Replace commands keep NotFound or ReadOnly). A file whose write succeeded but whose closing
// failed is reported and keeps its statuses: the new content is in place.
//
// A file reached again by a later entry of the list (the same path, another link to it, the
// same device and inode) after it was opened in this run is left alone: Unchanged for every
// command, no error, so no command is ever applied twice to one file in one run, and a file in
// use by another process is told once however often it is listed.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/FileSource.h"
#include "engine/FileStatus.h"

namespace brevanto {

namespace journal {
class Journal;
}

// What a run tells whoever drives it: typed events, no display text. Called on the thread that
// runs the edit; a window posts each call to its own thread (fire and forget), except
// AccessError, the one call a run waits on.
class EditRunSink {
public:
    virtual ~EditRunSink() = default;

    // File `index` of `fileCount` is about to be edited; `fileCount` is 0 while the list is still
    // growing (a FileSource not yet complete).
    virtual void FileStarted(std::size_t /*index*/, std::size_t /*fileCount*/) {}

    // File `index` is done: one status per command, in command order. Files finish in list
    // order, so `index + 1` files are done.
    virtual void FileFinished(std::size_t /*index*/, std::span<const FileStatus> /*statuses*/) {}

    // A file access error: `path` as listed, and the system's description of the cause. Returns
    // once it has been shown; the run then goes on. No file of the run is held open meanwhile.
    virtual void AccessError(const std::string& path, const std::string& systemMessage) = 0;

    // Dry runs only, for a sink that does not WantsDiffInPieces: file `index` would change from
    // `oldContent` to `newContent`. Told before FileFinished of the same file; the views last for
    // the call only.
    virtual void FileChange(std::size_t /*index*/, std::string_view /*oldContent*/,
                            std::string_view /*newContent*/) {}

    // Dry runs only: file `index` would change. A sink that WantsDiffInPieces is told its unified
    // diff by FileDiffPart, what diff::AppendUnifiedDiff makes of its path as listed and its old
    // and new contents, made where the file was edited (so a dry run, too, edits on several
    // workers): in one part, or in several, in order, for a file whose diff is told as it is made
    // (a file over 1 MiB on one thread, over 8 MiB on several, and every file edited in pieces,
    // RunOptions::chunkedFrom, whose diff is made without holding either content). Another sink
    // is told FileChange, or for a file edited in pieces FileChangeNotShown, with its old and new
    // sizes. Told before FileFinished of the same file.
    virtual bool WantsDiffInPieces() const { return false; }
    // A sink that also WantsUtf16AsText is told a UTF-16 file's diff as that of its text, decoded
    // to UTF-8 without its byte order mark (for a person to read, not for patch), which is what
    // diff::AppendUnifiedDiff makes of Utf16TextAsUtf8 of its old and new contents.
    virtual bool WantsUtf16AsText() const { return false; }
    // Returns whether the sink wants the diff's further parts: once it does not, the file's diff
    // ends there (a window that keeps only the start of a long diff saves making the rest).
    virtual bool FileDiffPart(std::size_t /*index*/, std::string_view /*text*/) { return true; }
    virtual void FileChangeNotShown(std::size_t /*index*/, std::size_t /*oldSize*/,
                                    std::size_t /*newSize*/) {}
};

// A start directory of files in a run's list (see RunOptions::collectedRoots): `prefix` as the
// collection spells its files' paths (absolute, ending with "/"), and whether the collection
// listed links that lead out of it.
struct CollectedRoot {
    std::string prefix;
    bool followLinks = false;
};

struct RunOptions {
    // Polled between files: once set, the run ends after the file in progress. A dry run, which
    // writes nothing, also polls it between the pieces of a file it edits in pieces with its
    // diff told as it is made (every file over `chunkedFrom`, and some smaller ones: see
    // WantsDiffInPieces): once it is set, while no part of that file's diff has been told, the
    // file is given up there and the run ends as stopped before it. The file given up is not
    // reported (neither FileStarted nor FileFinished, nor a status in the result: filesDone
    // counts the files before it), as a file the stop came before; it is neither previewed nor
    // Unchanged. Once a part of its diff has been told the file is finished, so that no sink is
    // told a diff without its end.
    const std::atomic<bool>* stop = nullptr;
    // A file that holds a NUL byte and no UTF-16 byte order mark is binary: left alone, every
    // command Binary, unless this is set; then it is edited byte for byte like any other.
    bool editBinary = false;

    // Everything a run does but writing: each file is opened, locked, read and edited in memory,
    // then closed (its lock released) as it was; the sink's FileChange is told each change, and
    // the statuses are those the run would give. Nothing is recorded.
    bool dryRun = false;

    // Records the run (see Journal.h): before a file's first byte is overwritten, its old
    // content is in the record, so that the run can be recovered if it is killed, and undone.
    // When the record cannot be written the run changes nothing more: a record that cannot be
    // started leaves every file untouched, one that fails later stops the run after the file
    // that failed. `EditRunResult::journalError` then says why.
    journal::Journal* journal = nullptr;

    // How many files are edited at once: 1 edits them one after the other (opened and read ahead
    // on a second thread), 0 on one worker per processor core. On one worker a recorded run
    // records the rewrites of small files a batch at a time, as each worker does: such a file is
    // reported once its batch is written, an access error ends the batch, and a stop ends the
    // run after the batch in progress. With several workers everything
    // the sink and the result tell stays as with one, in list order on the calling thread; a
    // file is locked only once it is known to change, a stop ends the run after the files in
    // progress, and files after one whose access error is being shown may already be done. A
    // dry run edits on several workers only for a sink that WantsDiffInPieces; a file of more
    // than 8 MiB is then edited by the calling thread at its turn, its diff told as it is made.
    unsigned jobs = 1;

    // A file longer than `chunkedFrom` bytes is edited in pieces of `chunkSize` bytes, with
    // memory bounded by the piece (and the longest match) rather than by the file, and the same
    // result as a whole-file edit. A dry run tells such a file's change by FileDiffPart or
    // FileChangeNotShown. A UTF-16 file is edited in pieces too, its text decoded and encoded
    // back a piece at a time.
    std::size_t chunkedFrom = std::size_t{64} << 20;
    std::size_t chunkSize = std::size_t{4} << 20;

    // A dry run on several workers: the diffs made and not yet told to the sink. Beyond this many
    // bytes the workers take no more files until the sink has been told some (a file's diff can
    // be twice its size).
    std::size_t heldDiffBytes = std::size_t{128} << 20;

    // Where the listed files were found: a file whose path starts with one of these prefixes
    // (the longest) is opened only where it is still reached from beneath it, through links
    // that stay there (the file itself through any link with `followLinks`), as the collection
    // listed it. A folder of the tree swapped for a link since the listing does not lead the run
    // out of the tree: such a file is an access error. Paths in `namedPaths` (files named
    // rather than found) are opened as named, wherever they lead.
    std::vector<CollectedRoot> collectedRoots;
    std::unordered_set<std::string> namedPaths;
};

struct EditRunResult {
    std::string journalError;  // set when the run could not be recorded, and stopped for it
    std::size_t commandCount = 0;
    std::size_t fileCount = 0;  // the files listed when the run ended
    std::size_t filesDone = 0;  // fileCount unless the run was stopped
    bool stopped = false;
    // File-major: the status of command c on file f is statuses[f * commandCount + c], for the
    // files done.
    std::vector<FileStatus> statuses;
    std::size_t changes = 0;  // (command, file) pairs that changed the file

    FileStatus Status(std::size_t file, std::size_t command) const;
    // Updated if any command updated the file, else the first NotFound, ReadOnly or Binary,
    // else Unchanged.
    FileStatus Combined(std::size_t file) const;
};

// Each file is opened, locked and read once, every command is applied to its content in list
// order, and it is written at most once. Files are opened and read a few dozen ahead of the one
// being edited, on a thread of the run's own, or edited on several workers (RunOptions::jobs);
// nothing is held ahead while an error is shown.
EditRunResult RunEdit(const std::vector<EditCommand>& commands,
                      const std::vector<std::string>& files, EditRunSink& sink,
                      const RunOptions& options = {});

// The same run over a list that may still be growing: each file is edited as soon as it is
// listed and its turn comes, and the run ends with the list (or a stop). Everything the sink and
// the result tell is as with the whole list given at once, but for the count FileStarted gives
// while the list grows.
EditRunResult RunEdit(const std::vector<EditCommand>& commands, FileSource& files,
                      EditRunSink& sink, const RunOptions& options = {});

// One file's statuses (one per command) as one: Updated if any is, else the first NotFound,
// ReadOnly or Binary, else Unchanged.
FileStatus CombineStatuses(std::span<const FileStatus> statuses);

// "1 change made in 1 file", "1 change made in %d files", "%d changes made in 1 file",
// "%d changes made in %d files".
std::string SummaryText(std::size_t changes, std::size_t files);

// The same numbers for a dry run: "1 change would be made in 1 file", ...
std::string DryRunSummaryText(std::size_t changes, std::size_t files);

// "An error has occurred while attempting file access on: <path>"
std::string AccessErrorText(std::string_view path);

}  // namespace brevanto
