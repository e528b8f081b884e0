// SPDX-License-Identifier: MIT
// The run journal: a record of every run that changes files, from which a run killed half-way
// is recovered and a finished run is undone.
//
// Each run that changes a file keeps one record under the journal's directory, written before
// the first byte of each file is overwritten (see JournalRecord.h for its form). A run holds an
// exclusive lock on its own record while it goes on; recovery, undo, history and pruning take
// the directory's lock file, so that two programs never recover or undo the same run twice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/FileIo.h"

namespace brevanto::journal {

namespace record {
class Writer;
struct BeginItem;
struct BeginHead;
}  // namespace record

struct Settings {
    std::string directory;  // where the records live: DefaultDirectory() unless told otherwise
    // Each record reaches the disk before its file is rewritten, and each rewritten file before
    // its rewrite is recorded as done: a run then survives a power loss too, at the cost of two
    // disk flushes per changed file. Without it, a killed program is what the journal guards
    // against.
    bool sync = false;
    // Records kept beyond these are pruned, oldest first. Of the records pruned, one of at most a
    // quarter of maxBytes is kept aside, unread, for the next run to write its record over; so
    // the journal's files may hold that much more than maxBytes until that run.
    std::size_t maxRuns = 50;
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    // Undo and recovery put back a file longer than this a bounded piece at a time, reading the
    // old content from the record as they write it, rather than holding the file and its old
    // content in memory.
    std::size_t putBackWholeUpTo = std::size_t{64} << 20;
    // Undo puts small files back a batch of up to this many at a time, recording the start of
    // each batch's rewrites with one write.
    std::size_t undoBatch = 64;
    // The old content of a rewrite from its first changed byte, when at least this long, is
    // copied into the record without holding the record's lock, so that other workers record
    // their files meanwhile.
    std::size_t writeApartFrom = std::size_t{1} << 20;
    // The old contents of the rewrites recorded together (BeginTogether), or of one shorter than
    // writeApartFrom, when they add up to at least this, are written into the record with one
    // write but without holding the record's lock either: it is held only to reserve their
    // place, so that a worker noting a finished file does not wait for another's copy.
    std::size_t writeTogetherApartFrom = std::size_t{16} << 10;
};

// $XDG_STATE_HOME/brevanto/runs, or ~/.local/state/brevanto/runs when XDG_STATE_HOME is unset
// or not an absolute path.
std::string DefaultDirectory();

// A file the journal could not put back, and why.
struct FileProblem {
    std::string path;
    std::string message;
};

struct RecoveryReport {
    std::size_t filesRecovered = 0;
    std::vector<FileProblem> problems;
};

// One recorded run, as a history lists it.
struct RunInfo {
    std::string id;           // the record's file name
    std::int64_t timeNs = 0;  // when the run began, in nanoseconds since 1970 (UTC)
    std::vector<EditCommand> commands;
    std::size_t filesChanged = 0;
    bool undone = false;
    bool inProgress = false;  // a program is running it now
};

struct UndoFile {
    enum class Outcome {
        Restored,      // put back in place
        ChangedSince,  // changed since the run: left exactly as it is
        Failed,        // could not be put back (missing, in use, unreadable...): `message` says why
    };
    std::string path;  // absolute
    Outcome outcome = Outcome::Restored;
    std::string message;
};

struct UndoReport {
    std::optional<RunInfo> run;   // none when there was nothing to undo
    std::vector<UndoFile> files;  // in the order the run changed them
    std::string error;            // set when the journal itself could not be read or written
};

class RunRecord;
class RecordedRewrite;

class Journal {
public:
    explicit Journal(Settings settings);

    const Settings& GetSettings() const { return m_settings; }

    // Finishes every interrupted run whose program has gone: each file whose rewrite (or undo)
    // had begun is put back to its old content. Files finished before the interruption stay
    // edited, and the run stays undoable. Call it when a program starts, before any run.
    RecoveryReport Recover();

    // Starts the record of a run of `commands`. Nothing when the record cannot be written
    // (`error` says why): the run must then change nothing. The record is removed again if the
    // run changes no file.
    std::unique_ptr<RunRecord> StartRun(const std::vector<EditCommand>& commands,
                                        std::string& error);

    // Whether StartRun could start a record now, found without making anything (the lock file
    // aside, which the start's recovery has made): false, with the message StartRun would give,
    // when the journal's folder cannot be made or written. A full disk is not foreseen.
    bool CanRecord(std::string& error) const;

    // The recorded runs, newest first. With `error`, tells why the journal could not be read (empty
    // when it could, or holds nothing yet).
    std::vector<RunInfo> History(std::string* error = nullptr);

    // The most recent run not yet undone, if any.
    std::optional<RunInfo> LastUndoable();

    // Undoes the most recent run not yet undone. A file as the run left it (length,
    // modification time and content hash) gets its old content back in place, keeping its
    // inode, mode, owner and links; a file changed since is left as it is. The run then counts
    // as undone, and the next undo takes the run before it.
    UndoReport UndoLast();

    // Removes the oldest records beyond the settings' limits, never one that a program is
    // running or that still needs recovery.
    void Prune() { PruneKeeping({}); }

private:
    friend class RunRecord;

    void PruneKeeping(const std::string& keep);

    Settings m_settings;
};

// The record of one run in progress, held locked until it is finished. Thread-safe: files edited
// on several threads are recorded in the order their rewrites begin.
class RunRecord {
public:
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    // Finishes the record, if Finish was not called.
    ~RunRecord();

    // Marks the record as needing no recovery, or removes it when no file was changed, and
    // prunes the journal. Returns the number of files recorded as changed.
    std::size_t Finish();

    // True once a rewrite could not be recorded: the run should then change nothing more.
    bool Failed() const;
    // Why, once Failed.
    std::string FailureText() const;

private:
    friend class Journal;
    friend class RecordedRewrite;
    friend class RecordedFileRewrite;
    RunRecord(Journal& journal, int fd, std::string recordPath, std::uint64_t length,
              std::uint64_t seed, bool reused);

    // The steps of a file's rewrite; false, with `message`, when the record cannot be written.
    // Begin records several rewrites with one write, each given its index.
    bool Begin(std::span<RecordedRewrite* const> rewrites, std::string& message);
    // Records one rewrite whose old tail `tail` gives a piece at a time, copied into the record
    // without holding the lock. Returns once the record holds it whole, as a reader takes it.
    bool BeginApart(const record::BeginHead& file,
                    const std::function<const char*(std::uint64_t, std::size_t)>& tail,
                    std::uint64_t& index, std::uint64_t& tailAt, std::string& message);
    // The rest of a write apart of the entries at [at, end) of `count` files from `first` on,
    // with `lock` on m_mutex: tells the writer how it went (`written`, else `error`), then waits
    // until they count in the record (and, with sync, are on the disk). False, with `message`,
    // when they never will: their files must then stay as they are.
    bool FinishApart(std::unique_lock<std::mutex>& lock, std::uint64_t at, std::uint64_t end,
                     std::uint64_t first, std::size_t count, bool written, int error,
                     std::string& message);
    // With sync, puts the record on the disk, with m_mutex held; should that fail, the `count`
    // files from `first` on are recorded as abandoned and false returned, with `message`.
    bool Synced(std::uint64_t first, std::size_t count, std::string& message);
    // Waits, with `lock` on m_mutex, until the entries at [at, end) of `count` files count in
    // the record; false, with `message`, when they never will.
    bool WaitCovered(std::unique_lock<std::mutex>& lock, std::uint64_t at, std::uint64_t end,
                     std::size_t count, std::string& message);
    // Makes m_workingDirectory known, for a relative path.
    void KnowWorkingDirectory();
    // The FileDone entry waits to be written with the next entry, unless the file is marked
    // (`mark`, see BeginMarked): then it is written at once, and the mark cleared.
    bool Done(std::uint64_t index, int fd, std::uint64_t hash, std::string& message,
              std::string& mark);
    // Before the first byte of a rewrite of the file `identity` from `oldSize` to `newSize`
    // bytes: refuses (after `refused`, with `message`) a file that a killed run or undo left
    // half-written, marks a large one in the journal's folder (`mark`, cleared once the record
    // tells how the write ended), and records the old content with `begin`.
    bool BeginMarked(const fileio::FileIdentity& identity, std::uint64_t oldSize,
                     std::uint64_t newSize, std::string& mark, std::string& message,
                     const std::function<bool(std::string&)>& begin,
                     const std::function<void()>& refused);
    // The record's file name.
    std::string_view RecordName() const {
        return std::string_view(m_recordPath).substr(m_recordPath.rfind('/') + 1);
    }
    // With `mark`, the file's mark is cleared too. `writtenFd`: the file's descriptor once bytes
    // of it were written and put back; with sync they must reach the disk before the record says
    // so, and when they cannot, the file is left to the next start's recovery.
    void Abandoned(std::uint64_t index, std::string* mark = nullptr, int writtenFd = -1);

    std::string FailureMessage(int error);

    Journal& m_journal;
    int m_fd;
    std::string m_recordPath;
    std::string m_workingDirectory;  // for the relative paths of a run, once one is met
    std::unique_ptr<record::Writer> m_writer;
    std::vector<std::string> m_absolutePaths;  // kept from one Begin to the next, under m_mutex
    std::vector<record::BeginItem> m_begins;
    mutable std::mutex m_mutex;
    std::condition_variable m_covered;  // an entry written apart is done
    std::uint64_t m_begun = 0;          // FileBegin entries written
    std::uint64_t m_unresolved = 0;     // begun, neither done nor abandoned
    std::uint64_t m_changed = 0;        // files recorded as done
    // Set under m_mutex; read without it, since workers ask before every batch of files.
    std::atomic<bool> m_failed{false};
    std::string m_failure;
    int m_failureError = 0;  // the system's error behind the first failure
    bool m_finished = false;
    bool m_reused;  // written over a pruned record: longer than its entries until it is finished
};

// Records one file's rewrite: pass it to LockedFile::Apply as the observer. The old content is
// recorded once the file is known unchanged and before its first byte is overwritten; the new
// length, modification time and content hash once the write is done. The rewrites of several
// files may be recorded together beforehand (BeginTogether), with one write to the record.
class RecordedRewrite final : public fileio::RewriteObserver {
public:
    // `path` as the run names it; `oldContent` the file's whole content as read.
    RecordedRewrite(RunRecord& record, const std::string& path,
                    const fileio::FileIdentity& identity, std::string_view oldContent,
                    const fileio::Rewrite& rewrite)
        : m_record(record),
          m_path(path),
          m_identity(identity),
          m_oldContent(oldContent),
          m_rewrite(rewrite) {}

    // Records the old content of every one of `rewrites` (all of one run, their files known
    // unchanged) with one write; their BeforeWrite then has nothing left to do. False, with
    // `message`, when the record cannot be written: none of the files may then be written.
    static bool BeginTogether(std::span<RecordedRewrite* const> rewrites, std::string& message);

    bool BeforeWrite(std::string& message) override;
    bool AfterWrite(int fd, std::string& message) override;
    void WriteUndone(int fd) override;

private:
    friend class RunRecord;

    // Records the old content, unless BeginTogether did.
    bool BeginOnce(std::string& message);

    RunRecord& m_record;
    std::string m_path;
    fileio::FileIdentity m_identity;
    std::string_view m_oldContent;
    const fileio::Rewrite& m_rewrite;
    std::uint64_t m_index = 0;
    std::uint64_t m_hash = 0;  // of the whole new content
    bool m_begun = false;      // the old content is recorded
    std::string m_busyMark;    // while a large file is written (see Journal.cpp)
};

// Records the rewrite of a file too large to be held in memory: its old content from the first
// changed byte is copied into the record straight from the open file, and the rewrite then reads
// it back from there as the source of the new content, so that the file's own bytes may be
// overwritten as it goes. `newSize` and `newHash` (the whole new content's) are known before
// the write, from a pass that edits without writing.
class RecordedFileRewrite final : public fileio::RewriteObserver {
public:
    RecordedFileRewrite(RunRecord& record, const std::string& path,
                        const fileio::FileIdentity& identity, int fd, std::uint64_t oldSize,
                        std::uint64_t offset, std::uint64_t newSize, std::uint64_t newHash)
        : m_record(record),
          m_path(path),
          m_identity(identity),
          m_fd(fd),
          m_oldSize(oldSize),
          m_offset(offset),
          m_newSize(newSize),
          m_newHash(newHash) {}

    bool BeforeWrite(std::string& message) override;
    bool AfterWrite(int fd, std::string& message) override;
    void WriteUndone(int fd) override;

    // Once BeforeWrite succeeded: the old bytes [at, at + size) of the file, at or after the
    // first changed byte, read from the record. False when they cannot be read.
    bool ReadOldTail(char* data, std::size_t size, std::uint64_t at) const;

private:
    // Records the old tail, copied from the file.
    bool Begin(std::string& message);

    RunRecord& m_record;
    std::string m_path;
    fileio::FileIdentity m_identity;
    int m_fd;
    std::uint64_t m_oldSize;
    std::uint64_t m_offset;
    std::uint64_t m_newSize;
    std::uint64_t m_newHash;
    std::uint64_t m_index = 0;
    std::uint64_t m_tailAt = 0;
    std::string m_busyMark;  // while the file is written (see Journal.cpp)
};

}  // namespace brevanto::journal
