// The file collection run without a window: from a start directory, a file-types text and the
// subdirectory option, it yields the matching files in order, with the status texts.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brevanto {

struct CollectOptions {
    std::filesystem::path startDir;  // may be relative; taken against the current directory
    std::string fileTypes;           // as typed, e.g. "*.htm; *.html"
    bool includeSubdirectories = false;
    // Files are handed to the sink in batches of at most this many paths, and sooner when
    // about 50 ms have passed since the last batch.
    std::size_t batchLimit = 4096;
};

// What a collection run tells whoever drives it. Called on the thread that runs the collection.
class CollectSink {
public:
    virtual ~CollectSink() = default;

    // Status bar part 0 and part 1 texts.
    virtual void SetStatusText(int part, const std::string& text) = 0;

    // Appends files to the list, in collection order. Called with batches, so a window can
    // insert thousands at once. Each entry is a full path as the system spells it (bytes, UTF-8
    // on this platform): plain strings, because building a std::filesystem::path for each of
    // hundreds of thousands of files would cost more than finding them.
    virtual void AddFiles(std::vector<std::string>&& batch) = 0;

    // The number of entries in the list now, earlier runs' included (for the final text).
    virtual std::size_t FileCount() = 0;
};

enum class CollectOutcome { Finished, Stopped };

// Runs the collection. `stop` is polled before each directory, each pattern pass and each entry;
// a stopped run sets no further text and delivers no further batch (what was delivered stays).
// Paths are absolute and lexically normal (a relative start directory is taken against the
// current directory); within one directory entries come in byte order of their names. Only
// regular files and links to them are listed; links to directories are not followed, and
// directories on the kernel's file systems (proc, sysfs, devtmpfs, ...) are neither counted nor
// searched. A directory that cannot be read yields nothing, and no message.
CollectOutcome CollectFiles(const CollectOptions& options, const std::atomic<bool>& stop,
                            CollectSink& sink);

// "1 file selected for editing" / "%d files selected for editing".
std::string FileCountText(std::size_t files);

// "1 subdirectory will be searched" / "%d subdirectories will be searched".
std::string SubdirectoryCountText(std::size_t subdirectories);

// "%d files selected for editing (%d subdirectories)" and its singular forms.
std::string CollectedText(std::size_t files, std::size_t subdirectories);

}  // namespace brevanto
