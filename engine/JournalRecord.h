// SPDX-License-Identifier: MIT
// The on-disk form of one run's record, internal to the journal.
//
// A record is a file of entries, only ever appended to. Each entry is a 16-byte header (type,
// a format tag, payload length), its payload, and a 64-bit XXH3 checksum of both. A reader
// takes entries up to the first one that is incomplete or fails its checksum, so a record cut
// short at any byte (a killed program) never claims more than it holds; a writer cuts a
// record back to its last whole entry before it appends to it.
//
// A record may be written over the file of an older, pruned one, whose entries then still lie
// beyond the new record's end until they are overwritten. So that a reader never takes them as
// the new record's own, the entries of a record written since seeds came in have the tag
// kSeededEntryTag and checksums seeded with a number of the record's own (the first 8 bytes of its
// RunStart payload): an older record's entries fail the new one's checksums. The first records
// (tag kEntryTag) have unseeded checksums and are read as they were.
//
// A run's record: RunStart, then for each file it rewrites FileBegin (with the old content from
// the first changed byte, and the length and hash the new content will have) before the first
// byte is overwritten, and FileDone after the write, or FileAbandoned when the write failed and
// the file was put back. A FileDone is written with the entry that follows it, to save a write
// per file (but at once for a file marked while it is written, see Journal.cpp): recovery takes a
// file whose FileDone is missing but that holds the whole new content as done. Settled ends a
// record that needs no recovery. Recovery adds FileRecovered; an undo adds UndoBegin and UndoDone
// (or UndoAbandoned) per file, and Settled again.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/FileIo.h"

namespace brevanto::journal::record {

enum class EntryType : std::uint32_t {
    RunStart = 1,
    FileBegin = 2,
    FileDone = 3,
    FileAbandoned = 4,
    FileRecovered = 5,
    UndoBegin = 6,
    UndoDone = 7,
    UndoAbandoned = 8,
    Settled = 9,
};

// What a Settled entry says of the run.
enum class RunState : std::uint64_t { Finished = 0, Undone = 1 };

// One file of a record, as its entries leave it.
struct RecordedFile {
    enum class State {
        Begun,      // its rewrite began and did not end: recovery puts the old content back
        Done,       // rewritten: an undo may put the old content back
        Abandoned,  // the write failed and the file was put back
        Recovered,  // put back by recovery
        UndoBegun,  // an undo began to put it back: recovery finishes that
        Undone,     // put back by an undo
    };

    std::string path;
    fileio::FileIdentity identity;
    std::uint64_t oldSize = 0;
    std::uint64_t offset = 0;        // the first changed byte
    std::uint64_t tailAt = 0;        // where the old content from `offset` on lies in the record
    std::uint64_t expectedSize = 0;  // the length and hash the new content will have
    std::uint64_t expectedHash = 0;
    State state = State::Begun;
    std::uint64_t newSize = 0;    // Done and later
    struct timespec modified {};  // Done and later: the modification time the write left
    std::uint64_t hash = 0;       // Done and later: the hash of the whole new content
    // Recovered and Undone: the modification time that putting the file back left, which a run
    // recorded before this one may find on it.
    std::optional<struct timespec> putBackModified;
};

struct ParsedRecord {
    bool started = false;    // RunStart was read
    std::uint64_t seed = 0;  // of the entries' checksums; 0 in a record from before seeds
    std::int64_t timeNs = 0;
    std::vector<EditCommand> commands;
    std::vector<RecordedFile> files;
    bool settled = false;  // the last entry is Settled
    RunState state = RunState::Finished;
    std::uint64_t validLength = 0;  // the bytes of whole, valid entries
    // The record ends with a valid Settled entry that its valid entries do not reach: bytes
    // between them are damaged. (A settled record is never followed by stale bytes; an unsettled
    // one may be.) `settled` and `state` are then the Settled entry's, and `settledFiles` its
    // count of the files the run changed.
    bool damaged = false;
    std::size_t settledFiles = 0;

    std::size_t FilesChanged() const;  // Done files
};

// Reads every valid entry of the record open on `fd` (and tells a damaged one, see `damaged`).
ParsedRecord Read(int fd);

// Reads only what a listing needs: the RunStart entry and, when the record ends with a Settled
// entry, that entry. `settled` tells which; the files changed come from the Settled entry.
ParsedRecord ReadSummary(int fd, std::size_t& filesChanged);

// True when the record open on `fd` ends with a valid Settled entry (a few bytes read).
bool IsSettled(int fd);

// The whole content's hash as a FileDone entry keeps it: the unchanged bytes before `offset`
// followed by the new tail.
std::uint64_t ContentHash(std::string_view prefix, std::string_view tail);

inline constexpr std::uint32_t kEntryTag = 0x4a565242;        // "BRVJ": unseeded checksums
inline constexpr std::uint32_t kSeededEntryTag = 0x32565242;  // "BRV2": seeded checksums

// The tag of the entries of a record whose checksums have `seed`.
constexpr std::uint32_t TagFor(std::uint64_t seed) {
    return seed == 0 ? kEntryTag : kSeededEntryTag;
}

// The head of every entry.
struct Header {
    std::uint32_t type = 0;
    std::uint32_t tag = kEntryTag;
    std::uint64_t size = 0;  // of the payload
};

// One FileBegin entry: the old content from the first changed byte, and the length and hash the
// new content will have.
struct BeginItem {
    std::string_view path;
    fileio::FileIdentity identity;
    std::string_view oldContent;  // the whole content as read
    std::size_t offset = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
};

// The fixed fields and path of a FileBegin entry.
struct BeginHead {
    std::string_view path;
    fileio::FileIdentity identity;
    std::uint64_t oldSize = 0;
    std::uint64_t offset = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
};

// A FileBegin entry written apart, so that copying a long old tail into the record holds no
// lock: its place at the end of the record is reserved under the caller's lock
// (Writer::ReserveBegin), its bytes are written with no lock held (Writer::WriteReserved), and
// the outcome is told under the lock again (Writer::Written). Entries reserved after it may be
// written meanwhile, but a reader takes an entry only when every byte before it is whole: the
// file of an entry is overwritten only once Writer::Covers says Whole. Meanwhile entries that
// may wait (FileDone, FileAbandoned...) are held, so that none is lost should the reserved
// entry fail and be cut off.
struct ReservedBegin {
    std::uint64_t seed = 0;  // of the record's checksums
    std::uint64_t at = 0;    // where the entry begins
    std::uint64_t end = 0;   // and ends
    std::uint64_t tailAt = 0;
    std::uint64_t tailSize = 0;
    Header header;
    std::string head;  // the fixed fields and the path
};

// Several FileBegin entries written apart with one write, as ReservedBegin is: their place is
// reserved under the caller's lock (Writer::ReserveBegins), their checksums made and their bytes
// written with no lock held (Writer::WriteReserved). The entries the writer held until then
// (FileDone...) go in front of them, in the same write; should the write fail, or an entry
// reserved before them, the writer holds those again. Kept by the caller from one batch to the
// next, so that its buffers serve them all.
struct ReservedBegins {
    std::uint64_t seed = 0;  // of the record's checksums
    std::uint64_t at = 0;    // where the held entries, then the FileBegin entries, begin
    std::uint64_t end = 0;   // and where the last one ends
    std::string held;
    std::vector<Header> headers;
    std::vector<std::string> heads;       // each entry's fixed fields and path
    std::vector<std::string_view> tails;  // each entry's old tail, where the caller keeps it
    std::vector<std::uint64_t> checksums;
    std::vector<struct iovec> parts;
};

// Gives `size` bytes of an old tail from `from` (counted from the first changed byte): a view
// that stays valid until the next call, or nullptr with errno set when they cannot be had.
using TailSource = std::function<const char*(std::uint64_t from, std::size_t size)>;

enum class Coverage { Whole, NotYet, Lost };

// Appends entries to a record open on `fd`, whose valid part is `length` bytes and whose
// checksums have `seed` (ParsedRecord::seed of a record read back; 0 writes the first form). Not
// thread-safe, except for WriteReserved.
class Writer {
public:
    Writer(int fd, std::uint64_t length, std::uint64_t seed = 0)
        : m_fd(fd), m_length(length), m_seed(seed) {}

    // The first entry; with a seed, the seed leads its payload.
    bool RunStart(std::int64_t timeNs, const std::vector<EditCommand>& commands);
    // The FileBegin entries of one or several files, with one write.
    bool FileBegins(std::span<const BeginItem> files);
    // The FileBegin entry of one file, written apart (see ReservedBegin): its place is taken at
    // the record's end, after every entry reserved before it. `index` is the file's, as the
    // entry will count.
    ReservedBegin ReserveBegin(const BeginHead& file, std::uint64_t index);
    // The FileBegin entries of `files`, their indexes from `index` on, reserved together at the
    // record's end behind what the writer holds, which `entries` takes over (see ReservedBegins).
    void ReserveBegins(std::span<const BeginItem> files, std::uint64_t index,
                       ReservedBegins& entries);
    // Writes `entry` with the old tail that `tail` gives, a piece at a time, each piece added to
    // the checksum just before it is written. Needs no lock: it touches no writer's state.
    static bool WriteReserved(int fd, const ReservedBegin& entry, const TailSource& tail,
                              int& error);
    // Writes `entries` with one write. Needs no lock either.
    static bool WriteReserved(int fd, ReservedBegins& entries, int& error);
    // Tells how the write of the entries reserved at `at` went. Once no reserved entry is being
    // written, a failed one is cut off with every entry after it, and the entries held in front
    // of those are held again; the index of its (first) file is then returned: the files from
    // it on were never recorded.
    std::optional<std::uint64_t> Written(std::uint64_t at, bool ok);
    // Whether a reader takes the entry at [at, end) as part of the record: once every entry
    // reserved before it is whole, never once one of them failed or the entry was cut off.
    Coverage Covers(std::uint64_t at, std::uint64_t end) const;
    // True while a reserved entry is being written.
    bool Writing() const { return !m_reserved.empty(); }
    // With `hold`, the entry is only kept, and written with the next one.
    bool FileDone(std::uint64_t index, std::uint64_t newSize, const struct timespec& modified,
                  std::uint64_t hash, bool hold = false);
    // Writes what is held, if anything.
    bool Flush();
    // FileAbandoned, FileRecovered, UndoBegin, UndoDone, UndoAbandoned; the latter two of
    // FileRecovered and UndoDone with the modification time the file was left with. With `hold`,
    // the entry is only kept, and written with the next one.
    bool FileStep(EntryType type, std::uint64_t index, const struct timespec* modified = nullptr,
                  bool hold = false);
    // One step entry of `type` (without a modification time) for each of `indices`, written with
    // what is held, in one write.
    bool FileSteps(EntryType type, std::span<const std::uint64_t> indices);
    bool Settled(RunState state, std::uint64_t filesChanged);

    std::uint64_t Length() const { return m_length; }
    // The system's description of the last failure.
    int Error() const { return m_error; }

private:
    struct EntryParts {
        EntryType type;
        std::span<const struct iovec> payload;
    };

    bool Append(EntryType type, std::span<const struct iovec> payload, bool hold = false);
    // Writes what is held and then `entries`, with one write as far as the system allows; on a
    // failure, the record is cut back to its last whole entry.
    bool AppendAll(std::span<const EntryParts> entries);

    // A reserved FileBegin entry not yet known to be whole, in the record's order.
    struct Reservation {
        std::uint64_t at = 0;
        std::uint64_t index = 0;
        enum class State { Writing, Written, Failed } state = State::Writing;
        std::string held;  // the held entries written in front, held again should they be cut
    };

    // A header of this record's form.
    Header NewHeader(EntryType type) const;

    int m_fd;
    std::uint64_t m_length;  // the valid part, and the reserved entries after it
    std::uint64_t m_seed;
    std::string m_held;  // whole entries, written before the next one
    std::vector<Reservation> m_reserved;
    // Where the record was cut after a reserved entry failed: no entry from there on counts.
    std::uint64_t m_cutAt = UINT64_MAX;
    int m_error = 0;
    // Kept from one append to the next, so that a run's appends do not allocate.
    std::vector<Header> m_headers;
    std::vector<std::uint64_t> m_checksums;
    std::vector<struct iovec> m_parts;
    std::vector<std::string> m_heads;
    std::vector<struct iovec> m_payloads;
};

// The test seam: every write to a record goes through this function. Returns the function it
// replaced.
using RecordWriteFunction = ssize_t (*)(int fd, const struct iovec* parts, int count, off_t offset);
RecordWriteFunction SetRecordWriteFunction(RecordWriteFunction function);

}  // namespace brevanto::journal::record
