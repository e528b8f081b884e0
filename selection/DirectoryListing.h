// SPDX-License-Identifier: MIT
// Reading one directory for the collection run: its entries with their types, sorted by the
// bytes of their names, and the test that keeps the walk out of the kernel's virtual file
// systems.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brevanto {

enum class EntryType : std::uint8_t {
    Directory,  // a real directory (never a link to one)
    File,       // a regular file
    Link,       // a symbolic link whose target has not been looked at yet
    Other,      // FIFO, socket, device, dangling link, link to a non-file...
};

// The mounts of kernel file systems (proc, sysfs, devtmpfs, ...), read once from the mount table.
// A directory on one of them is never read, so a walk from "/" cannot reach kernel settings.
class KernelFileSystems {
public:
    KernelFileSystems();

    // True when the open directory `fd` lies on a kernel file system.
    bool Holds(int fd) const;

private:
    std::unordered_set<std::uint64_t> m_devices;  // st_dev of the mounts found in the table
};

class DirectoryListing {
public:
    struct Entry {
        std::uint32_t offset;  // into the name buffer
        std::uint32_t length;
        EntryType type;
    };

    enum class Outcome { Read, Unreadable, KernelFileSystem };

    // Reads the directory `path` ("/" or without a trailing "/"). With `followLink` false a
    // symbolic link is not opened. Without Read the listing is empty, and when Unreadable,
    // Error() holds the system's error number.
    Outcome Read(const std::string& path, bool followLink, const KernelFileSystems& kernel);
    int Error() const { return m_error; }

    const std::vector<Entry>& Entries() const { return m_entries; }
    std::string_view Name(const Entry& entry) const {
        return std::string_view(m_names).substr(entry.offset, entry.length);
    }
    // The entry called `name`, or nullptr.
    const Entry* Find(std::string_view name) const;

    // Settles the type of a link entry once its target has been looked at, or sets an entry
    // aside (Other) so that the walk neither lists nor enters it.
    void SetType(std::size_t index, EntryType type) { m_entries[index].type = type; }

    void Clear();

private:
    std::string m_names;  // the entry names, one after another
    std::vector<Entry> m_entries;
    int m_error = 0;
};

}  // namespace brevanto
