// SPDX-License-Identifier: MIT
#include "engine/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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
#include <utility>

#include "engine/ChunkedEdit.h"
#include "engine/JournalRecord.h"

namespace brevanto::journal {

namespace {

using record::EntryType;
using record::ParsedRecord;
using record::RecordedFile;
using record::RunState;
using State = record::RecordedFile::State;

constexpr const char* kRecordSuffix = ".run";
constexpr const char* kLockName = "lock";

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

// Creates `dir` and its missing parents, private to the user.
bool MakeDirectories(const std::string& dir, int& error) {
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return true;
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

// The journal directory's lock, held while the object lives. Waits for another program that
// holds it (a recovery or an undo in progress).
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir) {
        const std::string path = Join(dir, kLockName);
        m_fd = OpenFile(path, O_RDWR | O_CREAT, 0600);
        if (m_fd < 0) {
            m_fd = OpenFile(path, O_RDONLY);
        }
        if (m_fd < 0) {
            m_error = "Cannot lock " + path + ": " + SystemMessage(errno);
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

// The record file names, oldest first (their names begin with the time of the run).
std::vector<std::string> ListRecords(const std::string& dir) {
    std::vector<std::string> names;
    DIR* const opened = ::opendir(dir.c_str());
    if (opened == nullptr) {
        return names;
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
    PutBackSteps(record::Writer& writer, int recordFd, std::uint64_t index, bool sync,
                 std::optional<EntryType> before, EntryType after, std::optional<EntryType> undone)
        : m_writer(writer),
          m_recordFd(recordFd),
          m_index(index),
          m_sync(sync),
          m_before(before),
          m_after(after),
          m_undone(undone) {}

    bool BeforeWrite(std::string& message) override {
        if (m_before &&
            (!m_writer.FileStep(*m_before, m_index) || (m_sync && ::fdatasync(m_recordFd) != 0))) {
            message = "Cannot write the journal: " + SystemMessage(m_writer.Error());
            return false;
        }
        return true;
    }
    bool AfterWrite(int fd, std::string&) override {
        if (m_sync) {
            static_cast<void>(::fdatasync(fd));
        }
        struct stat status {};
        const bool known = ::fstat(fd, &status) == 0;
        if (known) {
            m_modified = status.st_mtim;
        }
        // Should this fail, the file is already as the step wants it, and doing the step again
        // gives the same.
        static_cast<void>(m_writer.FileStep(m_after, m_index, known ? &m_modified : nullptr));
        return true;
    }
    void WriteUndone() override {
        if (m_undone) {
            static_cast<void>(m_writer.FileStep(*m_undone, m_index));
        }
    }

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
PutBackResult PutBack(const RecordedFile& file, int recordFd, bool asLeft,
                      const std::optional<struct timespec>& putBackSince,
                      fileio::RewriteObserver& steps, std::string& message, std::size_t wholeUpTo,
                      struct timespec* modified = nullptr) {
    fileio::LockedFile opened;
    if (opened.Open(file.path) != fileio::OpenResult::Opened) {
        message = opened.ErrorMessage();
        return PutBackResult::Failed;
    }
    if (!(opened.Identity() == file.identity)) {
        message = "No longer the file that the run edited";
        return PutBackResult::ChangedSince;
    }
    if (!opened.Lock()) {
        message = opened.ErrorMessage();
        return PutBackResult::InUse;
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
    const bool timeAsLeft = SameTime(opened.Modified(), file.modified) ||
                            (putBackSince && SameTime(opened.Modified(), *putBackSince));
    if (asLeft && (size != file.newSize || !timeAsLeft || hash != file.hash)) {
        message = "Changed since the run";
        return PutBackResult::ChangedSince;
    }
    if (size < file.offset) {
        message = "Changed since the run";
        return PutBackResult::ChangedSince;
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
void RecoverRecord(int fd, const std::string& recordPath, ParsedRecord& parsed, bool sync,
                   std::size_t wholeUpTo, RecoveryReport& report) {
    if (!parsed.started) {
        // Killed before its first entry was whole: no file was touched.
        ::unlink(recordPath.c_str());
        return;
    }
    if (::ftruncate(fd, static_cast<off_t>(parsed.validLength)) != 0) {
        // A torn tail that stays is harmless: entries are written at validLength, over it.
    }
    record::Writer writer(fd, parsed.validLength);
    bool settled = true;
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
                file.state = undo ? State::Undone : State::Recovered;
                ++report.filesRecovered;
                break;
            case PutBackResult::AlreadyNew:
                static_cast<void>(
                    writer.FileDone(i, file.expectedSize, modified, file.expectedHash));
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
                static_cast<void>(
                    writer.FileStep(undo ? EntryType::UndoDone : EntryType::FileRecovered, i));
                file.state = undo ? State::Undone : State::Recovered;
                report.problems.push_back({file.path, message});
                break;
        }
    }
    if (!settled) {
        return;
    }
    if (parsed.FilesChanged() == 0) {
        ::unlink(recordPath.c_str());
        return;
    }
    static_cast<void>(writer.Settled(RunState::Finished, FilesChangedByRun(parsed)));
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
using PutBackTimes = std::map<FileKey, std::optional<struct timespec>>;

FileKey KeyOf(const RecordedFile& file) {
    return {file.identity.device, file.identity.inode};
}

// Notes, for the files of a record newer than those still to be looked at, the modification
// time that its undo or recovery left, or that it left them otherwise. A newer record's word
// stands.
void NotePutBack(const ParsedRecord& parsed, PutBackTimes& putBack) {
    PutBackTimes here;
    // Within a record, the file changed first is put back last.
    for (std::size_t i = parsed.files.size(); i-- > 0;) {
        const RecordedFile& file = parsed.files[i];
        if (file.state == State::Abandoned) {
            continue;
        }
        const bool isPutBack = file.state == State::Recovered || file.state == State::Undone;
        here[KeyOf(file)] = isPutBack ? file.putBackModified : std::nullopt;
    }
    for (auto& [key, time] : here) {
        putBack.try_emplace(key, time);
    }
}

// Undoes the run of the record open on `fd`, whose valid entries are `parsed`.
void UndoRecord(int fd, const ParsedRecord& parsed, bool sync, std::size_t wholeUpTo,
                PutBackTimes& putBack, UndoReport& report) {
    if (::ftruncate(fd, static_cast<off_t>(parsed.validLength)) != 0) {
        // A torn tail that stays is harmless: entries are written at validLength, over it.
    }
    record::Writer writer(fd, parsed.validLength);
    // Last changed first, so that a file the run changed twice goes back through its states.
    for (std::size_t i = parsed.files.size(); i-- > 0;) {
        const RecordedFile& file = parsed.files[i];
        if (file.state != State::Done) {
            continue;
        }
        const auto later = putBack.find(KeyOf(file));
        PutBackSteps steps(writer, fd, i, sync, EntryType::UndoBegin, EntryType::UndoDone,
                           EntryType::UndoAbandoned);
        UndoFile undone{file.path, UndoFile::Outcome::Restored, {}};
        switch (PutBack(file, fd, true, later != putBack.end() ? later->second : std::nullopt,
                        steps, undone.message, wholeUpTo)) {
            case PutBackResult::Done:
                putBack.insert_or_assign(KeyOf(file), steps.Modified());
                break;
            case PutBackResult::AlreadyNew:  // only for a Begun file
                break;
            case PutBackResult::ChangedSince:
                undone.outcome = UndoFile::Outcome::ChangedSince;
                break;
            case PutBackResult::InUse:
            case PutBackResult::Failed:
                undone.outcome = UndoFile::Outcome::Failed;
                break;
        }
        report.files.push_back(std::move(undone));
    }
    std::reverse(report.files.begin(), report.files.end());
    if (!writer.Settled(RunState::Undone, FilesChangedByRun(parsed))) {
        report.error = SystemMessage(writer.Error());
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
        Descriptor fd(OpenFile(path, O_RDWR));
        // A record held locked belongs to a run in progress.
        if (fd.Get() < 0 || !TryLock(fd.Get()) || record::IsSettled(fd.Get())) {
            continue;
        }
        ParsedRecord parsed = record::Read(fd.Get());
        RecoverRecord(fd.Get(), path, parsed, m_settings.sync, m_settings.putBackWholeUpTo, report);
    }
    return report;
}

std::unique_ptr<RunRecord> Journal::StartRun(const std::vector<EditCommand>& commands,
                                             std::string& error) {
    const std::string& dir = m_settings.directory;
    const auto fail = [&](int code) {
        error = "Cannot record the run in " + dir + ": " + SystemMessage(code);
        return nullptr;
    };
    int code = 0;
    if (!MakeDirectories(dir, code)) {
        return fail(code);
    }
    const DirectoryLock lock(dir);
    if (!lock.Error().empty()) {
        error = lock.Error();
        return nullptr;
    }
    std::int64_t time = NowNs();
    Descriptor fd;
    std::string path;
    for (std::int64_t name = time;; ++name) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%020lld-%d%s", static_cast<long long>(name),
                      static_cast<int>(::getpid()), kRecordSuffix);
        path = Join(dir, buffer);
        fd.Reset(OpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600));
        if (fd.Get() >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd.Get() < 0) {
        return fail(errno);
    }
    record::Writer writer(fd.Get(), 0);
    if (!TryLock(fd.Get()) || !writer.RunStart(time, commands) ||
        (m_settings.sync && ::fdatasync(fd.Get()) != 0)) {
        const int failure = writer.Error() != 0 ? writer.Error() : errno;
        ::unlink(path.c_str());
        return fail(failure);
    }
    if (m_settings.sync) {
        Descriptor directory(OpenFile(dir, O_RDONLY | O_DIRECTORY));
        if (directory.Get() >= 0) {
            static_cast<void>(::fsync(directory.Get()));
        }
    }
    return std::unique_ptr<RunRecord>(new RunRecord(*this, fd.Release(), path, writer.Length()));
}

std::vector<RunInfo> Journal::History() {
    std::vector<RunInfo> runs;
    const std::string& dir = m_settings.directory;
    std::vector<std::string> names = ListRecords(dir);
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
        Descriptor fd(OpenFile(Join(dir, name), O_RDONLY));
        if (fd.Get() < 0) {
            continue;
        }
        std::size_t filesChanged = 0;
        ParsedRecord parsed = record::ReadSummary(fd.Get(), filesChanged);
        if (!parsed.started) {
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
    if (!Exists(dir)) {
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
    std::vector<std::string> names = ListRecords(dir);
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = Join(dir, name);
        Descriptor fd(OpenFile(path, O_RDWR));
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
        if ((parsed.settled && parsed.state == RunState::Undone) || parsed.FilesChanged() == 0) {
            NotePutBack(parsed, putBack);
            continue;
        }
        report.run = InfoOf(name, parsed, FilesChangedByRun(parsed));
        UndoRecord(fd.Get(), parsed, m_settings.sync, m_settings.putBackWholeUpTo, putBack, report);
        if (!report.error.empty()) {
            report.error = "Cannot write the journal " + path + ": " + report.error;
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
    for (const Record& r : records) {
        if (count <= m_settings.maxRuns && total <= m_settings.maxBytes) {
            break;
        }
        const std::string path = Join(dir, r.name);
        if (r.name == keep) {
            continue;
        }
        Descriptor fd(OpenFile(path, O_RDONLY));
        if (fd.Get() < 0 || !TryLock(fd.Get()) || !record::IsSettled(fd.Get())) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            --count;
            total -= r.size;
        }
    }
}

RunRecord::RunRecord(Journal& journal, int fd, std::string recordPath, std::uint64_t length)
    : m_journal(journal),
      m_fd(fd),
      m_recordPath(std::move(recordPath)),
      m_writer(std::make_unique<record::Writer>(fd, length)) {}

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

std::string RunRecord::FailureMessage(int error) {
    if (!m_failed) {
        m_failureError = error;
    }
    m_failed = true;
    m_failure = "Cannot record the run in " + m_journal.m_settings.directory + ": " +
                SystemMessage(error) + "; the files after it were not edited";
    return "Cannot record the run in " + m_journal.m_settings.directory + ": " +
           SystemMessage(error);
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

bool RunRecord::Done(std::uint64_t index, int fd, std::uint64_t hash, std::string& message) {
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
    // content whole and takes the file as done.
    if (!m_writer->FileDone(index, static_cast<std::uint64_t>(status.st_size), status.st_mtim, hash,
                            true)) {
        message = FailureMessage(m_writer->Error());
        return false;
    }
    --m_unresolved;
    ++m_changed;
    return true;
}

void RunRecord::Abandoned(std::uint64_t index) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writer->FileStep(EntryType::FileAbandoned, index)) {
        --m_unresolved;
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
        if (m_unresolved > 0) {
            // A file that could be neither written nor put back: the next start recovers it.
            static_cast<void>(m_writer->Flush());
        } else if (m_changed == 0) {
            ::unlink(m_recordPath.c_str());
        } else {
            static_cast<void>(m_writer->Settled(RunState::Finished, m_changed));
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
    return m_record.Done(m_index, fd, m_hash, message);
}

void RecordedRewrite::WriteUndone() {
    m_record.Abandoned(m_index);
}

bool RecordedFileRewrite::BeforeWrite(std::string& message) {
    fileio::ByteBuffer piece;
    const auto tail = [&](std::uint64_t from, std::size_t size) -> const char* {
        char* const data = piece.Reserve(size);
        return fileio::ReadAt(m_fd, data, size, static_cast<std::size_t>(m_offset + from))
                   ? data
                   : nullptr;
    };
    return m_record.BeginApart({m_path, m_identity, m_oldSize, m_offset, m_newSize, m_newHash},
                               tail, m_index, m_tailAt, message);
}

bool RecordedFileRewrite::AfterWrite(int fd, std::string& message) {
    return m_record.Done(m_index, fd, m_newHash, message);
}

void RecordedFileRewrite::WriteUndone() {
    m_record.Abandoned(m_index);
}

bool RecordedFileRewrite::ReadOldTail(char* data, std::size_t size, std::uint64_t at) const {
    return fileio::ReadAt(m_record.m_fd, data, size,
                          static_cast<std::size_t>(m_tailAt + (at - m_offset)));
}

}  // namespace brevanto::journal
