// SPDX-License-Identifier: MIT
#include "selection/CollectRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "selection/DirectoryListing.h"
#include "selection/GitIgnore.h"
#include "selection/Wildcard.h"

namespace brevanto {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBatchInterval = std::chrono::milliseconds(50);

// Folders of version control systems, whose files are their history and settings.
constexpr std::array<std::string_view, 6> kVcsFolders = {".bzr", ".git", ".hg",
                                                         ".svn", "CVS",  "_darcs"};

bool IsVcsFolder(std::string_view name) {
    return std::find(kVcsFolders.begin(), kVcsFolders.end(), name) != kVcsFolders.end();
}

struct Directory {
    std::string prefix;        // the directory's path followed by "/"
    DirectoryListing listing;  // filled by the folder walk, emptied once its files are listed
    bool skipped = false;      // on a kernel file system: neither counted nor searched
    // The ignore rules in force for its entries: its parent's until it is read, then with its
    // own .gitignore.
    GitIgnoreFrames::Frame ignore = GitIgnoreFrames::kNone;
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
        ++m_count;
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

    std::size_t Count() const { return m_count; }

private:
    CollectSink& m_sink;
    std::size_t m_limit;
    std::size_t m_count = 0;
    Clock::time_point m_last;
    std::vector<std::string> m_batch;
};

// One collection run: the folder walk, then the files of each folder found.
class Collector {
public:
    Collector(const CollectOptions& options, const std::atomic<bool>& stop, CollectSink& sink)
        : m_options(options),
          m_stop(stop),
          m_sink(sink),
          m_patterns(ParsePatterns(options.fileTypes)),
          m_exclude(options.exclude.empty() ? std::vector<std::string>()
                                            : ParsePatterns(options.exclude)) {}

    CollectOutcome Run();

private:
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

    // Reads every folder to search, breadth-first (the start directory alone without
    // subdirectories), leaving each listing for ListFiles. False when stopped.
    bool WalkFolders();
    // Lists a folder, tells the sink when it cannot, and sets aside what the options leave out.
    void Read(Directory& directory, bool isStart);
    void StartIgnoreRules(Directory& start);
    void ReadIgnoreFiles(Directory& directory);
    // `followLink` for a repository's info/exclude, which git reads through a link; `lead` as
    // GitIgnoreFrames::Add takes it.
    GitIgnoreFrames::Frame AddIgnoreFile(GitIgnoreFrames::Frame parent, std::size_t folderLength,
                                         const std::string& path, bool followLink = false,
                                         std::string lead = {});
    void SetAside(Directory& directory);

    // Hands the matching files of each folder to the batcher. False when stopped.
    bool ListFiles(Batcher& batcher);
    bool LinkListable(const std::string& path);
    const std::string& RealStartPrefix();

    const CollectOptions& m_options;
    const std::atomic<bool>& m_stop;
    CollectSink& m_sink;
    const KernelFileSystems m_kernel;
    const std::vector<std::string> m_patterns;
    const std::vector<std::string> m_exclude;
    // The list grows while it is walked; std::deque keeps every element in place meanwhile.
    std::deque<Directory> m_directories;
    std::size_t m_kernelFolders = 0;  // below the start directory
    CollectSummary m_summary;
    GitIgnoreFrames m_ignore;
    std::string m_ignorePath;                      // scratch for the path an ignore rule is asked
    std::optional<std::string> m_realStartPrefix;  // resolved on the first link met
};

CollectOutcome Collector::Run() {
    m_sink.Started();
    std::error_code error;
    const std::string start = StartPrefix(m_options.startDir, error);
    if (start.empty()) {
        ++m_summary.unreadableFolders;
        m_sink.FolderUnreadable(m_options.startDir.string(), error.message());
    } else {
        m_directories.push_back(Directory{start, {}, false, GitIgnoreFrames::kNone});
    }
    if (!WalkFolders() || Stopped()) {
        return CollectOutcome::Stopped;
    }
    m_summary.subdirectories =
        m_directories.empty() ? 0 : m_directories.size() - 1 - m_kernelFolders;
    m_sink.SubdirectoriesCounted(m_summary.subdirectories);

    Batcher batcher(m_sink, m_options.batchLimit);
    if (!ListFiles(batcher) || Stopped()) {
        return CollectOutcome::Stopped;
    }
    batcher.Deliver();
    if (Stopped()) {
        return CollectOutcome::Stopped;
    }
    m_summary.files = batcher.Count();
    m_sink.Finished(m_summary);
    return CollectOutcome::Finished;
}

bool Collector::WalkFolders() {
    for (std::size_t i = 0; i < m_directories.size(); ++i) {
        if (Stopped()) {
            return false;
        }
        Directory& directory = m_directories[i];
        Read(directory, i == 0);
        if (!m_options.includeSubdirectories) {
            break;
        }
        for (const DirectoryListing::Entry& entry : directory.listing.Entries()) {
            if (Stopped()) {
                return false;
            }
            if (entry.type == EntryType::Directory) {
                std::string prefix = directory.prefix;
                prefix += directory.listing.Name(entry);
                prefix += '/';
                m_directories.push_back(Directory{std::move(prefix), {}, false, directory.ignore});
            }
        }
    }
    return true;
}

void Collector::Read(Directory& directory, bool isStart) {
    if (isStart && m_options.gitignore) {
        StartIgnoreRules(directory);
    }
    const std::string path = DirectoryPath(directory.prefix);
    // The start directory may be a link the user chose; links found below it are not
    // followed, so the walk cannot loop.
    switch (directory.listing.Read(path, isStart, m_kernel)) {
        case DirectoryListing::Outcome::Read:
            break;
        case DirectoryListing::Outcome::KernelFileSystem:
            directory.skipped = true;
            m_kernelFolders += isStart ? 0 : 1;
            return;
        case DirectoryListing::Outcome::Unreadable:
            ++m_summary.unreadableFolders;
            m_sink.FolderUnreadable(path,
                                    std::system_category().message(directory.listing.Error()));
            return;
    }
    if (m_options.gitignore) {
        ReadIgnoreFiles(directory);
    }
    SetAside(directory);
}

// The rules that reach the start directory from above: those of the repository it lies in, from
// the repository's top down to the start directory's parent. The start directory itself is
// searched even where they ignore it: it was chosen. They are looked for where the start
// directory really is, as git looks for them: a link on the way to it leads elsewhere.
void Collector::StartIgnoreRules(Directory& start) {
    const std::string real = RealStartPrefix().empty() ? start.prefix : RealStartPrefix();
    std::size_t top = std::string::npos;
    std::optional<std::string> exclude;
    for (std::size_t end = real.size() - 1; end > 0 && top == std::string::npos;) {
        end = real.rfind('/', end - 1);
        exclude = RepositoryExcludeFile(real.substr(0, end + 1) + ".git");
        if (exclude) {
            top = end + 1;
        }
    }
    if (top == std::string::npos) {
        return;
    }
    // Each file's patterns see the start directory's paths from the file's folder. Where the
    // start directory is as named, that is a part of the paths it lists; else the way from the
    // folder to its real place leads them.
    const bool asNamed = real == start.prefix;
    const auto add = [&](GitIgnoreFrames::Frame parent, std::size_t folder, const std::string& path,
                         bool followLink) {
        return asNamed ? AddIgnoreFile(parent, folder, path, followLink)
                       : AddIgnoreFile(parent, start.prefix.size(), path, followLink,
                                       real.substr(folder));
    };
    start.ignore = add(GitIgnoreFrames::kNone, top, *exclude, true);
    for (std::size_t length = top; length < real.size(); length = real.find('/', length) + 1) {
        start.ignore = add(start.ignore, length, real.substr(0, length) + ".gitignore", false);
    }
}

void Collector::ReadIgnoreFiles(Directory& directory) {
    const DirectoryListing& listing = directory.listing;
    const DirectoryListing::Entry* git = listing.Find(".git");
    if (git != nullptr && git->type != EntryType::Other) {
        // A repository of its own: the rules of the trees around it stop here.
        if (const std::optional<std::string> exclude =
                RepositoryExcludeFile(directory.prefix + ".git")) {
            directory.ignore =
                AddIgnoreFile(GitIgnoreFrames::kNone, directory.prefix.size(), *exclude, true);
        }
    }
    const DirectoryListing::Entry* file = listing.Find(".gitignore");
    if (file != nullptr && file->type == EntryType::File) {
        directory.ignore = AddIgnoreFile(directory.ignore, directory.prefix.size(),
                                         directory.prefix + ".gitignore");
    }
}

GitIgnoreFrames::Frame Collector::AddIgnoreFile(GitIgnoreFrames::Frame parent,
                                                std::size_t folderLength, const std::string& path,
                                                bool followLink, std::string lead) {
    const std::optional<std::string> text = ReadIgnoreFile(path, followLink);
    return text ? m_ignore.Add(parent, folderLength, GitIgnoreList::Parse(*text), std::move(lead))
                : parent;
}

// Marks the entries that the options leave out as Other, which neither phase lists or enters.
void Collector::SetAside(Directory& directory) {
    DirectoryListing& listing = directory.listing;
    const bool skipVcs = !m_options.includeVcs;
    const bool ignore = directory.ignore != GitIgnoreFrames::kNone;
    if (!skipVcs && m_exclude.empty() && !ignore) {
        return;
    }
    const auto& entries = listing.Entries();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const EntryType type = entries[e].type;
        if (type == EntryType::Other) {
            continue;
        }
        const std::string_view name = listing.Name(entries[e]);
        const bool isDirectory = type == EntryType::Directory;
        // A ".git" that is not a folder (a submodule's or a linked worktree's) names the
        // repository's folder: it is version control's too.
        bool leftOut = (skipVcs && (isDirectory ? IsVcsFolder(name) : name == ".git")) ||
                       std::any_of(m_exclude.begin(), m_exclude.end(),
                                   [name](const std::string& p) { return WildcardMatch(p, name); });
        if (!leftOut && ignore) {
            m_ignorePath.assign(directory.prefix).append(name);
            leftOut = m_ignore.Ignored(directory.ignore, m_ignorePath, isDirectory);
        }
        if (leftOut) {
            listing.SetType(e, EntryType::Other);
        }
    }
}

bool Collector::ListFiles(Batcher& batcher) {
    // Each directory, and within it each pattern, in order.
    for (Directory& directory : m_directories) {
        if (directory.skipped) {
            continue;
        }
        DirectoryListing& listing = directory.listing;
        const auto& entries = listing.Entries();
        for (const std::string& pattern : m_patterns) {
            if (Stopped()) {
                return false;
            }
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if (Stopped()) {
                    return false;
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
                    const bool listable = LinkListable(path);
                    listing.SetType(e, listable ? EntryType::File : EntryType::Other);
                    if (!listable) {
                        continue;
                    }
                }
                batcher.Add(std::move(path));
            }
        }
        listing.Clear();
        batcher.DeliverIfDue();
    }
    return true;
}

// A link is listed when it leads to a regular file, off the kernel's file systems, inside the
// start directory unless links may lead anywhere.
bool Collector::LinkListable(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr),
                                                             &std::free);
    if (!target) {
        return false;
    }
    const int fd = open(target.get(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && !m_kernel.Holds(fd);
    close(fd);
    if (!file) {
        return false;
    }
    const std::string& inside = RealStartPrefix();
    return m_options.followLinks ||
           (!inside.empty() && std::string_view(target.get()).substr(0, inside.size()) == inside);
}

// The start directory with every link in it resolved, followed by "/"; empty when it cannot be
// resolved.
const std::string& Collector::RealStartPrefix() {
    if (!m_realStartPrefix) {
        m_realStartPrefix.emplace();
        const std::unique_ptr<char, decltype(&std::free)> real(
            realpath(DirectoryPath(m_directories.front().prefix).c_str(), nullptr), &std::free);
        if (real) {
            m_realStartPrefix->assign(real.get());
            if (m_realStartPrefix->back() != '/') {
                *m_realStartPrefix += '/';
            }
        }
    }
    return *m_realStartPrefix;
}

}  // namespace

std::string StartPrefix(const std::filesystem::path& startDir, std::error_code& error) {
    std::filesystem::path absolute = startDir;
    if (absolute.is_relative()) {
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

CollectOutcome CollectFiles(const CollectOptions& options, const std::atomic<bool>& stop,
                            CollectSink& sink) {
    return Collector(options, stop, sink).Run();
}

}  // namespace brevanto
