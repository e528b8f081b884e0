#include "selection/CollectRun.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <system_error>

#include "engine/EditRun.h"
#include "selection/DirectoryListing.h"
#include "selection/Wildcard.h"

namespace brevanto {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBatchInterval = std::chrono::milliseconds(50);

// The start directory as an absolute, lexically normal path ending with "/". Empty when a
// relative path cannot be resolved because the current directory is unknown.
std::string StartPrefix(const std::filesystem::path& startDir) {
    std::filesystem::path absolute = startDir;
    if (absolute.is_relative()) {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            return {};
        }
        absolute = current / startDir;
    }
    std::string text = absolute.lexically_normal().string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

struct Directory {
    std::string prefix;        // the directory's path followed by "/"
    DirectoryListing listing;  // filled by the directory phase, or by the file phase without it
    bool skipped = false;      // on a kernel file system: neither counted nor searched
};

// The path of the directory itself, as the system calls want it.
std::string DirectoryPath(const std::string& prefix) {
    return prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
}

// Collects paths and hands them over in batches.
class Batcher {
public:
    Batcher(CollectSink& sink, std::size_t limit)
        : m_sink(sink), m_limit(limit == 0 ? 1 : limit), m_last(Clock::now()) {}

    void Add(std::string&& path) {
        m_batch.push_back(std::move(path));
        // The clock is read every 64 files only: cheap as it is, it would show in a walk that
        // costs little more per file.
        if (m_batch.size() >= m_limit) {
            Deliver();
        } else if (m_batch.size() % 64 == 0) {
            DeliverIfDue();
        }
    }

    void DeliverIfDue() {
        if (!m_batch.empty() && Clock::now() - m_last >= kBatchInterval) {
            Deliver();
        }
    }

    void Deliver() {
        if (!m_batch.empty()) {
            m_sink.AddFiles(std::move(m_batch));
            m_batch = {};
            m_batch.reserve(std::min<std::size_t>(m_limit, 1024));
        }
        m_last = Clock::now();
    }

private:
    CollectSink& m_sink;
    std::size_t m_limit;
    Clock::time_point m_last;
    std::vector<std::string> m_batch;
};

}  // namespace

CollectOutcome CollectFiles(const CollectOptions& options, const std::atomic<bool>& stop,
                            CollectSink& sink) {
    const auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
    const std::vector<std::string> patterns = ParsePatterns(options.fileTypes);
    const std::string start = StartPrefix(options.startDir);
    const KernelFileSystems kernel;

    sink.SetStatusText(0, "Searching for subdirectories to use...");
    sink.SetStatusText(1, SummaryText(0, 0));

    // Directory phase: the list grows while it is walked, so directories come breadth-first.
    // std::deque keeps every element in place as the list grows.
    std::deque<Directory> directories;
    if (!start.empty()) {
        directories.push_back(Directory{start, {}, false});
    }
    std::size_t skipped = 0;
    if (options.includeSubdirectories) {
        for (std::size_t i = 0; i < directories.size(); ++i) {
            if (stopped()) {
                return CollectOutcome::Stopped;
            }
            Directory& directory = directories[i];
            // The start directory may be a link the user chose; links found below it are not
            // followed, so the walk cannot loop.
            if (directory.listing.Read(DirectoryPath(directory.prefix), i == 0, kernel) ==
                    DirectoryListing::Outcome::KernelFileSystem &&
                i != 0) {
                directory.skipped = true;
                ++skipped;
            }
            for (const DirectoryListing::Entry& entry : directory.listing.Entries()) {
                if (stopped()) {
                    return CollectOutcome::Stopped;
                }
                if (entry.type == EntryType::Directory) {
                    std::string prefix = directory.prefix;
                    prefix += directory.listing.Name(entry);
                    prefix += '/';
                    directories.push_back(Directory{std::move(prefix), {}, false});
                }
            }
        }
    }
    if (stopped()) {
        return CollectOutcome::Stopped;
    }
    const std::size_t subdirectories = directories.empty() ? 0 : directories.size() - 1 - skipped;
    sink.SetStatusText(0, SubdirectoryCountText(subdirectories));

    // File phase: each directory, and within it each pattern, in order.
    Batcher batcher(sink, options.batchLimit);
    for (std::size_t i = 0; i < directories.size(); ++i) {
        Directory& directory = directories[i];
        if (directory.skipped) {
            continue;
        }
        if (!options.includeSubdirectories) {
            directory.listing.Read(DirectoryPath(directory.prefix), true, kernel);
        }
        DirectoryListing& listing = directory.listing;
        const auto& entries = listing.Entries();
        for (const std::string& pattern : patterns) {
            if (stopped()) {
                return CollectOutcome::Stopped;
            }
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if (stopped()) {
                    return CollectOutcome::Stopped;
                }
                const DirectoryListing::Entry& entry = entries[e];
                if (entry.type == EntryType::Directory || entry.type == EntryType::Other ||
                    !WildcardMatch(pattern, listing.Name(entry))) {
                    continue;
                }
                const std::string_view name = listing.Name(entry);
                std::string path;
                path.reserve(directory.prefix.size() + name.size());
                path.append(directory.prefix).append(name);
                if (entry.type == EntryType::Link) {
                    const EntryType target = TypeOfTarget(path);
                    listing.SetType(e,
                                    target == EntryType::File ? EntryType::File : EntryType::Other);
                    if (target != EntryType::File) {
                        continue;
                    }
                }
                batcher.Add(std::move(path));
            }
        }
        listing.Clear();
        batcher.DeliverIfDue();
    }
    if (stopped()) {
        return CollectOutcome::Stopped;
    }
    batcher.Deliver();
    if (stopped()) {
        return CollectOutcome::Stopped;
    }
    sink.SetStatusText(0, CollectedText(sink.FileCount(), subdirectories));
    return CollectOutcome::Finished;
}

std::string FileCountText(std::size_t files) {
    return files == 1 ? std::string("1 file selected for editing")
                      : std::to_string(files) + " files selected for editing";
}

std::string SubdirectoryCountText(std::size_t subdirectories) {
    return subdirectories == 1
               ? std::string("1 subdirectory will be searched")
               : std::to_string(subdirectories) + " subdirectories will be searched";
}

std::string CollectedText(std::size_t files, std::size_t subdirectories) {
    return FileCountText(files) +
           (subdirectories == 1 ? std::string(" (1 subdirectory)")
                                : " (" + std::to_string(subdirectories) + " subdirectories)");
}

}  // namespace brevanto
