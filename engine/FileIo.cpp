// SPDX-License-Identifier: MIT
#include "engine/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/KernelFileSystem.h"

namespace brevanto::fileio {

namespace {

constexpr const char* kNotRegularMessage = "Not a regular file";
constexpr const char* kInUseMessage = "File is in use by another process";
constexpr const char* kKernelMessage = "File is on a kernel file system and is never edited";

int SystemFallocate(int fd, int mode, off_t offset, off_t length) {
    return ::fallocate(fd, mode, offset, length);
}

std::atomic<PwriteFunction> g_pwrite{&::pwrite};
std::atomic<FallocateFunction> g_fallocate{&SystemFallocate};

// The largest buffer asked for: a content and its edited copy must both be addressable.
constexpr std::size_t kMaxContent =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2;

// From this size on a buffer gets a mapping of its own, in whole huge pages.
constexpr std::size_t kMappedSize = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Allocates `size` bytes without initialising them; sets `mapped` when they were mapped.
char* Allocate(std::size_t& size, bool& mapped) {
    mapped = false;
    if (size >= kMappedSize) {
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        void* block =
            ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
#if defined(MADV_HUGEPAGE)
        // Only a hint: without huge pages the buffer simply faults in small pages.
        static_cast<void>(::madvise(block, rounded, MADV_HUGEPAGE));
#endif
        size = rounded;
        mapped = true;
        return static_cast<char*>(block);
    }
    return new char[size];
}

void Release(char* data, std::size_t size, bool mapped) {
    if (mapped) {
        ::munmap(data, size);
    } else {
        delete[] data;
    }
}

// Where the directory part of `path` ends (the last separator), or npos for a bare name.
std::size_t DirectoryEnd(const std::string& path) {
    return path.rfind('/');
}

// `path` as a name in its directory's cached descriptor, when it has a directory part that can be
// opened; else `at` and `name` stay as they were (the whole path, which then gives the cause of a
// failure).
void ResolveInDirectory(const std::string& path, DirectoryCache& directories, int& at,
                        const char*& name) {
    const std::size_t end = DirectoryEnd(path);
    if (end != std::string::npos && end + 1 < path.size()) {
        const int dir = directories.Get(end == 0 ? std::string_view("/")
                                                 : std::string_view(path).substr(0, end));
        if (dir >= 0) {
            at = dir;
            name = path.c_str() + end + 1;
        }
    }
}

// Opens `path` relative to `dir` as openat does, resolved from beneath `dir` only: a link that
// leads out of it (or an absolute one) fails with EXDEV. ENOSYS where the system cannot.
int OpenBeneath(int dir, const char* path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    struct open_how how {};
    how.flags = static_cast<decltype(how.flags)>(static_cast<unsigned>(flags | O_CLOEXEC));
    how.resolve = RESOLVE_BENEATH;
    long fd = -1;
    // EAGAIN: a rename elsewhere raced with the lookup; it is tried again, a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    // A sandbox that forbids the call (seccomp) answers EPERM: the same as a system without it.
    if (fd < 0 && errno == EPERM) {
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
#else
    static_cast<void>(dir);
    static_cast<void>(path);
    static_cast<void>(flags);
    errno = ENOSYS;
    return -1;
#endif
}

int OpenDirectory(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAt(int dir, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether the file open on `fd` lies beneath the folder `root`, every link of both resolved (as
// the collection tells a link that leads inside its start directory). True where the system
// cannot tell.
bool LiesBeneath(int fd, std::string_view root) {
    const std::unique_ptr<char, decltype(&std::free)> realRoot(
        ::realpath(std::string(root).c_str(), nullptr), &std::free);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string real(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), real.data(), real.size());
    if (!realRoot || length <= 0 || static_cast<std::size_t>(length) >= real.size()) {
        return true;
    }
    real.resize(static_cast<std::size_t>(length));
    std::string prefix = realRoot.get();
    if (prefix.back() != '/') {
        prefix += '/';
    }
    return real.starts_with(prefix);
}

// Opens `path` (which starts with `within.root`) with `flags` as Confinement says: its folders
// from beneath the root, and the file itself, when it is a link, only where the link leads
// beneath the root, unless `followLinks`. -1 with errno (EXDEV: not beneath the root; ENOSYS:
// the system cannot resolve a path beneath a folder).
int OpenWithin(const std::string& path, const Confinement& within, DirectoryCache* directories,
               int flags) {
    const std::size_t slash = path.rfind('/');
    const std::string leaf = path.substr(slash + 1);
    int fd = -1;
    int error = 0;
    {
        // Without the caller's cache, one for this file alone.
        DirectoryCache own;
        const int dir = (directories != nullptr ? *directories : own)
                            .GetWithin(std::string_view(path).substr(0, slash), within.root);
        if (dir >= 0) {
            fd = OpenAt(dir, leaf.c_str(), flags | O_NOFOLLOW);
            if (fd < 0 && errno == ELOOP) {
                // The file is a link (a loop fails again here).
                fd = OpenAt(dir, leaf.c_str(), flags);
                if (fd >= 0 && !within.followLinks && !LiesBeneath(fd, within.root)) {
                    ::close(fd);
                    fd = -1;
                    errno = EXDEV;
                }
            }
        }
        error = errno;
    }
    errno = error;
    return fd;
}

bool DirectoryExists(const std::string& path) {
    const std::size_t end = DirectoryEnd(path);
    const std::string parent = end == std::string::npos ? "."
                               : end == 0               ? "/"
                                                        : path.substr(0, end);
    struct stat status {};
    return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool WriteAt(int fd, const char* data, std::size_t size, std::size_t offset, std::size_t& written,
             int& error) {
    const PwriteFunction write = g_pwrite.load(std::memory_order_relaxed);
    written = 0;
    while (written < size) {
        const ssize_t n =
            write(fd, data + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAt(int fd, char* data, std::size_t size, std::size_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

char* ByteBuffer::Reserve(std::size_t size, std::size_t keep) {
    if (size <= m_capacity) {
        return m_data;
    }
    if (size > kMaxContent) {
        throw std::length_error("content too large");
    }
    // Grow geometrically so that a content built piece by piece is copied a bounded number of
    // times.
    std::size_t capacity = m_capacity + m_capacity / 2;
    if (capacity < size) {
        capacity = size;
    }
    bool mapped = false;
    char* const grown = Allocate(capacity, mapped);
    if (keep > 0) {
        std::copy_n(m_data, keep, grown);
    }
    Release(m_data, m_capacity, m_mapped);
    m_data = grown;
    m_capacity = capacity;
    m_mapped = mapped;
    return m_data;
}

ByteBuffer::~ByteBuffer() {
    Release(m_data, m_capacity, m_mapped);
}

DirectoryCache::~DirectoryCache() {
    Clear();
}

int DirectoryCache::Get(std::string_view dir) {
    if (m_fd >= 0 && !m_within && m_dir == dir) {
        return m_fd;
    }
    CloseDirectory();
    m_dir.assign(dir);
    m_within = false;
    m_fd = OpenDirectory(m_dir.c_str());
    return m_fd;
}

int DirectoryCache::GetWithin(std::string_view dir, std::string_view root) {
    if (m_rootFd < 0 || m_root != root) {
        if (m_rootFd >= 0) {
            ::close(m_rootFd);
        }
        m_root.assign(root);
        m_rootFd = OpenDirectory(m_root.c_str());
        CloseDirectory();
    }
    if (m_rootFd < 0) {
        return -1;
    }
    if (m_fd >= 0 && m_within && m_dir == dir) {
        return m_fd;
    }
    CloseDirectory();
    m_dir.assign(dir);
    m_within = true;
    // The root itself is "dir" without its final "/".
    const std::string_view below =
        dir.size() < root.size() ? std::string_view() : dir.substr(root.size());
    m_fd = below.empty() ? ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0)
                         : OpenBeneath(m_rootFd, std::string(below).c_str(), O_PATH | O_DIRECTORY);
    return m_fd;
}

bool DirectoryCache::IsKernelFileSystem(dev_t device, int fd) {
    if (!m_deviceChecked || m_device != device) {
        m_kernelFileSystem = IsOnKernelFileSystem(fd);
        m_device = device;
        m_deviceChecked = true;
    }
    return m_kernelFileSystem;
}

void DirectoryCache::CloseDirectory() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void DirectoryCache::Clear() {
    CloseDirectory();
    if (m_rootFd >= 0) {
        ::close(m_rootFd);
        m_rootFd = -1;
    }
    m_root.clear();
    m_deviceChecked = false;
}

LockedFile::~LockedFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void LockedFile::Fail(int error) {
    m_message = std::system_category().message(error);
}

void LockedFile::Fail(std::string message) {
    m_message = std::move(message);
}

OpenResult LockedFile::Open(const std::string& path, DirectoryCache* directories,
                            const Confinement* within) {
    Close();
    m_path.assign(path);
    // O_NONBLOCK: opening a FIFO or a device must never wait; it is refused below.
    constexpr int kFlags = O_RDWR | O_NONBLOCK | O_NOCTTY;
    const bool confined = within != nullptr && path.size() > within->root.size() &&
                          std::string_view(path).starts_with(within->root) && path.back() != '/';
    m_fd = confined ? OpenWithin(path, *within, directories, kFlags) : -1;
    if (!confined || (m_fd < 0 && errno == ENOSYS)) {
        int at = AT_FDCWD;
        const char* name = path.c_str();
        if (directories != nullptr) {
            ResolveInDirectory(path, *directories, at, name);
        }
        m_fd = OpenAt(at, name, kFlags);
    }
    if (m_fd < 0) {
        const int error = errno;
        Fail(error);
        switch (error) {
            case EXDEV:
                Fail(kLeadsOutMessage);
                return OpenResult::Failed;
            case ENOENT:
                // A missing directory is a bad path, not a missing file.
                return DirectoryExists(path) ? OpenResult::NotFound : OpenResult::Failed;
            case EACCES:
            case EPERM:
            case EROFS:
                return OpenResult::ReadOnly;
            default:
                return OpenResult::Failed;
        }
    }

    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        Fail(errno);
        return OpenResult::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        Fail(kNotRegularMessage);
        return OpenResult::Failed;
    }
    if (directories != nullptr ? directories->IsKernelFileSystem(status.st_dev, m_fd)
                               : IsOnKernelFileSystem(m_fd)) {
        Fail(kKernelMessage);
        return OpenResult::Failed;
    }
    // A file without any write permission is read-only even for a user whom the system would
    // let write it.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        Fail(EACCES);
        return OpenResult::ReadOnly;
    }
    m_length = static_cast<std::size_t>(status.st_size);
    m_allocated = static_cast<std::size_t>(status.st_blocks) * 512;
    m_modified = status.st_mtim;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    return OpenResult::Opened;
}

bool LockedFile::Lock() {
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            Fail(kInUseMessage);
            return false;
        }
        // A file system without locks: the file is edited unlocked, as any other tool would.
        if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL) {
            Fail(error);
            return false;
        }
    }
    return true;
}

bool LockedFile::ReadAll(ByteBuffer& buffer, std::size_t& size) {
    size = 0;
    const std::size_t length = m_length;
    if (length > kMaxContent) {
        Fail(kTooLargeMessage);
        return false;
    }
    try {
        // One byte more than the length, so that a file that reports no length (or has grown)
        // is still read to its end.
        buffer.Reserve(length + 1);
        for (;;) {
            if (size == buffer.capacity()) {
                buffer.Reserve(size + size / 2 + 4096, size);
            }
            const ssize_t n = ::read(m_fd, buffer.data() + size, buffer.capacity() - size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(errno);
                return false;
            }
            if (n == 0) {
                return true;
            }
            size += static_cast<std::size_t>(n);
            if (size == length) {
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    Fail(kTooLargeMessage);
    return false;
}

bool LockedFile::CheckUnchanged() {
    if (!StillAsOpened()) {
        Fail(kChangedElsewhereMessage);
        return false;
    }
    return true;
}

bool LockedFile::Apply(std::string_view oldContent, const Rewrite& rewrite,
                       RewriteObserver* observer) {
    const std::size_t oldLength = oldContent.size();
    const std::size_t newLength = rewrite.NewLength();
    std::string message;
    if (observer != nullptr && !observer->BeforeWrite(message)) {
        Fail(std::move(message));
        return false;
    }
    // Checked once the old content is recorded (which may take a while), just before the first
    // byte is written.
    if (!CheckUnchanged()) {
        if (observer != nullptr) {
            observer->WriteUndone(m_fd);
        }
        return false;
    }

    // A file without holes that grows past the storage it owns gets its new space from the
    // bytes past its old end, written first: when that fails, the file is cut back to its old
    // length before any old byte is overwritten, just as when a reservation fails, and the rest
    // of the tail then lands on storage the file owns. That spares the reservation's system
    // call, which costs more than the whole write of a small file. Other edits have space
    // reserved where they need it (ReserveFor); a plain append overwrites nothing and is simply
    // cut back if it fails.
    const std::size_t overwritten =
        oldLength == m_length && GrowsPastItsStorage(rewrite.offset, newLength)
            ? oldLength - rewrite.offset
            : rewrite.tail.size();
    std::size_t written = 0;
    int error = 0;
    if (overwritten < rewrite.tail.size()) {
        if (!WriteAt(m_fd, rewrite.tail.data() + overwritten, rewrite.tail.size() - overwritten,
                     oldLength, written, error)) {
            CutBack(oldLength);
            Fail(error);
            if (observer != nullptr) {
                observer->WriteUndone(m_fd);
            }
            return false;
        }
    } else if (!ReserveFor(rewrite.offset, newLength)) {
        if (observer != nullptr) {
            observer->WriteUndone(m_fd);
        }
        return false;
    }

    bool ok = WriteAt(m_fd, rewrite.tail.data(), overwritten, rewrite.offset, written, error);
    bool cut = false;
    if (ok && newLength < oldLength) {
        cut = ::ftruncate(m_fd, static_cast<off_t>(newLength)) == 0;
        if (!cut) {
            error = errno;
            ok = false;
        }
    }
    if (ok && observer != nullptr && !observer->AfterWrite(m_fd, message)) {
        ok = false;
    }
    if (ok) {
        return true;
    }

    // Put back the old bytes that were overwritten and the old length.
    bool restored = true;
    if (rewrite.offset < oldLength) {
        std::size_t rewritten = 0;
        int ignored = 0;
        // Once the file was cut short, every old byte from the first changed one is gone.
        const std::size_t changed =
            cut ? oldLength - rewrite.offset : std::min(written, oldLength - rewrite.offset);
        restored = WriteAt(m_fd, oldContent.data() + rewrite.offset, changed, rewrite.offset,
                           rewritten, ignored);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(oldLength)) != 0) {
        restored = false;
    } else if (restored) {
        // Its old bytes are all back: so is the modification time it had, as after CutBack, so
        // that the file is taken for unchanged (an undo checks it).
        KeepModified();
    }
    // A file that could not be put back is left to the record's recovery.
    if (restored && observer != nullptr) {
        observer->WriteUndone(m_fd);
    }
    if (message.empty()) {
        message = std::system_category().message(error);
    }
    if (!restored) {
        message += observer != nullptr ? kNotPutBackRecordedNote : kNotPutBackNote;
    }
    Fail(std::move(message));
    return false;
}

// The path must still name the open file; its status is then the open file's own. The whole
// path is looked up, so that a folder of it renamed or replaced since the file was opened is
// noticed too.
bool LockedFile::StillAsOpened() const {
    struct stat linked {};
    return ::stat(m_path.c_str(), &linked) == 0 && linked.st_dev == m_device &&
           linked.st_ino == m_inode && static_cast<std::size_t>(linked.st_size) == m_length &&
           linked.st_mtim.tv_sec == m_modified.tv_sec &&
           linked.st_mtim.tv_nsec == m_modified.tv_nsec;
}

// A reservation is made only where it can guard something, and skipped (no system call) where
// it cannot:
// - nothing old is overwritten (a plain append): a failed write is simply cut back;
// - the file has no holes (it owns at least as many bytes of storage as its length, as its status
//   said when it was opened) and owns the storage for the new length too: every byte is then
//   written over storage the file already has. Overwriting allocated blocks needs no new space
//   on ext4, xfs or tmpfs, and on a copy-on-write file system (btrfs) a reservation of a range
//   already allocated reserves nothing for the copies either, so it would guard nothing there.
// A file with holes has the range from the first changed byte reserved (its holes filled), a
// file without only the growth beyond the storage it owns (which Apply, writing a whole tail at
// once, gets by writing the growth first instead).
bool LockedFile::GrowsPastItsStorage(std::size_t offset, std::size_t newLength) const {
    return offset < m_length && m_allocated >= m_length && newLength > m_allocated;
}

bool LockedFile::ReserveFor(std::size_t offset, std::size_t newLength) {
    if (offset >= m_length || m_allocated >= std::max(m_length, newLength)) {
        return true;
    }
    const std::size_t from = m_allocated >= m_length ? m_length : offset;
    return newLength <= from || Reserve(from, newLength);
}

bool LockedFile::Reserve(std::size_t from, std::size_t newLength) {
    const FallocateFunction reserve = g_fallocate.load(std::memory_order_relaxed);
    const std::size_t oldLength = m_length;
    int reserved;
    do {
        // The length stays: a reservation that fails part-way must not leave the file longer.
        reserved = reserve(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                           static_cast<off_t>(newLength - from));
    } while (reserved != 0 && errno == EINTR);
    if (reserved == 0) {
        return true;
    }
    const int error = errno;
    // Where the file system cannot reserve space, writing goes on unprotected by it; the old
    // content is still put back if a write fails.
    if (error == EOPNOTSUPP || error == ENOSYS) {
        return true;
    }
    ReleaseReservation(oldLength);
    Fail(error);
    return false;
}

// A reservation that failed part-way may still hold the blocks it got (beyond the end, where
// nothing shows them) and, on a file system that ignores FALLOC_FL_KEEP_SIZE, a longer length.
// Both are given back by cutting the file to its old length, which moves the modification time:
// that is set back too.
void LockedFile::ReleaseReservation(std::size_t oldLength) {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 ||
        (static_cast<std::size_t>(status.st_size) == oldLength &&
         static_cast<std::size_t>(status.st_blocks) * 512 <= m_allocated)) {
        return;
    }
    CutBack(oldLength);
}

void LockedFile::CutBack(std::size_t oldLength) {
    if (::ftruncate(m_fd, static_cast<off_t>(oldLength)) == 0) {
        KeepModified();
    }
}

void LockedFile::KeepModified() {
    const struct timespec times[2] = {{0, UTIME_OMIT}, m_modified};
    static_cast<void>(::futimens(m_fd, times));
}

bool LockedFile::Close() {
    const int fd = m_fd;
    if (fd < 0) {
        return true;
    }
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        Fail(errno);
        return false;
    }
    return true;
}

PwriteFunction SetPwriteFunction(PwriteFunction function) {
    return g_pwrite.exchange(function);
}

FallocateFunction SetFallocateFunction(FallocateFunction function) {
    return g_fallocate.exchange(function);
}

}  // namespace brevanto::fileio
