// SPDX-License-Identifier: MIT
#include "selection/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/KernelFileSystem.h"

namespace brevanto {

namespace {

// File system types whose files are the kernel's own settings and state.
constexpr std::array<std::string_view, 22> kKernelTypes = {
    "proc",       "sysfs",     "devtmpfs",   "devpts",      "cgroup",  "cgroup2",
    "securityfs", "debugfs",   "tracefs",    "configfs",    "bpf",     "pstore",
    "efivarfs",   "selinuxfs", "smackfs",    "binfmt_misc", "fusectl", "mqueue",
    "hugetlbfs",  "nsfs",      "rpc_pipefs", "devfs",
};

// Both the mount table's numbers and st_dev pass through here, so the set compares like with like.
std::uint64_t DeviceKey(dev_t device) {
    return static_cast<std::uint64_t>(device);
}

EntryType TypeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return EntryType::Directory;
    }
    if (S_ISREG(mode)) {
        return EntryType::File;
    }
    if (S_ISLNK(mode)) {
        return EntryType::Link;
    }
    return EntryType::Other;
}

}  // namespace

// If the table cannot be opened, the loop does not run and the set stays empty; Holds() then
// depends on its file system type test alone.
KernelFileSystems::KernelFileSystems() {
    // Each line: id parent major:minor root mount-point options [optional...] - type source ...
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, field;
        fields >> id >> parent >> device;
        // The number of optional fields varies from line to line, so the type can only be found by
        // reading up to the "-". A line that ends before it leaves the stream failed, and the read
        // of `type` below skips that line.
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (!(fields >> type)) {
            continue;
        }
        if (std::find(kKernelTypes.begin(), kKernelTypes.end(), type) == kKernelTypes.end()) {
            continue;
        }
        unsigned major = 0, minor = 0;
        // A field such as "0:22" becomes the device number that fstat reports for files on that
        // mount.
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2) {
            m_devices.insert(DeviceKey(makedev(major, minor)));
        }
    }
}

// Works on the open descriptor, so the answer concerns the very directory about to be read,
// whatever happens to its path meanwhile. The device test covers mounts present when the table was
// read; the type test below can also catch later ones.
bool KernelFileSystems::Holds(int fd) const {
    struct stat status {};
    if (fstat(fd, &status) == 0 && m_devices.count(DeviceKey(status.st_dev)) != 0) {
        return true;
    }
    struct statfs fileSystem {};
    if (fstatfs(fd, &fileSystem) != 0) {
        return true;  // cannot tell: better not read it
    }
    // devtmpfs reports itself as tmpfs, which only the mount table tells apart.
    return IsKernelFileSystemType(static_cast<unsigned long>(fileSystem.f_type));
}

DirectoryListing::Outcome DirectoryListing::Read(const std::string& path, bool followLink,
                                                 const KernelFileSystems& kernel) {
    Clear();
    // O_DIRECTORY makes the open fail on anything but a directory. O_NOFOLLOW concerns the last
    // component only; links earlier in the path are still followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        m_error = errno;
        return Outcome::Unreadable;
    }
    // Tested before the first readdir, so no entry of a kernel file system is ever requested.
    if (kernel.Holds(fd)) {
        close(fd);
        return Outcome::KernelFileSystem;
    }
    // On success the stream owns `fd`, and closedir closes it. On failure it is still ours to
    // close, after errno has been saved, since close may change it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        m_error = errno;
        close(fd);
        return Outcome::Unreadable;
    }
    // readdir tells its end from a failure only through errno.
    for (errno = 0; const dirent* entry = readdir(dir); errno = 0) {
        const char* name = entry->d_name;
        // Drops exactly "." and ".."; hidden names such as ".git" and names such as "..a" stay.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        EntryType type = EntryType::Other;
        switch (entry->d_type) {
            case DT_DIR:
                type = EntryType::Directory;
                break;
            case DT_REG:
                type = EntryType::File;
                break;
            case DT_LNK:
                type = EntryType::Link;
                break;
            // Some file systems leave the type out of the entry. The query is relative to the open
            // directory and does not follow links, so a link stays a Link here too; if it fails,
            // the entry stays Other.
            case DT_UNKNOWN: {
                struct stat status {};
                if (fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = TypeOfMode(status.st_mode);
                }
                break;
            }
            default:
                break;
        }
        const std::string_view view(name);
        // The offset is the buffer's size before the name is appended: "a" then "bc" get offsets 0
        // and 1, lengths 1 and 2. Offsets rather than pointers stay right when the buffer grows
        // and moves.
        m_entries.push_back(Entry{static_cast<std::uint32_t>(m_names.size()),
                                  static_cast<std::uint32_t>(view.size()), type});
        m_names.append(view);
    }
    if (errno != 0) {
        m_error = errno;
        closedir(dir);
        Clear();
        return Outcome::Unreadable;
    }
    closedir(dir);
    // The view is taken once the buffer is complete. Only the small Entry records move; the names
    // stay where they are, so their offsets hold. Find() depends on this order.
    const std::string_view names(m_names);
    std::sort(m_entries.begin(), m_entries.end(), [names](const Entry& a, const Entry& b) {
        return names.substr(a.offset, a.length) < names.substr(b.offset, b.length);
    });
    return Outcome::Read;
}

const DirectoryListing::Entry* DirectoryListing::Find(std::string_view name) const {
    const std::string_view names(m_names);
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                     [names](const Entry& entry, std::string_view key) {
                                         return names.substr(entry.offset, entry.length) < key;
                                     });
    // The search lands on the first name not below the key, which may be another one: looking for
    // "b" among "a" and "c" lands on "c". The pointer is good until the next Read() or Clear().
    return it != m_entries.end() && Name(*it) == name ? &*it : nullptr;
}

void DirectoryListing::Clear() {
    // Swapping with a temporary frees the memory, whereas clear() would normally keep the
    // capacity.
    std::string().swap(m_names);
    std::vector<Entry>().swap(m_entries);
    m_error = 0;
}

}  // namespace brevanto
