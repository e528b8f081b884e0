// SPDX-License-Identifier: MIT
#include "engine/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/ChunkedEdit.h"
#include "engine/JournalRecord.h"
#include "engine/ParallelRun.h"
#include "engine/Xxh3.h"

namespace brevanto::journal {

namespace {

using record::EntryType;
using record::ParsedRecord;
using record::RecordedFile;
using record::RunState;
using State = record::RecordedFile::State;

constexpr const char* kRecordSuffix = ".run";
constexpr const char* kLockName = "lock";
// A pruned record kept for the next run to write its record over (see Journal::StartRun); never
// read. Its name is no record's.
constexpr const char* kSpareName = "pruned.spare";
// A new record until it is locked (see Journal::StartRun); never read. Its name is no record's.
constexpr const char* kStagedName = "new.record";
constexpr const char* kChangedSinceMessage = "Changed since the run";

std::string SystemMessage(int error) {
    return std::system_category().message(error);
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string UnreadableJournalText(const std::string& dir, int error) {
    return "Cannot read the journal in " + dir + ": " + SystemMessage(error);
}

// Whether the journal's folder is there to be read; when it may be but cannot be looked at (a
// folder on its way that cannot be searched, a file in its place), `error` says why.
bool JournalThere(const std::string& dir, std::string& error) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        error = UnreadableJournalText(dir, errno);
    }
    return false;
}

// With `sync`, puts what was written to `fd` on the disk; false, with errno, when that fails.
bool Flushed(int fd, bool sync) {
    return !sync || ::fdatasync(fd) == 0;
}

bool TryLock(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a record (or the spare) of the journal's folder: only a regular file of the folder's own,
// never what a link there leads to, nor a FIFO or device named like one (opening a FIFO would
// wait for a writer). With `sole`, also only a file with no other name: one whose bytes are
// written over. -1 with errno otherwise (ELOOP for a link, EINVAL for another kind of file,
// EMLINK for a file with other names).
int OpenJournalFile(const std::string& path, int flags, bool sole = false) {
    const int fd = OpenFile(path, flags | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return fd;
    }
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else if (sole && status.st_nlink != 1) {
        error = EMLINK;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// With `sync`, puts the entries of the folder `dir` on the disk; false, with errno, when that
// fails.
bool FolderFlushed(const std::string& dir, bool sync) {
    if (!sync) {
        return true;
    }
    const Descriptor folder(OpenFile(dir, O_RDONLY | O_DIRECTORY));
    return folder.Get() >= 0 && ::fsync(folder.Get()) == 0;
}

// Creates `dir` and its missing parents, private to the user; with `sync`, each folder made is
// on the disk in its parent before the next is made in it.
bool MakeDirectories(const std::string& dir, bool sync, int& error) {
    std::size_t parentEnd = 0;
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) == 0) {
            const std::string parent =
                parentEnd != 0 ? dir.substr(0, parentEnd) : (dir[0] == '/' ? "/" : ".");
            if (!FolderFlushed(parent, sync)) {
                error = errno;
                return false;
            }
        } else if (errno != EEXIST) {
            error = errno;
            return false;
        }
        parentEnd = slash;
        if (slash == std::string::npos) {
            break;
        }
    }
    // The folder itself may have been there already as something else.
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

// A file of at least this many bytes, before and after its rewrite (or its undo), is marked in
// the journal's folder while it is written, and its FileDone written at once rather than held.
constexpr std::uint64_t kMarkedFrom = std::uint64_t{1} << 20;
constexpr const char* kLeftInterruptedMessage =
    "Left half-written by an interrupted run: it is put back when Brevanto next starts";

std::string BusyMarkPath(const std::string& dir, const fileio::FileIdentity& identity) {
    char name[64];
    std::snprintf(name, sizeof name, "busy-%llx-%llx",
                  static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode));
    return Join(dir, name);
}

// Marks, in the journal's folder `dir`, that the file `identity` is being written under the record
// named `record`, before its first byte is; returns the mark, which ClearBusyMark takes away once
// the record says how the write ended. So a program of ours that finds the file unlocked and
// still marked knows that the writer was killed in the middle (LeftByInterruptedRun): the file is
// neither old nor new until the recovery puts it back. A mark that cannot be made is done without
// (empty).
std::string SetBusyMark(const std::string& dir, const fileio::FileIdentity& identity,
                        std::string_view record) {
    std::string mark = BusyMarkPath(dir, identity);
    const int fd = OpenFile(mark, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return {};
    }
    std::size_t written = 0;
    int error = 0;
    const bool whole = fileio::WriteAt(fd, record.data(), record.size(), 0, written, error);
    ::close(fd);
    if (!whole) {
        ::unlink(mark.c_str());
        return {};
    }
    return mark;
}

void ClearBusyMark(std::string& mark) {
    if (!mark.empty()) {
        ::unlink(mark.c_str());
        mark.clear();
    }
}

// The record named in the mark at `mark`; empty when there is none.
std::string BusyMarkRecord(const std::string& mark) {
    const int fd = OpenJournalFile(mark, O_RDONLY);
    if (fd < 0) {
        return {};
    }
    char name[256];
    const ssize_t length = ::pread(fd, name, sizeof name, 0);
    ::close(fd);
    const std::string_view record(name, length > 0 ? static_cast<std::size_t>(length) : 0);
    return record.find('/') == std::string_view::npos && record.size() < sizeof name
               ? std::string(record)
               : std::string();
}

// Whether the file `identity`, which the caller holds locked, is marked as being written under a
// record that no program holds and that is not settled: its writer was killed in the middle. A
// mark whose record is gone or settled is taken away.
bool LeftByInterruptedRun(const std::string& dir, const fileio::FileIdentity& identity) {
    const std::string mark = BusyMarkPath(dir, identity);
    const std::string record = BusyMarkRecord(mark);
    if (record.empty()) {
        return false;
    }
    Descriptor fd(OpenJournalFile(Join(dir, record), O_RDONLY));
    if (fd.Get() >= 0 && !TryLock(fd.Get())) {
        return false;  // its program still runs, and is done with the file
    }
    if (fd.Get() < 0 || record::IsSettled(fd.Get())) {
        ::unlink(mark.c_str());
        return false;
    }
    return true;
}

// Takes away the marks that name the record `record`, once it is recovered (those of its files,
// and one made just before a file's entry that the program did not live to write), and those
// that name no record there is (one cut short as it was written).
void ClearBusyMarks(const std::string& dir, const std::string& record) {
    DIR* const opened = ::opendir(dir.c_str());
    if (opened == nullptr) {
        return;
    }
    std::vector<std::string> marks;
    while (const dirent* entry = ::readdir(opened)) {
        if (std::string_view(entry->d_name).starts_with("busy-")) {
            marks.push_back(Join(dir, entry->d_name));
        }
    }
    ::closedir(opened);
    for (const std::string& mark : marks) {
        const std::string named = BusyMarkRecord(mark);
        if (named == record || named.empty() || !Exists(Join(dir, named))) {
            ::unlink(mark.c_str());
        }
    }
}

// The journal directory's lock, held while the object lives. Waits for another program that
// holds it (a recovery or an undo in progress).
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir) {
        const std::string path = Join(dir, kLockName);
        m_fd = OpenFile(path, O_RDWR | O_CREAT, 0600);
        // A lock file that cannot be made or written may still be there to be read and locked;
        // when it is not, the reason told is why it could not be made.
        const int createError = errno;
        if (m_fd < 0) {
            m_fd = OpenFile(path, O_RDONLY);
        }
        if (m_fd < 0) {
            m_error =
                "Cannot lock " + path + ": " + SystemMessage(errno == ENOENT ? createError : errno);
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = "Cannot lock " + path + ": " + SystemMessage(errno);
                return;
            }
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

// The record file names, oldest first (their names begin with the time of the run). With
// `error`, tells why the folder could not be read (0 when it could, or is not there).
std::vector<std::string> ListRecords(const std::string& dir, int* error = nullptr) {
    std::vector<std::string> names;
    DIR* const opened = ::opendir(dir.c_str());
    if (opened == nullptr) {
        if (error != nullptr) {
            *error = errno == ENOENT ? 0 : errno;
        }
        return names;
    }
    if (error != nullptr) {
        *error = 0;
    }
    while (const dirent* entry = ::readdir(opened)) {
        const std::string_view name = entry->d_name;
        if (name.size() > std::strlen(kRecordSuffix) && name.ends_with(kRecordSuffix)) {
            names.emplace_back(name);
        }
    }
    ::closedir(opened);
    std::sort(names.begin(), names.end());
    return names;
}

// A number of a new record's own for its checksums (see JournalRecord.h); never 0, the unseeded
// form.
std::uint64_t NewSeed(std::int64_t time) {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        // Without the system's random numbers, the time and the process tell records apart.
        detail::Xxh3 hasher;
        const std::int64_t values[] = {time, static_cast<std::int64_t>(::getpid())};
        hasher.Add(values, sizeof values);
        seed = hasher.Digest();
    }
    return seed != 0 ? seed : 1;
}

// Renames `from` to `to` unless `to` exists (errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    errno = EINVAL;
    return false;
#endif
}

// Gives the file `from` the name `to` unless `to` exists (errno EEXIST then). Called with the
// journal directory locked, so that no other program of ours names a record meanwhile.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (RenameNoReplace(from, to)) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without that kind of rename.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Makes the record at `path`, open on `fd` and settled, the journal's spare: its first entry is
// made unreadable before it is renamed, so that a spare, or a record taken from it but cut off
// before its own first entry, never reads as a run. False, with the record left as it was or
// unreadable, when it cannot be.
bool KeepAsSpare(int fd, const std::string& path, const std::string& spare, bool sync) {
    // A record with other names (a copy made with hard links) is not written over.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_nlink != 1) {
        return false;
    }
    const char zeros[sizeof(record::Header)] = {};
    std::size_t written = 0;
    int error = 0;
    return fileio::WriteAt(fd, zeros, sizeof zeros, 0, written, error) &&
           (!sync || ::fdatasync(fd) == 0) && RenameNoReplace(path, spare);
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Counts the files a run changed, whatever undo did with them since.
std::size_t FilesChangedByRun(const ParsedRecord& parsed) {
    return static_cast<std::size_t>(
        std::count_if(parsed.files.begin(), parsed.files.end(), [](const RecordedFile& file) {
            return file.state == State::Done || file.state == State::UndoBegun ||
                   file.state == State::Undone;
        }));
}

// Writes the steps of putting a file back into its record: `before` (if any) once the file is
// known to be the one recorded and before it is written, `after` once it holds its old content
// again, `undone` when the write failed and the file was put back as it was.
class PutBackSteps final : public fileio::RewriteObserver {
public:
    // With `lock`, the writer is shared by several threads: each step holds it.
    PutBackSteps(record::Writer& writer, int recordFd, std::uint64_t index, bool sync,
                 std::optional<EntryType> before, EntryType after, std::optional<EntryType> undone,
                 std::mutex* lock = nullptr)
        : m_writer(writer),
          m_recordFd(recordFd),
          m_index(index),
          m_sync(sync),
          m_before(before),
          m_after(after),
          m_undone(undone),
          m_lock(lock) {}

    // The file `identity` is marked in the journal's folder `dir`, under the record named
    // `record`, while it is written (see SetBusyMark).
    void MarkWhileWriting(const std::string& dir, std::string_view record,
                          const fileio::FileIdentity& identity) {
        m_markDir = &dir;
        m_markRecord = record;
        m_markIdentity = identity;
    }

    bool BeforeWrite(std::string& message) override {
        if (m_markDir != nullptr) {
            m_mark = SetBusyMark(*m_markDir, m_markIdentity, m_markRecord);
        }
        const auto lock = Lock();
        const bool written = m_before && m_writer.FileStep(*m_before, m_index);
        if (m_before && (!written || !Flushed(m_recordFd, m_sync))) {
            message = "Cannot write the journal: " +
                      SystemMessage(m_writer.Error() != 0 ? m_writer.Error() : errno);
            m_journalFailed = true;
            if (written && m_undone) {
                // Not on the disk, but in the record: the file is left as it is.
                static_cast<void>(m_writer.FileStep(*m_undone, m_index));
            }
            ClearBusyMark(m_mark);
            return false;
        }
        m_begun = m_before.has_value();
        return true;
    }
    bool AfterWrite(int fd, std::string& message) override {
        if (!Flushed(fd, m_sync)) {
            message = SystemMessage(errno);
            if (m_before) {
                // An undo: the file gets the content the run left it with again.
                return false;
            }
            // A recovery: the file keeps its old content and stays Begun in the record, for the
            // next start to put back once more.
            m_notOnDisk = message;
            return true;
        }
        const bool known = ModifiedTime(fd, m_modified);
        // Should this fail, the file is already as the step wants it, and doing the step again
        // gives the same.
        const auto lock = Lock();
        if (m_writer.FileStep(m_after, m_index, known ? &m_modified : nullptr)) {
            m_begun = false;
            ClearBusyMark(m_mark);
        } else {
            m_recordFailed = true;
        }
        return true;
    }
    void WriteUndone(int fd) override {
        // With sync, the record says the file is as it was only once it is on the disk so.
        if (m_undone && Flushed(fd, m_sync)) {
            const auto lock = Lock();
            if (m_writer.FileStep(*m_undone, m_index)) {
                m_begun = false;
            }
        }
        ClearBusyMark(m_mark);
    }

    // The modification time the file open on `fd` has; false when that is not known.
    static bool ModifiedTime(int fd, struct timespec& modified) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return false;
        }
        modified = status.st_mtim;
        return true;
    }

    // The record could not be written before the file was: the file was left as it was.
    bool JournalFailed() const { return m_journalFailed; }
    // The record tells that the file's put-back began, and not how it ended.
    bool LeftBegun() const { return m_begun; }
    // The record could not be told that the file was put back.
    bool RecordFailed() const { return m_recordFailed; }
    // A recovery's put-back that could not be put on the disk (why), else empty.
    const std::string& NotOnDisk() const { return m_notOnDisk; }

    // The modification time the file was left with.
    const struct timespec& Modified() const { return m_modified; }

private:
    struct timespec m_modified {};
    record::Writer& m_writer;
    int m_recordFd;
    std::uint64_t m_index;
    bool m_sync;
    std::optional<EntryType> m_before;
    EntryType m_after;
    std::optional<EntryType> m_undone;
    std::mutex* m_lock;
    const std::string* m_markDir = nullptr;
    std::string_view m_markRecord;
    fileio::FileIdentity m_markIdentity;
    std::string m_mark;
    bool m_journalFailed = false;
    bool m_begun = false;  // `before` written, and neither `after` nor `undone` since
    bool m_recordFailed = false;
    std::string m_notOnDisk;

    std::unique_lock<std::mutex> Lock() const {
        return m_lock != nullptr ? std::unique_lock<std::mutex>(*m_lock)
                                 : std::unique_lock<std::mutex>();
    }
};

enum class PutBackResult {
    Done,
    AlreadyNew,  // recovery: the interrupted rewrite had ended, the file holds its new content
    ChangedSince,
    Failed,
    InUse,
};

// Puts the old content of `file` back from the record open on `recordFd`. With `asLeft`, only a
// file still as the run left it (length, modification time, content hash) is put back; the
// modification time may also be `putBackSince`, left by a later run's undo or recovery.
// Opens and locks the file of `file` (through `directories`, if given); false, with `result` and
// `message`, when it cannot be had or is no longer the file that the run edited.
bool OpenRecorded(const RecordedFile& file, fileio::LockedFile& opened,
                  fileio::DirectoryCache* directories, PutBackResult& result,
                  std::string& message) {
    if (opened.Open(file.path, directories) != fileio::OpenResult::Opened) {
        message = opened.ErrorMessage();
        result = PutBackResult::Failed;
        return false;
    }
    if (!(opened.Identity() == file.identity)) {
        message = "No longer the file that the run edited";
        result = PutBackResult::ChangedSince;
        return false;
    }
    if (!opened.Lock()) {
        message = opened.ErrorMessage();
        result = PutBackResult::InUse;
        return false;
    }
    return true;
}

// Whether the open file of `file`, `size` bytes whose hash is `hash`, is as the run left it:
// its length, modification time (or `putBackSince`, left by a later run's undo or recovery)
// and hash.
bool AsLeft(const RecordedFile& file, const fileio::LockedFile& opened, std::size_t size,
            std::uint64_t hash, const std::optional<struct timespec>& putBackSince) {
    const bool timeAsLeft = SameTime(opened.Modified(), file.modified) ||
                            (putBackSince && SameTime(opened.Modified(), *putBackSince));
    return size == file.newSize && timeAsLeft && hash == file.hash;
}

PutBackResult PutBack(const RecordedFile& file, int recordFd, bool asLeft,
                      const std::optional<struct timespec>& putBackSince,
                      fileio::RewriteObserver& steps, std::string& message, std::size_t wholeUpTo,
                      struct timespec* modified = nullptr) {
    fileio::LockedFile opened;
    PutBackResult notOpened{};
    if (!OpenRecorded(file, opened, nullptr, notOpened, message)) {
        return notOpened;
    }
    // A large file is hashed, and put back, a piece at a time.
    const bool inPieces = opened.Length() > wholeUpTo;
    fileio::ByteBuffer content;
    std::size_t size = opened.Length();
    std::uint64_t hash = 0;
    if (inPieces ? !detail::HashInPieces(opened.Descriptor(), size, hash)
                 : !opened.ReadAll(content, size)) {
        message = inPieces ? SystemMessage(errno) : opened.ErrorMessage();
        return PutBackResult::Failed;
    }
    const std::string_view current(content.data(), inPieces ? 0 : size);
    if (!inPieces) {
        hash = record::ContentHash(current, {});
    }
    if (file.state == State::Begun && size == file.expectedSize && hash == file.expectedHash) {
        if (modified != nullptr) {
            *modified = opened.Modified();
        }
        return PutBackResult::AlreadyNew;
    }
    if ((asLeft && !AsLeft(file, opened, size, hash, putBackSince)) || size < file.offset) {
        message = kChangedSinceMessage;
        return PutBackResult::ChangedSince;
    }
    if (!asLeft) {
        // An interrupted rewrite (or undo) leaves the file between its two lengths: one longer
        // or shorter has been written by another program since, and is not written over.
        const std::uint64_t to = file.state == State::UndoBegun ? file.newSize : file.expectedSize;
        const auto [shortest, longest] = std::minmax(to, file.oldSize);
        if (size < shortest || size > longest) {
            message = "Changed since the interrupted run";
            return PutBackResult::ChangedSince;
        }
    }

    const auto tailSize = static_cast<std::size_t>(file.oldSize - file.offset);
    if (inPieces || tailSize > wholeUpTo) {
        if (!detail::PutBackInPieces(opened, recordFd, file.tailAt,
                                     static_cast<std::size_t>(file.offset), tailSize, steps)) {
            message = opened.ErrorMessage();
            return PutBackResult::Failed;
        }
        opened.Close();
        return PutBackResult::Done;
    }
    fileio::ByteBuffer tail;
    try {
        tail.Reserve(tailSize + 1);
    } catch (const std::exception&) {
        message = fileio::kTooLargeMessage;
        return PutBackResult::Failed;
    }
    for (std::size_t done = 0; done < tailSize;) {
        const ssize_t n = ::pread(recordFd, tail.data() + done, tailSize - done,
                                  static_cast<off_t>(file.tailAt + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            message = "Cannot read the journal: " + SystemMessage(n < 0 ? errno : EIO);
            return PutBackResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    const fileio::Rewrite rewrite{static_cast<std::size_t>(file.offset), {tail.data(), tailSize}};
    if (!opened.Apply(current, rewrite, &steps)) {
        message = opened.ErrorMessage();
        return PutBackResult::Failed;
    }
    opened.Close();
    return PutBackResult::Done;
}

// Finishes an interrupted run's record open (and locked) on `fd`: files whose rewrite or undo
// had begun are put back. Settles the record unless a file could not be had; removes it when
// nothing it changed is left to undo.
void RecoverFiles(int fd, const std::string& recordPath, ParsedRecord& parsed, bool sync,
                  std::size_t wholeUpTo, RecoveryReport& report) {
    if (!parsed.started) {
        // Killed before its first entry was whole: no file was touched.
        ::unlink(recordPath.c_str());
        return;
    }
    if (::ftruncate(fd, static_cast<off_t>(parsed.validLength)) != 0) {
        // A torn tail that stays is harmless: entries are written at validLength, over it.
    }
    record::Writer writer(fd, parsed.validLength, parsed.seed);
    bool settled = true;
    // Every file's end must be in the record before it is settled: a file whose entry could not
    // be written is left Begun, for the next start.
    bool recorded = true;
    for (std::size_t i = parsed.files.size(); i-- > 0;) {
        RecordedFile& file = parsed.files[i];
        if (file.state != State::Begun && file.state != State::UndoBegun) {
            continue;
        }
        const bool undo = file.state == State::UndoBegun;
        PutBackSteps steps(writer, fd, i, sync, std::nullopt,
                           undo ? EntryType::UndoDone : EntryType::FileRecovered, std::nullopt);
        std::string message;
        struct timespec modified {};
        switch (PutBack(file, fd, false, std::nullopt, steps, message, wholeUpTo, &modified)) {
            case PutBackResult::Done:
                if (!steps.NotOnDisk().empty()) {
                    // Tried again when the next program starts.
                    settled = false;
                    report.problems.push_back(
                        {file.path, "Could not be put on the disk: " + steps.NotOnDisk() +
                                        "; it is put back again when Brevanto next starts"});
                    break;
                }
                recorded = recorded && !steps.RecordFailed();
                file.state = undo ? State::Undone : State::Recovered;
                ++report.filesRecovered;
                break;
            case PutBackResult::AlreadyNew:
                recorded =
                    writer.FileDone(i, file.expectedSize, modified, file.expectedHash) && recorded;
                file.state = State::Done;
                break;
            case PutBackResult::InUse:
                // Tried again when the next program starts.
                settled = false;
                report.problems.push_back({file.path, message});
                break;
            case PutBackResult::ChangedSince:
            case PutBackResult::Failed:
                // Nothing more can be done for it: it is reported once.
                recorded =
                    writer.FileStep(undo ? EntryType::UndoDone : EntryType::FileRecovered, i) &&
                    recorded;
                file.state = undo ? State::Undone : State::Recovered;
                report.problems.push_back({file.path, message});
                break;
        }
    }
    if (!recorded) {
        report.problems.push_back(
            {recordPath, "Cannot write the journal: " + SystemMessage(writer.Error()) +
                             "; the recovery is finished when Brevanto next starts"});
        static_cast<void>(writer.Flush());
        return;
    }
    if (!settled) {
        return;
    }
    if (parsed.FilesChanged() == 0) {
        // A record that put a file back stays: an earlier run's undo takes the file as that run
        // left it by the time the put back left (see NotePutBack). Its run is listed no more
        // unless it was being undone.
        const bool putBack =
            std::any_of(parsed.files.begin(), parsed.files.end(), [](const RecordedFile& file) {
                return file.state == State::Recovered || file.state == State::Undone;
            });
        if (!putBack) {
            ::unlink(recordPath.c_str());
            return;
        }
        const bool undone =
            std::any_of(parsed.files.begin(), parsed.files.end(),
                        [](const RecordedFile& file) { return file.state == State::Undone; });
        static_cast<void>(writer.Settled(undone ? RunState::Undone : RunState::Finished,
                                         FilesChangedByRun(parsed)));
        return;
    }
    static_cast<void>(writer.Settled(RunState::Finished, FilesChangedByRun(parsed)));
}

// RecoverFiles, after which the marks that the record's files left go, whatever became of it.
void RecoverRecord(int fd, const std::string& recordPath, ParsedRecord& parsed, bool sync,
                   std::size_t wholeUpTo, RecoveryReport& report) {
    RecoverFiles(fd, recordPath, parsed, sync, wholeUpTo, report);
    if (sync && Exists(recordPath) && !Flushed(fd, sync)) {
        report.problems.push_back(
            {recordPath, "Cannot write the journal: " + SystemMessage(errno)});
    }
    const std::size_t slash = recordPath.rfind('/');
    ClearBusyMarks(recordPath.substr(0, slash), recordPath.substr(slash + 1));
}

// Whether the record at `path`, which cannot be opened to be written, can be read and holds no
// run left to undo (none at all, one that changed nothing, or one undone).
bool NothingToUndo(const std::string& path) {
    Descriptor fd(OpenJournalFile(path, O_RDONLY));
    if (fd.Get() < 0) {
        return false;
    }
    std::size_t files = 0;
    const ParsedRecord summary = record::ReadSummary(fd.Get(), files);
    return !summary.started ||
           (summary.settled && (summary.state == RunState::Undone || files == 0));
}

RunInfo InfoOf(const std::string& name, const ParsedRecord& parsed, std::size_t filesChanged) {
    RunInfo info;
    info.id = name;
    info.timeNs = parsed.timeNs;
    info.commands = parsed.commands;
    info.filesChanged = filesChanged;
    info.undone = parsed.settled && parsed.state == RunState::Undone;
    return info;
}

using FileKey = std::pair<dev_t, ino_t>;
// What the records newer than those still to be looked at say of a file: the modification time
// that its last undo or recovery left (none when they left it otherwise), and the time of the
// write that said so (when known).
struct LaterWord {
    std::optional<struct timespec> putBack;
    std::optional<struct timespec> at;

    // A file put back, leaving the modification time `left`.
    static LaterWord PutBack(const std::optional<struct timespec>& left) { return {left, left}; }
};
using PutBackTimes = std::map<FileKey, LaterWord>;

FileKey KeyOf(const RecordedFile& file) {
    return {file.identity.device, file.identity.inode};
}

bool IsLater(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Notes, for the files of a record newer than those still to be looked at, the modification
// time that its undo or recovery left, or that it left them otherwise. Records are read newest
// first, but an older run's undo comes after a newer one's (three runs undone in turn): of what
// the records say of a file, the last write stands, and a newer record's word where that order
// is not known.
void NotePutBack(const ParsedRecord& parsed, PutBackTimes& putBack) {
    PutBackTimes here;
    // Within a record, the file changed first is put back last.
    for (std::size_t i = parsed.files.size(); i-- > 0;) {
        const RecordedFile& file = parsed.files[i];
        if (file.state == State::Abandoned) {
            continue;
        }
        LaterWord& word = here[KeyOf(file)];
        if (file.state == State::Recovered || file.state == State::Undone) {
            word = LaterWord::PutBack(file.putBackModified);
        } else if (file.state == State::Done) {
            word = {std::nullopt, file.modified};
        } else {
            word = {};
        }
    }
    for (auto& [key, word] : here) {
        const auto [at, added] = putBack.try_emplace(key, word);
        if (!added && word.at && at->second.at && IsLater(*word.at, *at->second.at)) {
            at->second = word;
        }
    }
}

// Undo puts small files back a batch at a time. Each file of a batch is opened, locked, read and
// checked; the UndoBegin entries of those still as the run left them go to the record with one
// write (together with the UndoDone entries held from the batch before); then each is written
// and its UndoDone is held for the next write. Should the program be killed meanwhile, recovery
// puts back every file whose UndoBegin is in the record: each was as the run left it, and its
// old content is what the undo gives it (a file already put back is written again with the same
// bytes). Files are independent, so batches go to one worker per core, unless the run changed a
// file more than once: its rewrites are then undone in turn, last first.
class BatchedUndo {
public:
    // `dir` and `record`: the journal's folder and the record's name, for the marks of large
    // files (SetBusyMark).
    BatchedUndo(int recordFd, const ParsedRecord& parsed, bool sync, std::size_t wholeUpTo,
                std::size_t batchFiles, PutBackTimes& putBack, std::string dir, std::string record)
        : m_recordFd(recordFd),
          m_parsed(parsed),
          m_sync(sync),
          m_wholeUpTo(wholeUpTo),
          m_batchFiles(std::max<std::size_t>(batchFiles, 1)),
          m_putBack(putBack),
          m_dir(std::move(dir)),
          m_record(std::move(record)),
          m_writer(recordFd, parsed.validLength, parsed.seed) {}

    // Puts back every Done file; its outcomes in the record's order.
    std::vector<UndoFile> Run();

    record::Writer& Writer() { return m_writer; }
    // Files were left as the run left them because the record could not be written first.
    bool JournalFailed() const { return m_journalFailed; }
    // A file put back, or given the run's content again, could not be put on the disk: the
    // record must not end as if the undo were over.
    bool LeftBegun() const { return m_leftBegun; }

private:
    // A file larger than this, or whose old tail is, is put back on its own; batches hold at most
    // this many bytes of contents and old tails.
    static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
    // The most files the workers hold open together (as many as a run does).
    static constexpr std::size_t kMaxOpen = 256;

    struct Batch {
        std::size_t first = 0;  // in m_order
        std::size_t count = 0;
        bool alone = false;  // a large file, put back a piece at a time if need be
    };

    // One file of the batch in a worker's hands.
    struct Item {
        std::size_t position = 0;  // in m_order
        fileio::LockedFile opened;
        fileio::ByteBuffer content;
        std::size_t size = 0;
        std::string_view tail;
        bool ready = false;  // as the run left it: to be put back
        struct timespec modified {};
        bool modifiedKnown = false;
    };

    struct Worker {
        fileio::DirectoryCache directories;
        std::vector<Item> items;
        fileio::ByteBuffer tails;
        std::vector<std::uint64_t> indices;
    };

    const RecordedFile& FileAt(std::size_t position) const {
        return m_parsed.files[m_order[position]];
    }
    std::optional<struct timespec> PutBackSince(const RecordedFile& file) const {
        const auto later = m_putBack.find(KeyOf(file));
        return later != m_putBack.end() ? later->second.putBack : std::nullopt;
    }
    UndoFile& Outcome(std::size_t position, UndoFile::Outcome outcome, std::string message) {
        UndoFile& undone = m_outcomes[position];
        undone.outcome = outcome;
        undone.message = std::move(message);
        return undone;
    }

    // Makes m_order and m_batches; true when the run changed no file twice.
    bool Plan();
    void Work();
    void PutBackAlone(std::size_t position);
    void PutBackBatch(Worker& worker, const Batch& batch);
    // Opens, reads and checks the file of `item`; true when it is as the run left it.
    bool Check(Worker& worker, Item& item);
    // Reads the old tails of the ready items from the record.
    bool ReadTails(Worker& worker, std::size_t count, std::string& message);

    int m_recordFd;
    const ParsedRecord& m_parsed;
    bool m_sync;
    std::size_t m_wholeUpTo;
    std::size_t m_batchFiles;
    PutBackTimes& m_putBack;
    std::string m_dir;
    std::string m_record;
    bool m_notePutBack = false;  // one worker: each file put back is noted for the next batches
    record::Writer m_writer;
    std::mutex m_writerLock;           // m_writer, and m_putBack once noted
    std::vector<std::size_t> m_order;  // the Done files' indices, last changed first
    std::vector<Batch> m_batches;
    std::atomic<std::size_t> m_nextBatch{0};
    std::vector<UndoFile> m_outcomes;  // by position in m_order
    std::atomic<bool> m_journalFailed{false};
    std::atomic<bool> m_leftBegun{false};
};

bool BatchedUndo::Plan() {
    std::unordered_set<fileio::FileIdentity, fileio::FileIdentityHash> seen;
    bool once = true;
    for (std::size_t i = m_parsed.files.size(); i-- > 0;) {
        if (m_parsed.files[i].state == State::Done) {
            m_order.push_back(i);
            once = seen.insert(m_parsed.files[i].identity).second && once;
        }
    }
    m_outcomes.resize(m_order.size());
    Batch batch;
    std::size_t bytes = 0;
    const auto close = [&] {
        if (batch.count > 0) {
            m_batches.push_back(batch);
        }
        batch = {batch.first + batch.count, 0, false};
        bytes = 0;
    };
    for (std::size_t position = 0; position < m_order.size(); ++position) {
        const RecordedFile& file = FileAt(position);
        m_outcomes[position].path = file.path;
        const std::uint64_t size = file.newSize + (file.oldSize - file.offset);
        if (file.newSize > m_wholeUpTo || file.oldSize - file.offset > m_wholeUpTo ||
            size > kBatchBytes) {
            close();
            batch.count = 1;
            batch.alone = true;
            close();
            continue;
        }
        // A file the batch holds already goes back through its states one batch after another.
        bool again = false;
        for (std::size_t p = batch.first; !once && p < position; ++p) {
            again = again || FileAt(p).identity == file.identity;
        }
        if (batch.count == m_batchFiles || bytes + size > kBatchBytes || again) {
            close();
        }
        ++batch.count;
        bytes += size;
    }
    close();
    return once;
}

std::vector<UndoFile> BatchedUndo::Run() {
    unsigned workers = detail::WorkerCount(0);
    // The files held open at once stay few, whatever the number of cores.
    m_batchFiles = std::clamp<std::size_t>(kMaxOpen / workers, 1, m_batchFiles);
    const bool once = Plan();
    workers = once && m_batches.size() > 1 ? workers : 1;
    m_notePutBack = workers == 1;
    std::vector<std::thread> threads;
    try {
        for (unsigned w = 1; w < workers; ++w) {
            threads.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error&) {
        // Fewer workers do the same.
    }
    Work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::reverse(m_outcomes.begin(), m_outcomes.end());
    return std::move(m_outcomes);
}

void BatchedUndo::Work() {
    Worker worker;
    // Made in place: a file held open cannot move.
    worker.items = std::vector<Item>(std::min(m_batchFiles, m_order.size()));
    for (std::size_t b; (b = m_nextBatch.fetch_add(1)) < m_batches.size();) {
        const Batch& batch = m_batches[b];
        if (batch.alone) {
            PutBackAlone(batch.first);
        } else {
            PutBackBatch(worker, batch);
        }
    }
}

void BatchedUndo::PutBackAlone(std::size_t position) {
    const RecordedFile& file = FileAt(position);
    PutBackSteps steps(m_writer, m_recordFd, m_order[position], m_sync, EntryType::UndoBegin,
                       EntryType::UndoDone, EntryType::UndoAbandoned, &m_writerLock);
    if (std::min(file.newSize, file.oldSize) >= kMarkedFrom) {
        steps.MarkWhileWriting(m_dir, m_record, file.identity);
    }
    std::string message;
    const PutBackResult result =
        PutBack(file, m_recordFd, true, PutBackSince(file), steps, message, m_wholeUpTo);
    if (steps.JournalFailed()) {
        m_journalFailed = true;
    }
    if (steps.LeftBegun()) {
        m_leftBegun = true;
    }
    switch (result) {
        case PutBackResult::Done:
            Outcome(position, UndoFile::Outcome::Restored, {});
            if (m_notePutBack) {
                m_putBack.insert_or_assign(KeyOf(file), LaterWord::PutBack(steps.Modified()));
            }
            break;
        case PutBackResult::AlreadyNew:  // only for a Begun file
            break;
        case PutBackResult::ChangedSince:
            Outcome(position, UndoFile::Outcome::ChangedSince, std::move(message));
            break;
        case PutBackResult::InUse:
        case PutBackResult::Failed:
            Outcome(position, UndoFile::Outcome::Failed, std::move(message));
            break;
    }
}

bool BatchedUndo::Check(Worker& worker, Item& item) {
    const RecordedFile& file = FileAt(item.position);
    fileio::LockedFile& opened = item.opened;
    PutBackResult result{};
    std::string message;
    const auto fail = [&](PutBackResult why) {
        Outcome(item.position,
                why == PutBackResult::ChangedSince ? UndoFile::Outcome::ChangedSince
                                                   : UndoFile::Outcome::Failed,
                std::move(message));
        opened.Close();
        return false;
    };
    if (!OpenRecorded(file, opened, &worker.directories, result, message)) {
        return fail(result);
    }
    // A file of another length is not read: it cannot be as the run left it.
    if (opened.Length() != file.newSize) {
        message = kChangedSinceMessage;
        return fail(PutBackResult::ChangedSince);
    }
    if (!opened.ReadAll(item.content, item.size)) {
        message = opened.ErrorMessage();
        return fail(PutBackResult::Failed);
    }
    const std::string_view current(item.content.data(), item.size);
    if (!AsLeft(file, opened, item.size, record::ContentHash(current, {}), PutBackSince(file))) {
        message = kChangedSinceMessage;
        return fail(PutBackResult::ChangedSince);
    }
    // As a run does once it has read a file: nothing has changed it while it was read.
    if (!opened.CheckUnchanged()) {
        message = opened.ErrorMessage();
        return fail(PutBackResult::Failed);
    }
    return true;
}

bool BatchedUndo::ReadTails(Worker& worker, std::size_t count, std::string& message) {
    // The batch's old tails lie close together in the record, last first: read with one read
    // where they are near enough.
    std::uint64_t from = UINT64_MAX;
    std::uint64_t to = 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Item& item = worker.items[i];
        if (item.ready) {
            const RecordedFile& file = FileAt(item.position);
            from = std::min(from, file.tailAt);
            to = std::max(to, file.tailAt + file.oldSize - file.offset);
            total += file.oldSize - file.offset;
        }
    }
    if (total == 0) {
        return true;
    }
    const bool together = to - from <= 2 * total + (std::uint64_t{64} << 10);
    char* data = nullptr;
    try {
        data = worker.tails.Reserve(static_cast<std::size_t>(together ? to - from : total));
    } catch (const std::exception&) {
        message = fileio::kTooLargeMessage;
        return false;
    }
    if (together && !fileio::ReadAt(m_recordFd, data, static_cast<std::size_t>(to - from),
                                    static_cast<std::size_t>(from))) {
        message = "Cannot read the journal: " + SystemMessage(errno);
        return false;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Item& item = worker.items[i];
        if (!item.ready) {
            continue;
        }
        const RecordedFile& file = FileAt(item.position);
        const auto size = static_cast<std::size_t>(file.oldSize - file.offset);
        if (together) {
            item.tail = {data + (file.tailAt - from), size};
            continue;
        }
        if (!fileio::ReadAt(m_recordFd, data + at, size, static_cast<std::size_t>(file.tailAt))) {
            message = "Cannot read the journal: " + SystemMessage(errno);
            return false;
        }
        item.tail = {data + at, size};
        at += size;
    }
    return true;
}

// Told the steps of one file's rewrite in a batch, whose UndoBegin is already written.
class BatchSteps final : public fileio::RewriteObserver {
public:
    // `leftBegun` is set when the file ends neither undone nor abandoned in the record.
    BatchSteps(record::Writer& writer, std::mutex& lock, std::uint64_t index, bool sync,
               struct timespec& modified, bool& modifiedKnown, std::atomic<bool>& leftBegun)
        : m_writer(writer),
          m_lock(lock),
          m_index(index),
          m_sync(sync),
          m_modified(modified),
          m_modifiedKnown(modifiedKnown),
          m_leftBegun(leftBegun) {}

    bool BeforeWrite(std::string&) override { return true; }
    bool AfterWrite(int fd, std::string& message) override {
        if (!Flushed(fd, m_sync)) {
            // The file gets the content the run left it with again.
            message = SystemMessage(errno);
            return false;
        }
        m_modifiedKnown = PutBackSteps::ModifiedTime(fd, m_modified);
        return true;
    }
    void WriteUndone(int fd) override {
        if (!Flushed(fd, m_sync)) {
            m_leftBegun = true;
            return;
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        static_cast<void>(m_writer.FileStep(EntryType::UndoAbandoned, m_index));
    }

private:
    record::Writer& m_writer;
    std::mutex& m_lock;
    std::uint64_t m_index;
    bool m_sync;
    struct timespec& m_modified;
    bool& m_modifiedKnown;
    std::atomic<bool>& m_leftBegun;
};

void BatchedUndo::PutBackBatch(Worker& worker, const Batch& batch) {
    worker.indices.clear();
    for (std::size_t i = 0; i < batch.count; ++i) {
        Item& item = worker.items[i];
        item.position = batch.first + i;
        item.ready = Check(worker, item);
        if (item.ready) {
            worker.indices.push_back(m_order[item.position]);
        }
    }
    std::string message;
    bool begun = ReadTails(worker, batch.count, message);
    if (begun && !worker.indices.empty()) {
        const std::lock_guard<std::mutex> lock(m_writerLock);
        const bool written = m_writer.FileSteps(EntryType::UndoBegin, worker.indices);
        if (!written || !Flushed(m_recordFd, m_sync)) {
            message = "Cannot write the journal: " +
                      SystemMessage(m_writer.Error() != 0 ? m_writer.Error() : errno);
            begun = false;
            m_journalFailed = true;
            if (written) {
                // Not on the disk, but in the record: the files are left as they are.
                static_cast<void>(m_writer.FileSteps(EntryType::UndoAbandoned, worker.indices));
            }
        }
    }
    for (std::size_t i = 0; i < batch.count; ++i) {
        Item& item = worker.items[i];
        if (!item.ready) {
            continue;
        }
        if (!begun) {
            item.ready = false;
            Outcome(item.position, UndoFile::Outcome::Failed, message);
            item.opened.Close();
            continue;
        }
        const RecordedFile& file = FileAt(item.position);
        BatchSteps steps(m_writer, m_writerLock, m_order[item.position], m_sync, item.modified,
                         item.modifiedKnown, m_leftBegun);
        const fileio::Rewrite rewrite{static_cast<std::size_t>(file.offset), item.tail};
        // Checked again just before the write: the file may have changed while the batch was
        // recorded.
        item.ready = item.opened.Apply({item.content.data(), item.size}, rewrite, &steps);
        if (!item.ready) {
            Outcome(item.position, UndoFile::Outcome::Failed, item.opened.ErrorMessage());
        }
        item.opened.Close();
    }
    // Each file put back is recorded as done with the next write to the record: should the
    // program be killed first, recovery puts it back once more, to the same content.
    const std::lock_guard<std::mutex> lock(m_writerLock);
    for (std::size_t i = 0; i < batch.count; ++i) {
        const Item& item = worker.items[i];
        if (!item.ready) {
            continue;
        }
        const std::uint64_t index = m_order[item.position];
        static_cast<void>(m_writer.FileStep(EntryType::UndoDone, index,
                                            item.modifiedKnown ? &item.modified : nullptr, true));
        if (m_notePutBack) {
            m_putBack.insert_or_assign(KeyOf(FileAt(item.position)),
                                       LaterWord::PutBack(item.modified));
        }
    }
}

// Undoes the run of the record open on `fd`, whose valid entries are `parsed`; the record then
// says the run changed `filesChanged` files.
void UndoRecord(int fd, const ParsedRecord& parsed, std::size_t filesChanged,
                const Settings& settings, const std::string& record, PutBackTimes& putBack,
                UndoReport& report) {
    if (::ftruncate(fd, static_cast<off_t>(parsed.validLength)) != 0) {
        // A torn tail that stays is harmless: entries are written at validLength, over it.
    }
    BatchedUndo undo(fd, parsed, settings.sync, settings.putBackWholeUpTo, settings.undoBatch,
                     putBack, settings.directory, record);
    report.files = undo.Run();
    record::Writer& writer = undo.Writer();
    bool written;
    if (undo.LeftBegun()) {
        // Not settled: the next start finishes the undo of the files it had begun.
        written = writer.Flush();
    } else {
        // Files the record could not be written for were left as the run left them: the run
        // can be undone again for them.
        written = writer.Settled(undo.JournalFailed() ? RunState::Finished : RunState::Undone,
                                 filesChanged);
    }
    if (!written || !Flushed(fd, settings.sync)) {
        report.error = SystemMessage(writer.Error() != 0 ? writer.Error() : errno);
    }
}

}  // namespace

std::string DefaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/brevanto/runs";
    }
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* user = ::getpwuid(::getuid())) {
            base = user->pw_dir;
        }
    }
    return base + "/.local/state/brevanto/runs";
}

Journal::Journal(Settings settings) : m_settings(std::move(settings)) {}

RecoveryReport Journal::Recover() {
    RecoveryReport report;
    const std::string& dir = m_settings.directory;
    if (!Exists(dir)) {
        return report;
    }
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        report.problems.push_back({dir, lock.Error()});
        return report;
    }
    for (const std::string& name : ListRecords(dir)) {
        const std::string path = Join(dir, name);
        Descriptor fd(OpenJournalFile(path, O_RDWR));
        // A record held locked belongs to a run in progress.
        if (fd.Get() < 0 || !TryLock(fd.Get()) || record::IsSettled(fd.Get())) {
            continue;
        }
        ParsedRecord parsed = record::Read(fd.Get());
        RecoverRecord(fd.Get(), path, parsed, m_settings.sync, m_settings.putBackWholeUpTo, report);
    }
    return report;
}

bool Journal::CanRecord(std::string& error) const {
    const std::string& dir = m_settings.directory;
    const auto fail = [&](int code) {
        error = "Cannot record the run in " + dir + ": " + SystemMessage(code);
        return false;
    };
    const auto writable = [&](const std::string& folder) {
        return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || fail(errno);
    };
    // The folders on the way: the first one missing must be one the run can make.
    std::string parent = "/";
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        struct stat status {};
        if (::stat(part.c_str(), &status) != 0) {
            return errno == ENOENT ? writable(parent) : fail(errno);
        }
        if (!S_ISDIR(status.st_mode)) {
            return fail(ENOTDIR);
        }
        if (slash == std::string::npos) {
            break;
        }
        parent = part;
    }
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        error = lock.Error();
        return false;
    }
    return writable(dir);
}

std::unique_ptr<RunRecord> Journal::StartRun(const std::vector<EditCommand>& commands,
                                             std::string& error) {
    const std::string& dir = m_settings.directory;
    const auto fail = [&](int code) {
        error = "Cannot record the run in " + dir + ": " + SystemMessage(code);
        return nullptr;
    };
    int code = 0;
    if (!MakeDirectories(dir, m_settings.sync, code)) {
        return fail(code);
    }
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        error = lock.Error();
        return nullptr;
    }
    std::int64_t time = NowNs();
    // The record is locked before it takes a record's name: a program listing the runs locks each
    // record for a moment (to tell a run in progress), and this run's own lock would fail on a
    // record such a program had found first (or had open from before it was pruned).
    // The pages of a pruned record are written over rather than new ones taken, and its own
    // given back: on many runs with large old contents that is a good part of what recording
    // costs. Its older entries beyond the new record's end fail the new record's checksums.
    const std::string spare = Join(dir, kSpareName);
    const std::string staged = Join(dir, kStagedName);
    Descriptor fd(OpenJournalFile(spare, O_RDWR, true));
    if (fd.Get() < 0 && (errno == ELOOP || errno == EINVAL || errno == EMLINK)) {
        // Not a file to write over (a link, or a file with other names): only its name goes.
        static_cast<void>(::unlink(spare.c_str()));
    }
    const bool reused = fd.Get() >= 0 && TryLock(fd.Get());
    if (!reused) {
        static_cast<void>(::unlink(staged.c_str()));  // left by a program killed here
        fd.Reset(OpenFile(staged, O_RDWR | O_CREAT | O_EXCL, 0600));
        if (fd.Get() < 0 || !TryLock(fd.Get())) {
            const int failure = errno;
            static_cast<void>(::unlink(staged.c_str()));
            return fail(failure);
        }
    }
    // The record takes its name once its first entry is written (and, with sync, on the disk):
    // a spare never shows under a record's name what it held before.
    const std::uint64_t seed = NewSeed(time);
    record::Writer writer(fd.Get(), 0, seed);
    if (!writer.RunStart(time, commands) || !Flushed(fd.Get(), m_settings.sync)) {
        const int failure = writer.Error() != 0 ? writer.Error() : errno;
        static_cast<void>(::unlink((reused ? spare : staged).c_str()));
        return fail(failure);
    }
    std::string path;
    for (std::int64_t name = time;; ++name) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%020lld-%d%s", static_cast<long long>(name),
                      static_cast<int>(::getpid()), kRecordSuffix);
        path = Join(dir, buffer);
        if (MoveNoReplace(reused ? spare : staged, path)) {
            break;
        }
        if (errno != EEXIST) {
            const int failure = errno;
            if (!reused) {
                static_cast<void>(::unlink(staged.c_str()));
            }
            return fail(failure);
        }
    }
    if (!FolderFlushed(dir, m_settings.sync)) {
        // Without its name on the disk, the record might not be there for a recovery.
        const int failure = errno;
        ::unlink(path.c_str());
        return fail(failure);
    }
    return std::unique_ptr<RunRecord>(
        new RunRecord(*this, fd.Release(), path, writer.Length(), seed, reused));
}

std::vector<RunInfo> Journal::History(std::string* error) {
    std::vector<RunInfo> runs;
    const std::string& dir = m_settings.directory;
    int listError = 0;
    std::vector<std::string> names = ListRecords(dir, &listError);
    if (error != nullptr) {
        *error = listError != 0 ? UnreadableJournalText(dir, listError) : std::string();
    }
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
        Descriptor fd(OpenJournalFile(Join(dir, name), O_RDONLY));
        if (fd.Get() < 0) {
            continue;
        }
        std::size_t filesChanged = 0;
        ParsedRecord parsed = record::ReadSummary(fd.Get(), filesChanged);
        if (!parsed.started) {
            continue;
        }
        // A killed run whose every rewrite was put back is kept for the runs before it only.
        if (parsed.settled && parsed.state == RunState::Finished && filesChanged == 0) {
            continue;
        }
        const bool inProgress = !TryLock(fd.Get());
        if (!parsed.settled) {
            parsed = record::Read(fd.Get());
            filesChanged = FilesChangedByRun(parsed);
        }
        RunInfo info = InfoOf(name, parsed, filesChanged);
        info.inProgress = inProgress;
        runs.push_back(std::move(info));
    }
    return runs;
}

std::optional<RunInfo> Journal::LastUndoable() {
    for (RunInfo& run : History()) {
        if (!run.undone && !run.inProgress && run.filesChanged > 0) {
            return std::move(run);
        }
    }
    return std::nullopt;
}

UndoReport Journal::UndoLast() {
    UndoReport report;
    const std::string& dir = m_settings.directory;
    if (!JournalThere(dir, report.error)) {
        return report;
    }
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        report.error = lock.Error();
        return report;
    }
    // For each file that a later run's undo or recovery put back last, the modification time
    // that left: the file is then still as an earlier run left it.
    PutBackTimes putBack;
    int listError = 0;
    std::vector<std::string> names = ListRecords(dir, &listError);
    if (listError != 0) {
        report.error = UnreadableJournalText(dir, listError);
        return report;
    }
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = Join(dir, name);
        Descriptor fd(OpenJournalFile(path, O_RDWR));
        if (fd.Get() < 0 && errno != ENOENT && errno != ELOOP && errno != EINVAL &&
            !NothingToUndo(path)) {
            // The run may be the last one: the runs before it are not undone in its place.
            report.error = "Cannot undo the run recorded in " + path + ": " + SystemMessage(errno);
            return report;
        }
        if (fd.Get() < 0 || !TryLock(fd.Get())) {
            continue;
        }
        ParsedRecord parsed = record::Read(fd.Get());
        if (!parsed.settled) {
            // Interrupted since this program started: finish that first.
            RecoveryReport recovered;
            RecoverRecord(fd.Get(), path, parsed, m_settings.sync, m_settings.putBackWholeUpTo,
                          recovered);
            if (!Exists(path)) {
                continue;
            }
            parsed = record::Read(fd.Get());
        }
        if ((parsed.settled && parsed.state == RunState::Undone) ||
            (parsed.FilesChanged() == 0 && !parsed.damaged)) {
            NotePutBack(parsed, putBack);
            continue;
        }
        const std::size_t readable = FilesChangedByRun(parsed);
        const std::size_t changed = parsed.damaged ? parsed.settledFiles : readable;
        report.run = InfoOf(name, parsed, changed);
        UndoRecord(fd.Get(), parsed, changed, m_settings, name, putBack, report);
        if (!report.error.empty()) {
            report.error = "Cannot write the journal " + path + ": " + report.error;
        } else if (parsed.damaged) {
            // Its files past the damage cannot be told from it: they stay as the run left them.
            const std::size_t lost = changed > readable ? changed - readable : 0;
            report.error = "The record " + path + " is damaged: " + std::to_string(lost) + " of " +
                           std::to_string(changed) +
                           " files the run changed could not be read from it and were left as "
                           "they are";
        }
        return report;
    }
    return report;
}

void Journal::PruneKeeping(const std::string& keep) {
    const std::string& dir = m_settings.directory;
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        return;
    }
    struct Record {
        std::string name;
        std::uint64_t size;
    };
    std::vector<Record> records;
    std::uint64_t total = 0;
    for (std::string& name : ListRecords(dir)) {
        struct stat status {};
        if (::stat(Join(dir, name).c_str(), &status) == 0) {
            records.push_back({std::move(name), static_cast<std::uint64_t>(status.st_size)});
            total += records.back().size;
        }
    }
    std::size_t count = records.size();
    const std::string spare = Join(dir, kSpareName);
    bool spareKept = Exists(spare);
    for (const Record& r : records) {
        if (count <= m_settings.maxRuns && total <= m_settings.maxBytes) {
            break;
        }
        const std::string path = Join(dir, r.name);
        if (r.name == keep) {
            continue;
        }
        Descriptor fd(OpenJournalFile(path, O_RDWR));
        if (fd.Get() < 0 || !TryLock(fd.Get()) || !record::IsSettled(fd.Get())) {
            continue;
        }
        // One pruned record, of at most a quarter of the bytes kept, stays as the spare.
        if (!spareKept && r.size <= m_settings.maxBytes / 4 &&
            KeepAsSpare(fd.Get(), path, spare, m_settings.sync)) {
            spareKept = true;
            --count;
            total -= r.size;
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            --count;
            total -= r.size;
        }
    }
}

RunRecord::RunRecord(Journal& journal, int fd, std::string recordPath, std::uint64_t length,
                     std::uint64_t seed, bool reused)
    : m_journal(journal),
      m_fd(fd),
      m_recordPath(std::move(recordPath)),
      m_writer(std::make_unique<record::Writer>(fd, length, seed)),
      m_reused(reused) {}

RunRecord::~RunRecord() {
    Finish();
}

bool RunRecord::Failed() const {
    return m_failed.load();
}

std::string RunRecord::FailureText() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

// The first failure's cause stays the run's, whatever `error` a later one gives.
std::string RunRecord::FailureMessage(int error) {
    if (!m_failed) {
        m_failureError = error;
    }
    m_failed = true;
    // Files taken by other workers may still be recorded and edited after the failure: what
    // holds is that no file goes unrecorded.
    m_failure = "Cannot record the run in " + m_journal.m_settings.directory + ": " +
                SystemMessage(m_failureError) + "; the run was stopped (every file it edited is " +
                "recorded)";
    return "Cannot record the run in " + m_journal.m_settings.directory + ": " +
           SystemMessage(m_failureError);
}

bool RunRecord::Begin(std::span<RecordedRewrite* const> rewrites, std::string& message) {
    // Hashed before the lock is taken: workers hash at the same time.
    std::size_t tails = 0;
    for (RecordedRewrite* rewrite : rewrites) {
        rewrite->m_hash = record::ContentHash(
            rewrite->m_oldContent.substr(0, rewrite->m_rewrite.offset), rewrite->m_rewrite.tail);
        tails += rewrite->m_oldContent.size() - rewrite->m_rewrite.offset;
    }
    // The entries written apart, kept from one batch to the next.
    thread_local record::ReservedBegins t_apart;
    const bool apart = tails >= m_journal.m_settings.writeTogetherApartFrom;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_failed || m_finished) {
        message = FailureMessage(EIO);
        return false;
    }
    // Recovery and undo may run from another directory: a relative path is kept absolute.
    m_absolutePaths.clear();
    m_begins.clear();
    for (const RecordedRewrite* rewrite : rewrites) {
        const std::string& path = rewrite->m_path;
        const bool relative = path.empty() || path.front() != '/';
        if (relative) {
            KnowWorkingDirectory();
            m_absolutePaths.push_back(m_workingDirectory + "/" + path);
        }
    }
    std::size_t nextAbsolute = 0;
    for (const RecordedRewrite* rewrite : rewrites) {
        const std::string& path = rewrite->m_path;
        const bool relative = path.empty() || path.front() != '/';
        m_begins.push_back({relative ? m_absolutePaths[nextAbsolute++] : path, rewrite->m_identity,
                            rewrite->m_oldContent, rewrite->m_rewrite.offset,
                            rewrite->m_rewrite.NewLength(), rewrite->m_hash});
    }
    const std::uint64_t first = m_begun;
    bool begun = false;
    if (apart) {
        m_writer->ReserveBegins(m_begins, first, t_apart);
        m_begun += rewrites.size();
        m_unresolved += rewrites.size();
        lock.unlock();
        int error = 0;
        bool written = false;
        try {
            written = record::Writer::WriteReserved(m_fd, t_apart, error);
        } catch (const std::exception&) {
            error = ENOMEM;
        }
        lock.lock();
        begun = FinishApart(lock, t_apart.at, t_apart.end, first, rewrites.size(), written, error,
                            message);
    } else {
        const std::uint64_t at = m_writer->Length();
        if (!m_writer->FileBegins(m_begins)) {
            message = FailureMessage(m_writer->Error());
            return false;
        }
        m_begun += rewrites.size();
        m_unresolved += rewrites.size();
        begun = WaitCovered(lock, at, m_writer->Length(), rewrites.size(), message) &&
                Synced(first, rewrites.size(), message);
    }
    if (!begun) {
        return false;
    }
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
        rewrites[i]->m_index = first + i;
        rewrites[i]->m_begun = true;
    }
    return true;
}

void RunRecord::KnowWorkingDirectory() {
    if (m_workingDirectory.empty()) {
        std::string buffer(4096, '\0');
        while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) {
            buffer.resize(buffer.size() * 2);
        }
        m_workingDirectory = buffer.c_str();
    }
}

bool RunRecord::BeginApart(const record::BeginHead& file, const record::TailSource& tail,
                           std::uint64_t& index, std::uint64_t& tailAt, std::string& message) {
    record::ReservedBegin entry;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed || m_finished) {
            message = FailureMessage(EIO);
            return false;
        }
        // Recovery and undo may run from another directory: a relative path is kept absolute.
        record::BeginHead head = file;
        std::string absolute;
        if (head.path.empty() || head.path.front() != '/') {
            KnowWorkingDirectory();
            absolute = m_workingDirectory + "/" + std::string(head.path);
            head.path = absolute;
        }
        entry = m_writer->ReserveBegin(head, m_begun);
        index = m_begun++;
        ++m_unresolved;
    }
    int error = 0;
    bool written = false;
    try {
        written = record::Writer::WriteReserved(m_fd, entry, tail, error);
    } catch (const std::exception&) {
        error = ENOMEM;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!FinishApart(lock, entry.at, entry.end, index, 1, written, error, message)) {
        return false;
    }
    tailAt = entry.tailAt;
    return true;
}

bool RunRecord::FinishApart(std::unique_lock<std::mutex>& lock, std::uint64_t at, std::uint64_t end,
                            std::uint64_t first, std::size_t count, bool written, int error,
                            std::string& message) {
    if (const std::optional<std::uint64_t> lost = m_writer->Written(at, written)) {
        m_begun = *lost;
    }
    m_covered.notify_all();
    if (!written) {
        m_unresolved -= count;
        message = FailureMessage(error);
        return false;
    }
    return WaitCovered(lock, at, end, count, message) && Synced(first, count, message);
}

bool RunRecord::Synced(std::uint64_t first, std::size_t count, std::string& message) {
    if (!m_journal.m_settings.sync || ::fdatasync(m_fd) == 0) {
        return true;
    }
    const int error = errno;
    // Without the entries on the disk, the files are not written; the entries say nothing
    // false.
    for (std::size_t i = 0; i < count; ++i) {
        static_cast<void>(m_writer->FileStep(EntryType::FileAbandoned, first + i));
    }
    m_unresolved -= count;
    message = FailureMessage(error);
    return false;
}

bool RunRecord::WaitCovered(std::unique_lock<std::mutex>& lock, std::uint64_t at, std::uint64_t end,
                            std::size_t count, std::string& message) {
    record::Coverage coverage;
    m_covered.wait(lock, [&] {
        coverage = m_writer->Covers(at, end);
        return coverage != record::Coverage::NotYet;
    });
    if (coverage == record::Coverage::Lost) {
        // An entry before these failed and was cut off with them: their files stay as they are.
        m_unresolved -= count;
        message = FailureMessage(m_failureError != 0 ? m_failureError : EIO);
        return false;
    }
    return true;
}

bool RunRecord::Done(std::uint64_t index, int fd, std::uint64_t hash, std::string& message,
                     std::string& mark) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        message = SystemMessage(errno);
        return false;
    }
    if (m_journal.m_settings.sync && ::fdatasync(fd) != 0) {
        message = SystemMessage(errno);
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Written with the next entry: should the program be killed first, recovery finds the new
    // content whole and takes the file as done. A marked file's is written at once, and its mark
    // goes once the record tells.
    if (!m_writer->FileDone(index, static_cast<std::uint64_t>(status.st_size), status.st_mtim, hash,
                            mark.empty())) {
        message = FailureMessage(m_writer->Error());
        return false;
    }
    ClearBusyMark(mark);
    --m_unresolved;
    ++m_changed;
    return true;
}

bool RunRecord::BeginMarked(const fileio::FileIdentity& identity, std::uint64_t oldSize,
                            std::uint64_t newSize, std::string& mark, std::string& message,
                            const std::function<bool(std::string&)>& begin,
                            const std::function<void()>& refused) {
    const std::string& dir = m_journal.m_settings.directory;
    if (oldSize >= kMarkedFrom && LeftByInterruptedRun(dir, identity)) {
        refused();
        message = kLeftInterruptedMessage;
        return false;
    }
    if (std::min(oldSize, newSize) >= kMarkedFrom) {
        mark = SetBusyMark(dir, identity, RecordName());
    }
    if (!begin(message)) {
        ClearBusyMark(mark);
        return false;
    }
    return true;
}

void RunRecord::Abandoned(std::uint64_t index, std::string* mark, int writtenFd) {
    if (writtenFd >= 0 && !Flushed(writtenFd, m_journal.m_settings.sync)) {
        // Left Begun: the next start puts the file back again, to the same bytes.
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_writer->FileStep(EntryType::FileAbandoned, index)) {
            --m_unresolved;
        }
    }
    if (mark != nullptr) {
        ClearBusyMark(*mark);
    }
}

std::size_t RunRecord::Finish() {
    std::size_t changed = 0;
    std::string keep;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_finished) {
            return static_cast<std::size_t>(m_changed);
        }
        m_finished = true;
        m_covered.wait(lock, [this] { return !m_writer->Writing(); });
        changed = static_cast<std::size_t>(m_changed);
        const bool sync = m_journal.m_settings.sync;
        if (m_unresolved > 0) {
            // A file that could be neither written nor put back: the next start recovers it.
            static_cast<void>(m_writer->Flush() && Flushed(m_fd, sync));
        } else if (m_changed == 0) {
            // A spare taken by a run that changed nothing is the spare again.
            const Settings& settings = m_journal.m_settings;
            if (!m_reused || !KeepAsSpare(m_fd, m_recordPath, Join(settings.directory, kSpareName),
                                          settings.sync)) {
                ::unlink(m_recordPath.c_str());
            }
        } else {
            // A record written over a spare ends with its Settled entry, where a listing looks
            // for it: what is left of the spare's own goes.
            if (m_writer->Settled(RunState::Finished, m_changed) && m_reused) {
                static_cast<void>(::ftruncate(m_fd, static_cast<off_t>(m_writer->Length())));
            }
            // The files are written: the record's last entries must be on the disk with them, or
            // after a power loss the next start would take the run for one interrupted.
            static_cast<void>(Flushed(m_fd, sync));
            keep = m_recordPath.substr(m_recordPath.rfind('/') + 1);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    if (!keep.empty()) {
        m_journal.PruneKeeping(keep);
    }
    return changed;
}

bool RecordedRewrite::BeginTogether(std::span<RecordedRewrite* const> rewrites,
                                    std::string& message) {
    return rewrites.empty() || rewrites.front()->m_record.Begin(rewrites, message);
}

bool RecordedRewrite::BeforeWrite(std::string& message) {
    return m_record.BeginMarked(
        m_identity, m_oldContent.size(), m_rewrite.NewLength(), m_busyMark, message,
        [this](std::string& why) { return BeginOnce(why); },
        [this] {
            if (m_begun) {
                m_record.Abandoned(m_index);
            }
        });
}

bool RecordedRewrite::BeginOnce(std::string& message) {
    if (m_begun) {
        return true;
    }
    const std::string_view tail = m_oldContent.substr(m_rewrite.offset);
    if (tail.size() < m_record.m_journal.GetSettings().writeApartFrom) {
        RecordedRewrite* const self = this;
        return m_record.Begin({&self, 1}, message);
    }
    m_hash = record::ContentHash(m_oldContent.substr(0, m_rewrite.offset), m_rewrite.tail);
    std::uint64_t tailAt = 0;
    m_begun = m_record.BeginApart(
        {m_path, m_identity, m_oldContent.size(), m_rewrite.offset, m_rewrite.NewLength(), m_hash},
        [tail](std::uint64_t from, std::size_t) { return tail.data() + from; }, m_index, tailAt,
        message);
    return m_begun;
}

bool RecordedRewrite::AfterWrite(int fd, std::string& message) {
    return m_record.Done(m_index, fd, m_hash, message, m_busyMark);
}

void RecordedRewrite::WriteUndone(int fd) {
    m_record.Abandoned(m_index, &m_busyMark, fd);
}

bool RecordedFileRewrite::BeforeWrite(std::string& message) {
    return m_record.BeginMarked(
        m_identity, m_oldSize, m_newSize, m_busyMark, message,
        [this](std::string& why) { return Begin(why); }, [] {});
}

bool RecordedFileRewrite::Begin(std::string& message) {
    fileio::ByteBuffer piece;
    // A file that can no longer be read (another program cut it short) is the file's failure,
    // not the record's: the entry is completed with zeros and abandoned at once.
    int readError = 0;
    const auto tail = [&](std::uint64_t from, std::size_t size) -> const char* {
        char* const data = piece.Reserve(size);
        if (readError == 0 &&
            fileio::ReadAt(m_fd, data, size, static_cast<std::size_t>(m_offset + from))) {
            return data;
        }
        readError = readError != 0 ? readError : (errno != 0 ? errno : EIO);
        std::memset(data, 0, size);
        return data;
    };
    if (!m_record.BeginApart({m_path, m_identity, m_oldSize, m_offset, m_newSize, m_newHash}, tail,
                             m_index, m_tailAt, message)) {
        return false;
    }
    if (readError != 0) {
        m_record.Abandoned(m_index);
        struct stat status {};
        const bool cut =
            ::fstat(m_fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) != m_oldSize;
        message = cut ? fileio::kChangedElsewhereMessage : SystemMessage(readError);
        return false;
    }
    return true;
}

bool RecordedFileRewrite::AfterWrite(int fd, std::string& message) {
    return m_record.Done(m_index, fd, m_newHash, message, m_busyMark);
}

void RecordedFileRewrite::WriteUndone(int fd) {
    m_record.Abandoned(m_index, &m_busyMark, fd);
}

bool RecordedFileRewrite::ReadOldTail(char* data, std::size_t size, std::uint64_t at) const {
    return fileio::ReadAt(m_record.m_fd, data, size,
                          static_cast<std::size_t>(m_tailAt + (at - m_offset)));
}

}  // namespace brevanto::journal
