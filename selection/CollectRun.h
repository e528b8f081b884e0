// SPDX-License-Identifier: MIT
// The file collection run without a window: from a start directory, a file-types text and the
// options of what to leave out, it yields the matching files in order, and says what it did.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace brevanto {

struct CollectOptions {
    std::filesystem::path startDir;  // may be relative; taken against the current directory
    std::string fileTypes;           // as typed, e.g. "*.htm; *.html"
    bool includeSubdirectories = false;
    // Folders of version control (.git, .hg, .svn, .bzr, _darcs, CVS) are entered only with this.
    bool includeVcs = false;
    // Names of files and folders to leave out, in the syntax of the file types ("*.min.js; build");
    // a folder left out is not entered.
    std::string exclude;
    // Leave out what the tree's .gitignore files, and its repository's info/exclude, ignore.
    bool gitignore = false;
    // List links to files that lead out of the start directory too (never into the kernel's
    // file systems).
    bool followLinks = false;
    // Files are handed to the sink in batches of at most this many paths, and sooner when
    // about 50 ms have passed since the last batch.
    std::size_t batchLimit = 4096;
};

struct CollectSummary {
    std::size_t files = 0;              // the files this run listed
    std::size_t subdirectories = 0;     // the folders below the start directory it searched
    std::size_t unreadableFolders = 0;  // the folders it could not read, each told to the sink
};

// What a collection run tells whoever drives it, as it happens, on the thread that runs it.
class CollectSink {
public:
    virtual ~CollectSink() = default;

    // The run begins; nothing has been looked at yet.
    virtual void Started() {}

    // The folder walk is over: this many folders below the start directory will be searched.
    virtual void SubdirectoriesCounted(std::size_t /*subdirectories*/) {}

    // Files found, in collection order. Called with batches, so a window can insert thousands
    // at once. Each entry is a full path as the system spells it (bytes, UTF-8 on this
    // platform): plain strings, because building a std::filesystem::path for each of hundreds of
    // thousands of files would cost more than finding them.
    virtual void AddFiles(std::vector<std::string>&& batch) = 0;

    // A folder the run should have searched and could not: `path` as the system spells it,
    // `reason` the system's message ("Permission denied", "File name too long"...).
    virtual void FolderUnreadable(const std::string& path, const std::string& reason) = 0;

    // The run ended without being stopped.
    virtual void Finished(const CollectSummary& summary) = 0;
};

enum class CollectOutcome { Finished, Stopped };

// The start directory as the collection spells the paths of its files: absolute, lexically
// normal, ending with "/". Empty, with `error` set, when a relative path cannot be resolved
// because the current directory is unknown.
std::string StartPrefix(const std::filesystem::path& startDir, std::error_code& error);

// Runs the collection. `stop` is polled before each directory, each pattern pass and each entry;
// a stopped run tells the sink nothing more (what was delivered stays).
// Paths are absolute and lexically normal (a relative start directory is taken against the
// current directory); folders come breadth-first, and within one folder each pattern in turn
// takes the entries in byte order of their names. Only regular files and links to them are
// listed, a link only when it resolves inside the start directory unless `followLinks` is set;
// links to directories are not followed, and directories on the kernel's file systems (proc,
// sysfs, devtmpfs, ...) are neither counted nor searched. A folder that cannot be opened or read
// (a missing start directory, no permission, a path longer than the system takes) yields
// nothing and is told to the sink.
CollectOutcome CollectFiles(const CollectOptions& options, const std::atomic<bool>& stop,
                            CollectSink& sink);

}  // namespace brevanto
