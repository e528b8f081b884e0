// SPDX-License-Identifier: MIT
// The file layer under the edit operations: an existing regular file opened for reading and
// writing under an exclusive lock, read whole, and rewritten in place without ever being left
// half-written. Internal to the engine; tests reach the write seam below.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace brevanto::fileio {

// The failure reported when a content (or its edited copy) cannot be held in memory.
inline constexpr const char* kTooLargeMessage = "File too large to be held in memory";

// The failure reported when another program truncated, rewrote, replaced, renamed or deleted the
// file since it was opened (programs that ignore the lock).
inline constexpr const char* kChangedElsewhereMessage =
    "File was changed by another program while it was being edited";

// Added to the failure of a write that could not be undone either: the file holds part of its
// new content. With a record of the run, its old content is put back when a program next starts.
inline constexpr const char* kNotPutBackNote =
    "; the file could not be put back as it was and holds part of its new content";
inline constexpr const char* kNotPutBackRecordedNote =
    "; the file could not be put back as it was: it is put back from the run's record when "
    "Brevanto next starts";

// The failure reported when a file found in a start directory is no longer reached from inside
// it: a folder on its way, or the file itself, was replaced by a link that leads out of it.
inline constexpr const char* kLeadsOutMessage =
    "No longer inside the folder it was found in: a link on its way leads out of it";

// Where a file found in a start directory must be opened: beneath `root` (the directory's
// absolute path as the collection spells it, ending with "/"), through links that stay beneath
// it; with `followLinks`, the file itself may be a link that leads anywhere.
struct Confinement {
    std::string_view root;
    bool followLinks = false;
};

// Why a file could not be opened for editing.
enum class OpenResult {
    Opened,
    NotFound,  // the file itself does not exist (its directory does)
    ReadOnly,  // writing is refused by permissions, or the file has no write permission bit
    Failed,    // anything else: bad path, in use, not a regular file, a file of a kernel file
               // system (proc, sysfs...), too many open files...
};

// A growable byte buffer that is never zero-filled. Content is kept only where asked. A large
// buffer is mapped on its own and backed by huge pages where the system offers them, so that
// filling it does not fault once every 4 KiB.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    char* data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }

    // Exchanges the two buffers' memory: views into either stay valid, now into the other.
    void Swap(ByteBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mapped, other.m_mapped);
    }

    // Makes room for at least `size` bytes, keeping the first `keep` bytes. Throws
    // std::bad_alloc (or std::length_error) when the memory cannot be had.
    char* Reserve(std::size_t size, std::size_t keep = 0);

private:
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

// Appends bytes to a ByteBuffer from its start, growing it as needed.
class Appender {
public:
    // Makes room for `expected` bytes at once.
    Appender(ByteBuffer& buffer, std::size_t expected) : m_buffer(buffer) {
        m_buffer.Reserve(expected);
    }

    void Append(std::string_view bytes) {
        if (bytes.size() > m_buffer.capacity() - m_size) {
            m_buffer.Reserve(m_size + bytes.size(), m_size);
        }
        std::memcpy(m_buffer.data() + m_size, bytes.data(), bytes.size());
        m_size += bytes.size();
    }

    std::string_view View() const { return {m_buffer.data(), m_size}; }

private:
    ByteBuffer& m_buffer;
    std::size_t m_size = 0;
};

// The change to make to a file: every byte before `offset` stays, and the file from `offset`
// on becomes `tail`.
struct Rewrite {
    std::size_t offset = 0;
    std::string_view tail;

    std::size_t NewLength() const { return offset + tail.size(); }
};

// The directory of the file opened last, held open so that the next file of the same directory
// is opened relative to it rather than by its whole path. One cache serves one run over a list
// of files; it is cleared whenever the run may have waited (an error being shown), so that a
// directory renamed or replaced meanwhile is looked up afresh.
class DirectoryCache {
public:
    DirectoryCache() = default;
    DirectoryCache(const DirectoryCache&) = delete;
    DirectoryCache& operator=(const DirectoryCache&) = delete;
    ~DirectoryCache();

    // A descriptor of the directory `dir`, or -1 when it cannot be opened.
    int Get(std::string_view dir);
    // The same for a directory `dir` at or below `root` (see Confinement), reached from beneath
    // the root only. -1 with errno (EXDEV: `dir` is not beneath the root; ENOSYS: the system
    // cannot tell).
    int GetWithin(std::string_view dir, std::string_view root);

    // IsOnKernelFileSystem (KernelFileSystem.h) for `fd`, a file of `device`, asked of the
    // system once for each run of files on one device: while a file system is mounted its
    // device number is its own.
    bool IsKernelFileSystem(dev_t device, int fd);

    void Clear();

private:
    void CloseDirectory();

    std::string m_dir;
    int m_fd = -1;
    bool m_within = false;  // m_fd was opened beneath m_root
    std::string m_root;
    int m_rootFd = -1;
    dev_t m_device = 0;
    bool m_deviceChecked = false;
    bool m_kernelFileSystem = false;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// For sets of the files a run has reached.
struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const {
        return std::hash<ino_t>()(identity.inode) * 31 + std::hash<dev_t>()(identity.device);
    }
};

// Told of the steps of one LockedFile::Apply, so that the rewrite can be recorded.
class RewriteObserver {
public:
    virtual ~RewriteObserver() = default;

    // The file is still the one that was read, and none of its bytes has changed yet. Returning
    // false leaves it so: Apply then fails with `message`.
    virtual bool BeforeWrite(std::string& message) = 0;

    // The new content is in place. `fd` is the file's descriptor, for its status after the write.
    // Returning false fails Apply with `message`: the old content is put back.
    virtual bool AfterWrite(int fd, std::string& message) = 0;

    // A step failed after BeforeWrite and the file was put back as it was. `fd` is the file's
    // descriptor, for a put-back that must reach the disk before it is recorded.
    virtual void WriteUndone(int fd) = 0;
};

// One file held open for editing. Closed, and its lock released, when the object goes.
class LockedFile {
public:
    LockedFile() = default;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile();

    // Opens an existing regular file for reading and writing, without blocking: a FIFO or
    // device is never read, and a file of a kernel file system (checked on the open descriptor)
    // never edited. Never creates a file. With `directories`, the file is opened
    // relative to its directory's cached descriptor; the outcome is the same as by its whole
    // path.
    // With `within`, a file whose path starts with its root is opened only where it is reached
    // from beneath the root (kLeadsOutMessage otherwise); where the system cannot resolve a
    // path so, it is opened as without it.
    OpenResult Open(const std::string& path, DirectoryCache* directories = nullptr,
                    const Confinement* within = nullptr);

    // Takes an exclusive advisory lock on the open file without waiting: a lock held elsewhere
    // is a failure. On a file system without locks the file stays unlocked.
    bool Lock();

    // The file's length when it was opened.
    std::size_t Length() const { return m_length; }

    // The file's modification time when it was opened.
    const struct timespec& Modified() const { return m_modified; }

    // What tells this file from every other: two links or paths to one file give the same.
    FileIdentity Identity() const { return {m_device, m_inode}; }

    // Reads the whole file into `buffer`; the content is then buffer.data()[0, size). Reading
    // stops at the length the file had when it was opened, or earlier at its end; a file that
    // reports no length (or a greater one while it is read) is read to its end.
    bool ReadAll(ByteBuffer& buffer, std::size_t& size);

    // Applies `rewrite` to the file whose content is `oldContent`. Nothing is written unless the
    // file is still the one that was opened, as it was then: same length and modification time,
    // and still linked at the path it was opened by. Space for the new content is got before
    // any old byte is overwritten (unless the file already owns it all): by writing the bytes
    // past the old end first, or for a file with holes by a reservation. When that fails, the
    // file's length, content and modification time are left as they were. If a later write
    // still fails, the old bytes are put back and the file is cut to its old length, so it is
    // as before.
    // With `observer`, each step is told to it.
    bool Apply(std::string_view oldContent, const Rewrite& rewrite,
               RewriteObserver* observer = nullptr);

    // True when the file is still the one that was opened, as it was then (the check Apply
    // makes); else false, with ErrorMessage set.
    bool CheckUnchanged();

    // Closes the file, if open; false if the system reports a failure.
    bool Close();

    // For a rewrite made piece by piece (a file too large to be held): the open descriptor, the
    // check Apply makes before writing, and its space reservation for a longer content, which
    // sets the error message when it fails.
    int Descriptor() const { return m_fd; }
    bool StillAsOpened() const;
    bool ReserveFor(std::size_t offset, std::size_t newLength);
    void SetError(int error) { Fail(error); }
    void SetError(std::string message) { Fail(std::move(message)); }

    // The system's description of the last failure.
    const std::string& ErrorMessage() const { return m_message; }

private:
    void Fail(int error);
    bool GrowsPastItsStorage(std::size_t offset, std::size_t newLength) const;
    bool Reserve(std::size_t from, std::size_t newLength);
    void ReleaseReservation(std::size_t oldLength);
    void CutBack(std::size_t oldLength);  // to the old length and modification time
    void KeepModified();                  // gives the file its modification time as read again
    void Fail(std::string message);

    int m_fd = -1;
    std::string m_path;
    std::size_t m_length = 0;       // as the file reported when it was opened
    std::size_t m_allocated = 0;    // bytes of storage the file owned then
    struct timespec m_modified {};  // its modification time then
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_message;
};

// The test seam: every write and space reservation of a rewrite goes through these functions.
// Each setter returns the function it replaced.
using PwriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size, off_t offset);
using FallocateFunction = int (*)(int fd, int mode, off_t offset, off_t length);
PwriteFunction SetPwriteFunction(PwriteFunction function);
FallocateFunction SetFallocateFunction(FallocateFunction function);

// Writes all of `size` bytes at `offset` through the seam, going on after short writes and
// interruptions. `written` counts the bytes that reached the file; `error` is errno on failure.
bool WriteAt(int fd, const char* data, std::size_t size, std::size_t offset, std::size_t& written,
             int& error);

// Reads exactly `size` bytes at `offset`, going on after short reads and interruptions. False,
// with errno set (EIO for a file that ends first), when they cannot all be read.
bool ReadAt(int fd, char* data, std::size_t size, std::size_t offset);

}  // namespace brevanto::fileio
