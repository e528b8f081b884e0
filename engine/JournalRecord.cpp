// SPDX-License-Identifier: MIT
#include "engine/JournalRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "engine/Xxh3.h"

namespace brevanto::journal::record {

namespace {

// Encodes a run's record entry by entry and reads it back. An entry is a 16-byte header, a payload
// and an 8-byte checksum seeded per record, and a file's entries name it by the position of its
// FileBegin. Reading goes through a window to a checked Entry, which is then applied to a
// ParsedRecord, up to the first entry that is cut short, damaged or out of place. The writer
// appends at its valid length, or reserves a place there, lets the bytes be written without its
// state, and is then told the result. Entries that must wait are held in memory and go out later.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kChecksumSize = 8;
constexpr std::size_t kSettledPayload = 16;
// 16 + 16 + 8 = 40 bytes. The size never varies, which is what lets ReadSummary look for this
// entry at the very end of a record without reading what comes before.
constexpr std::size_t kSettledEntry = kHeaderSize + kSettledPayload + kChecksumSize;
// FileBegin's fixed fields: device, inode, old size, offset, new size, new hash, path length.
constexpr std::size_t kFileBeginFixed = 56;
// Atomic because SetRecordWriteFunction may exchange it while other threads write; WriteParts
// loads it once and uses the same function for all its parts.
std::atomic<RecordWriteFunction> g_write{&::pwritev};

// Headers are written, read and hashed as raw memory, so their size in memory is part of the
// record's form.
static_assert(sizeof(Header) == kHeaderSize);

using Hasher = detail::Xxh3;

// The bytes go out in the machine's own order, as Cursor::U64 copies them back.
void AppendU64(std::string& out, std::uint64_t value) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

// Length first, then the bytes: "abc" takes 8 + 3 = 11 bytes. Cursor::Bytes reads this form.
void AppendBytes(std::string& out, std::string_view bytes) {
    AppendU64(out, bytes.size());
    out += bytes;
}

// Reads fixed-size fields and byte strings from a payload; once anything is missing, every read
// fails.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : m_bytes(bytes) {}

    bool U64(std::uint64_t& value) {
        if (m_bytes.size() < 8) {
            return Fail();
        }
        std::memcpy(&value, m_bytes.data(), 8);
        m_bytes.remove_prefix(8);
        return true;
    }
    bool I64(std::int64_t& value) {
        std::uint64_t raw = 0;
        if (!U64(raw)) {
            return false;
        }
        value = static_cast<std::int64_t>(raw);
        return true;
    }
    bool Byte(std::uint8_t& value) {
        if (m_bytes.empty()) {
            return Fail();
        }
        value = static_cast<std::uint8_t>(m_bytes.front());
        m_bytes.remove_prefix(1);
        return true;
    }
    bool Bytes(std::string& value) {
        std::uint64_t size = 0;
        // The length is compared with what is left before anything is copied, so a damaged length
        // neither reads past the payload nor asks for a huge string.
        if (!U64(size) || size > m_bytes.size()) {
            return Fail();
        }
        value.assign(m_bytes.substr(0, size));
        m_bytes.remove_prefix(size);
        return true;
    }

private:
    bool Fail() {
        // With nothing left, the reads that follow fail too, so callers can chain them and test
        // the result once.
        m_bytes = {};
        return false;
    }
    std::string_view m_bytes;
};

// Reads exactly `size` bytes or fails: short reads go on from where they stopped, and meeting the
// end of the file counts as a failure. pread leaves the descriptor's own position alone.
bool ReadAllAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Reads a record through a window of its bytes, so that reading its entries one after the other
// costs a system call per window rather than several per entry.
class RecordReader {
public:
    RecordReader(int fd, std::uint64_t fileSize, std::size_t window)
        : m_fd(fd), m_fileSize(fileSize), m_window(window) {}

    // The bytes [at, at + size) of the record, valid until the next call; nullptr when they
    // cannot be read. `size` is at most the window.
    const char* View(std::uint64_t at, std::size_t size) {
        // Bytes wholly inside the window cost no system call; otherwise the window is filled anew
        // from `at`, which invalidates the pointers given out before.
        if (at < m_at || at + size > m_at + m_bytes.size()) {
            const auto fill = static_cast<std::size_t>(std::min<std::uint64_t>(
                std::max(m_window, size), m_fileSize - std::min(at, m_fileSize)));
            // The window shrinks near the end of the file. In a record of 100 bytes, 16 bytes
            // asked for at 90 leave a fill of 10, so nullptr is returned.
            if (fill < size) {
                return nullptr;
            }
            m_bytes.resize(fill);
            if (!ReadAllAt(m_fd, m_bytes.data(), fill, at)) {
                // The buffer may be partly overwritten by now and no longer matches m_at; empty,
                // it cannot be taken for a valid window by the next call.
                m_bytes.clear();
                return nullptr;
            }
            m_at = at;
        }
        return m_bytes.data() + (at - m_at);
    }

    bool Read(void* data, std::size_t size, std::uint64_t at) {
        const char* const bytes = View(at, size);
        if (bytes == nullptr) {
            return false;
        }
        std::memcpy(data, bytes, size);
        return true;
    }

    std::uint64_t FileSize() const { return m_fileSize; }
    std::size_t Window() const { return m_window; }

private:
    int m_fd;
    std::uint64_t m_fileSize;
    std::size_t m_window;
    std::uint64_t m_at = 0;
    std::string m_bytes;
};

// Windows for a record read whole, and for the few bytes a listing reads.
constexpr std::size_t kReadWindow = std::size_t{1} << 20;
constexpr std::size_t kSummaryWindow = std::size_t{4} << 10;

// One entry read from a record: its type, the first bytes of its payload (all of it except for
// a FileBegin, whose old content stays in the record) and where the payload lies.
struct Entry {
    EntryType type{};
    std::string head;
    std::uint64_t payloadAt = 0;
    std::uint64_t payloadSize = 0;
    // Offset in the record just past the checksum, where the next entry starts.
    std::uint64_t end = 0;
};

// Reads and checks the entry at `at` of a record whose checksums have `seed`; false when it is
// incomplete or damaged, or of another record. The first entry (`first`) gives the seed.
bool ReadEntry(RecordReader& in, std::uint64_t at, bool first, std::uint64_t& seed, Entry& entry) {
    const std::uint64_t fileSize = in.FileSize();
    Header header;
    // `at` must not lie past the end of the file. The payload size is compared with what remains
    // after subtracting, since adding to a damaged size could overflow. With 40 bytes left, a
    // payload may have at most 40 - 16 - 8 = 16 bytes.
    if (fileSize - at < kHeaderSize + kChecksumSize || !in.Read(&header, kHeaderSize, at) ||
        header.size > fileSize - at - kHeaderSize - kChecksumSize) {
        return false;
    }
    if (first) {
        seed = 0;
        // A seeded record carries its seed in the first 8 payload bytes of its first entry. Zero
        // is refused there because it stands for a record without a seed.
        if (header.tag == kSeededEntryTag &&
            (header.size < 8 || !in.Read(&seed, 8, at + kHeaderSize) || seed == 0)) {
            return false;
        }
    }
    // A record written over a pruned one may be followed by old entries of the earlier record.
    // They are turned away here or by the checksum below, which depends on the seed as well.
    if (header.tag != TagFor(seed)) {
        return false;
    }
    entry.type = static_cast<EntryType>(header.type);
    entry.payloadAt = at + kHeaderSize;
    entry.payloadSize = header.size;
    entry.end = entry.payloadAt + header.size + kChecksumSize;
    // The payload is kept whole, except a FileBegin's old content: only its fixed fields and
    // its path, whose length is the last fixed field.
    std::uint64_t keep = header.size;
    if (entry.type == EntryType::FileBegin && header.size >= kFileBeginFixed) {
        std::uint64_t pathSize = 0;
        if (!in.Read(&pathSize, 8, entry.payloadAt + kFileBeginFixed - 8)) {
            return false;
        }
        // The path's length is not yet covered by a checked checksum, so it is capped before the
        // addition, which could otherwise overflow, and the sum is capped to the payload. A
        // payload of 1000 bytes with a path of 20 keeps 56 + 20 = 76 bytes; the other 924 are old
        // content.
        keep = std::min(header.size, kFileBeginFixed + std::min(pathSize, header.size));
    }
    entry.head.resize(static_cast<std::size_t>(keep));

    Hasher hasher(seed);
    hasher.Add(&header, kHeaderSize);
    // The rest of the payload is checked a window at a time, without being kept.
    for (std::uint64_t done = 0; done < header.size;) {
        // Each step stops at the end of the kept part or of the payload, so no step mixes bytes to
        // keep with bytes only to hash. With 76 bytes to keep, the first step takes 76 and the
        // next ones up to a whole window each.
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(in.Window(), (done < keep ? keep : header.size) - done));
        const char* const bytes = in.View(entry.payloadAt + done, size);
        if (bytes == nullptr) {
            return false;
        }
        if (done < keep) {
            std::memcpy(entry.head.data() + done, bytes, size);
        }
        hasher.Add(bytes, size);
        done += size;
    }
    // `entry` is filled in before this check, so its contents count only when true is returned.
    // The checksum covers the header and the whole payload, the old content of a FileBegin
    // included.
    std::uint64_t checksum = 0;
    return in.Read(&checksum, kChecksumSize, entry.payloadAt + header.size) &&
           checksum == hasher.Digest();
}

// Reads what Writer::RunStart lays out: the time, the number of commands, then for each command
// four single bytes and two strings with their lengths.
bool DecodeRunStart(std::string_view payload, ParsedRecord& parsed) {
    // A seed leads the payload of a seeded record's first entry (read by ReadEntry).
    Cursor in(payload.substr(parsed.seed != 0 ? 8 : 0));
    std::uint64_t count = 0;
    if (!in.I64(parsed.timeNs) || !in.U64(count)) {
        return false;
    }
    // Nothing is reserved from `count`: a number too large for the payload ends at the first
    // command that is missing.
    for (std::uint64_t c = 0; c < count; ++c) {
        std::uint8_t kind = 0;
        std::uint8_t matchCase = 0;
        std::uint8_t wholeWord = 0;
        std::uint8_t regex = 0;
        EditCommand command;
        if (!in.Byte(kind) || !in.Byte(matchCase) || !in.Byte(wholeWord) || !in.Byte(regex) ||
            !in.Bytes(command.search) || !in.Bytes(command.text) || kind >= kEditKindCount) {
            return false;
        }
        command.kind = static_cast<EditKind>(kind);
        command.match = {matchCase != 0, wholeWord != 0, regex != 0};
        parsed.commands.push_back(std::move(command));
    }
    // Set last, so that a first entry that fails to decode leaves the record as not started, even
    // if some commands were already added.
    parsed.started = true;
    return true;
}

bool DecodeFileBegin(const Entry& entry, ParsedRecord& parsed) {
    Cursor in(entry.head);
    RecordedFile file;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (!in.U64(device) || !in.U64(inode) || !in.U64(file.oldSize) || !in.U64(file.offset) ||
        !in.U64(file.expectedSize) || !in.U64(file.expectedHash) || !in.Bytes(file.path) ||
        file.offset > file.oldSize) {
        return false;
    }
    file.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
    const std::uint64_t tailSize = file.oldSize - file.offset;
    const std::uint64_t headSize = kFileBeginFixed + file.path.size();
    // The old tail must fill the rest of the payload exactly. With an old size of 1000, an offset
    // of 400 and a path of 20 bytes, the payload must be 56 + 20 + 600 = 676 bytes, and the tail
    // starts 76 bytes into it. The check of the offset above keeps the tail's size from wrapping
    // below zero.
    if (entry.payloadSize != headSize + tailSize) {
        return false;
    }
    file.tailAt = entry.payloadAt + headSize;
    // The position in `files` is the index by which later entries name this file, so files must be
    // added in the order of their FileBegin entries.
    parsed.files.push_back(std::move(file));
    return true;
}

// Applies one entry to what has been read; false when it does not fit.
bool ApplyEntry(const Entry& entry, ParsedRecord& parsed) {
    using State = RecordedFile::State;
    if (entry.type == EntryType::RunStart) {
        // A run's start must be the first entry and may come only once.
        return !parsed.started && DecodeRunStart(entry.head, parsed);
    }
    if (!parsed.started) {
        return false;
    }
    // Whatever follows a Settled entry opens the record again, such as an undo begun after the run
    // finished; the record counts as settled only while a Settled entry is the last one applied.
    parsed.settled = false;
    Cursor in(entry.head);
    switch (entry.type) {
        case EntryType::FileBegin:
            return DecodeFileBegin(entry, parsed);
        case EntryType::Settled: {
            std::uint64_t state = 0;
            std::uint64_t files = 0;
            // The state is checked before the cast below. The number of files is read only to
            // prove it is there; after a full read, FilesChanged counts the files themselves.
            if (!in.U64(state) || !in.U64(files) || state > 1) {
                return false;
            }
            parsed.settled = true;
            parsed.state = static_cast<RunState>(state);
            return true;
        }
        default:
            break;
    }
    std::uint64_t index = 0;
    // An entry may only name a file whose FileBegin came before it.
    if (!in.U64(index) || index >= parsed.files.size()) {
        return false;
    }
    RecordedFile& file = parsed.files[index];
    switch (entry.type) {
        case EntryType::FileDone: {
            std::int64_t seconds = 0;
            std::int64_t nanoseconds = 0;
            if (!in.U64(file.newSize) || !in.I64(seconds) || !in.I64(nanoseconds) ||
                !in.U64(file.hash)) {
                return false;
            }
            file.modified = {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
            file.state = State::Done;
            return true;
        }
        case EntryType::FileAbandoned:
            file.state = State::Abandoned;
            return true;
        case EntryType::FileRecovered:
        case EntryType::UndoDone: {
            file.state = entry.type == EntryType::UndoDone ? State::Undone : State::Recovered;
            std::int64_t seconds = 0;
            std::int64_t nanoseconds = 0;
            // The modification time is optional: FileStep writes 8 bytes without it and 24 with
            // it. When it is missing, putBackModified stays unset and the entry is still accepted.
            if (in.I64(seconds) && in.I64(nanoseconds)) {
                file.putBackModified =
                    timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
            }
            return true;
        }
        case EntryType::UndoBegin:
            file.state = State::UndoBegun;
            return true;
        case EntryType::UndoAbandoned:
            // The undo did not go through, so the file is back among those the run changed and
            // FilesChanged counts it again.
            file.state = State::Done;
            return true;
        default:
            // An unknown type ends the reading: Read keeps what came before it and goes no
            // further.
            return false;
    }
}

// A descriptor that cannot be examined gives 0, so its record reads as one that never started.
std::uint64_t FileSize(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Writes every part at `offset`, going on after short writes and interruptions.
bool WriteParts(int fd, std::span<struct iovec> parts, std::uint64_t offset, int& error) {
    const RecordWriteFunction write = g_write.load(std::memory_order_relaxed);
    std::size_t first = 0;
    while (first < parts.size()) {
        // pwritev takes at most IOV_MAX parts in one call; a longer batch goes out over several
        // turns of this loop.
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
        const ssize_t n = write(fd, parts.data() + first, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of nothing sets no errno, so it is reported as a full disk rather than tried
            // again for ever.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        // Moves past what was written by changing the caller's parts, which are used up
        // afterwards. With parts of 16, 76 and 8 bytes, a write of 50 finishes the first and takes
        // 34 from the second, leaving 42 of it for the next call.
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            struct iovec& part = parts[first];
            const std::size_t used = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + used;
            part.iov_len -= used;
            left -= used;
            if (part.iov_len == 0) {
                ++first;
            }
        }
        // Empty parts, such as the tail of a rewrite that starts at the old end of the file, are
        // skipped. Left over at the end, they would make one more call that writes 0 bytes and
        // looks like a failure.
        while (first < parts.size() && parts[first].iov_len == 0) {
            ++first;
        }
    }
    return true;
}

// An iovec has no const form; the cast is sound only because these parts are written from and
// never read into.
struct iovec Part(const void* data, std::size_t size) {
    return {const_cast<void*>(data), size};
}

// A FileBegin entry's fixed fields and path.
void AppendHead(std::string& head, const BeginHead& file) {
    // DecodeFileBegin reads the fields in this order, and kFileBeginFixed counts them: six numbers
    // and the path's length, 7 * 8 = 56 bytes.
    AppendU64(head, static_cast<std::uint64_t>(file.identity.device));
    AppendU64(head, static_cast<std::uint64_t>(file.identity.inode));
    AppendU64(head, file.oldSize);
    AppendU64(head, file.offset);
    AppendU64(head, file.newSize);
    AppendU64(head, file.newHash);
    AppendBytes(head, file.path);
}

// The same, of a file whose old content is held whole.
void AppendHead(std::string& head, const BeginItem& file) {
    AppendHead(head, {file.path, file.identity, file.oldContent.size(), file.offset, file.newSize,
                      file.newHash});
}

// Hashes in the order ReadEntry does, header first. The header is covered too, so its size and tag
// must be final before this is called.
std::uint64_t Checksum(const Header& header, std::span<const struct iovec> payload,
                       std::uint64_t seed) {
    Hasher hasher(seed);
    hasher.Add(&header, kHeaderSize);
    for (const struct iovec& part : payload) {
        hasher.Add(part.iov_base, part.iov_len);
    }
    return hasher.Digest();
}

}  // namespace

// Files that were abandoned, recovered or undone do not count, nor do those whose rewrite or undo
// has only begun.
std::size_t ParsedRecord::FilesChanged() const {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const auto& f) {
        return f.state == RecordedFile::State::Done;
    }));
}

// Applies entries from the start until one is incomplete, damaged or does not fit; validLength
// then ends after the last entry that was accepted.
ParsedRecord Read(int fd) {
    ParsedRecord parsed;
    const std::uint64_t size = FileSize(fd);
    RecordReader in(fd, size, kReadWindow);
    Entry entry;
    for (std::uint64_t at = 0; at < size && ReadEntry(in, at, at == 0, parsed.seed, entry);) {
        if (!ApplyEntry(entry, parsed)) {
            break;
        }
        at = entry.end;
        parsed.validLength = at;
    }
    // Reading stopped early, yet the file may still end in a Settled entry of this same record:
    // then the run did finish and the damage lies in the middle. Its state and file count are
    // taken from that last entry, so that it does not pass for an interrupted run. Old bytes at
    // the end of a reused record do not match the seed.
    if (parsed.started && !parsed.settled && parsed.validLength < size) {
        std::size_t files = 0;
        const ParsedRecord summary = ReadSummary(fd, files);
        if (summary.settled && summary.seed == parsed.seed) {
            parsed.damaged = true;
            parsed.settled = true;
            parsed.state = summary.state;
            parsed.settledFiles = files;
        }
    }
    return parsed;
}

// Reads just the first entry and the last 40 bytes, so listing a run costs about the same however
// much old content its record holds. The files' own entries are not read, and `files` stays empty.
ParsedRecord ReadSummary(int fd, std::size_t& filesChanged) {
    ParsedRecord parsed;
    filesChanged = 0;
    const std::uint64_t size = FileSize(fd);
    RecordReader reader(fd, size, kSummaryWindow);
    Entry entry;
    if (!ReadEntry(reader, 0, true, parsed.seed, entry) || !ApplyEntry(entry, parsed)) {
        return parsed;
    }
    parsed.validLength = entry.end;
    // The last 40 bytes must begin no earlier than the end of the first entry. After a first entry
    // of 100 bytes, only a file of at least 140 can hold a Settled entry.
    if (size >= entry.end + kSettledEntry &&
        ReadEntry(reader, size - kSettledEntry, false, parsed.seed, entry) &&
        entry.type == EntryType::Settled) {
        Cursor in(entry.head);
        std::uint64_t state = 0;
        std::uint64_t files = 0;
        if (in.U64(state) && in.U64(files) && state <= 1) {
            parsed.settled = true;
            parsed.state = static_cast<RunState>(state);
            filesChanged = static_cast<std::size_t>(files);
            // Taken from the Settled entry alone; the entries in between have not been checked.
            parsed.validLength = size;
        }
    }
    return parsed;
}

bool IsSettled(int fd) {
    std::size_t files = 0;
    return ReadSummary(fd, files).settled;
}

// Hashes both pieces as one stream, without a seed, so the result is that of the joined content
// and does not depend on where it was split.
std::uint64_t ContentHash(std::string_view prefix, std::string_view tail) {
    Hasher hasher;
    hasher.Add(prefix.data(), prefix.size());
    hasher.Add(tail.data(), tail.size());
    return hasher.Digest();
}

bool Writer::Append(EntryType type, std::span<const struct iovec> payload, bool hold) {
    // Behind an entry still being written, an entry would be lost should that one fail and be cut
    // off: it waits in memory.
    if (hold || Writing()) {
        // Copies the whole entry, checksum included, so the caller's buffers may go at once. True
        // here means that the entry is queued, not that it is in the record: it goes out with a
        // later append, reservation or Flush.
        Header header = NewHeader(type);
        for (const struct iovec& part : payload) {
            header.size += part.iov_len;
        }
        const std::uint64_t checksum = Checksum(header, payload, m_seed);
        m_held.append(reinterpret_cast<const char*>(&header), kHeaderSize);
        for (const struct iovec& part : payload) {
            m_held.append(static_cast<const char*>(part.iov_base), part.iov_len);
        }
        m_held.append(reinterpret_cast<const char*>(&checksum), kChecksumSize);
        return true;
    }
    const EntryParts entry{type, payload};
    return AppendAll({&entry, 1});
}

// Leaves the size for the caller to add up, which must be done before the checksum is taken.
Header Writer::NewHeader(EntryType type) const {
    Header header;
    header.type = static_cast<std::uint32_t>(type);
    header.tag = TagFor(m_seed);
    return header;
}

bool Writer::AppendAll(std::span<const EntryParts> entries) {
    // Both arrays get their full size before m_parts points into them; growing them in the loop
    // could move them and leave the parts pointing at freed memory.
    m_headers.assign(entries.size(), Header{});
    m_checksums.assign(entries.size(), 0);
    m_parts.clear();
    // Held entries wait for the reserved ones being written (see Append).
    const std::size_t held = Writing() ? 0 : m_held.size();
    if (held > 0) {
        // Held entries were made earlier, so they go in front, in the same write.
        m_parts.push_back(Part(m_held.data(), held));
    }
    std::uint64_t length = held;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        Header& header = m_headers[e];
        header = NewHeader(entries[e].type);
        for (const struct iovec& part : entries[e].payload) {
            header.size += part.iov_len;
        }
        m_checksums[e] = Checksum(header, entries[e].payload, m_seed);
        m_parts.push_back(Part(&header, kHeaderSize));
        m_parts.insert(m_parts.end(), entries[e].payload.begin(), entries[e].payload.end());
        m_parts.push_back(Part(&m_checksums[e], kChecksumSize));
        length += kHeaderSize + header.size + kChecksumSize;
    }
    if (!WriteParts(m_fd, m_parts, m_length, m_error)) {
        // Whatever part of the entries reached the record is cut off again, so that later
        // entries follow the last whole one.
        while (::ftruncate(m_fd, static_cast<off_t>(m_length)) != 0 && errno == EINTR) {
        }
        return false;
    }
    // The length and the held entries change only after everything was written, so after a failure
    // the held ones are still there and the next write starts at the same place. When the held
    // entries had to wait, `held` is 0 and none are dropped.
    m_length += length;
    m_held.erase(0, held);
    return true;
}

// Also returns true while a reserved entry is being written, with the held entries still in
// memory; they go out with a later call.
bool Writer::Flush() {
    if (m_held.empty() || Writing()) {
        return true;
    }
    struct iovec part = Part(m_held.data(), m_held.size());
    if (!WriteParts(m_fd, {&part, 1}, m_length, m_error)) {
        // Cuts off a partial write, as AppendAll does. The held entries are kept, so a later call
        // can write them again.
        while (::ftruncate(m_fd, static_cast<off_t>(m_length)) != 0 && errno == EINTR) {
        }
        return false;
    }
    m_length += m_held.size();
    m_held.clear();
    return true;
}

// Must match DecodeRunStart field by field. One command with the search "ab" and the text "xyz"
// makes 8 + 8 + 4 + 10 + 11 = 41 bytes, or 49 when a seed leads the payload.
bool Writer::RunStart(std::int64_t timeNs, const std::vector<EditCommand>& commands) {
    std::string payload;
    if (m_seed != 0) {
        AppendU64(payload, m_seed);
    }
    AppendU64(payload, static_cast<std::uint64_t>(timeNs));
    AppendU64(payload, commands.size());
    for (const EditCommand& command : commands) {
        payload += static_cast<char>(command.kind);
        payload += static_cast<char>(command.match.matchCase);
        payload += static_cast<char>(command.match.wholeWord);
        payload += static_cast<char>(command.match.regex);
        AppendBytes(payload, command.search);
        AppendBytes(payload, command.text);
    }
    const struct iovec parts[] = {Part(payload.data(), payload.size())};
    return Append(EntryType::RunStart, parts);
}

bool Writer::FileBegins(std::span<const BeginItem> files) {
    // Each entry's fixed fields and path, then its old tail, written from where it lies.
    m_heads.resize(files.size());
    // Two parts per file, at 2f and 2f + 1. The array is sized up front because each entry keeps a
    // pointer into it until AppendAll has written them all.
    m_payloads.resize(files.size() * 2);
    std::vector<EntryParts> entries;
    entries.reserve(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        const BeginItem& file = files[f];
        std::string& head = m_heads[f];
        head.clear();
        AppendHead(head, file);
        const std::string_view tail = file.oldContent.substr(file.offset);
        m_payloads[2 * f] = Part(head.data(), head.size());
        m_payloads[2 * f + 1] = Part(tail.data(), tail.size());
        entries.push_back({EntryType::FileBegin, {&m_payloads[2 * f], 2}});
    }
    return AppendAll(entries);
}

// Takes a place at the end of the record without writing anything, and copies out what the writing
// needs, so that WriteReserved can run without the lock that guards the writer. Its result must
// then be passed to Written with the same `at`.
ReservedBegin Writer::ReserveBegin(const BeginHead& file, std::uint64_t index) {
    ReservedBegin entry;
    entry.seed = m_seed;
    AppendHead(entry.head, file);
    entry.tailSize = file.oldSize - file.offset;
    entry.header = NewHeader(EntryType::FileBegin);
    entry.header.size = entry.head.size() + entry.tailSize;
    entry.at = m_length;
    // With the record at 1000 bytes, a head of 76 and a tail of 600, the tail lies at 1000 + 16 +
    // 76 = 1092 and the entry ends at 1092 + 600 + 8 = 1700.
    entry.tailAt = entry.at + kHeaderSize + entry.head.size();
    entry.end = entry.tailAt + entry.tailSize + kChecksumSize;
    // No held entries travel with this reservation; they stay in m_held for a later write.
    m_reserved.push_back({entry.at, index, Reservation::State::Writing, {}});
    // The length moves on at once, so the next reservation lands behind this one even if it is
    // written first.
    m_length = entry.end;
    return entry;
}

void Writer::ReserveBegins(std::span<const BeginItem> files, std::uint64_t index,
                           ReservedBegins& entries) {
    entries.headers.assign(files.size(), Header{});
    entries.heads.resize(files.size());
    entries.tails.resize(files.size());
    entries.held.assign(m_held);
    entries.seed = m_seed;
    entries.at = m_length;
    std::uint64_t length = m_held.size();
    for (std::size_t f = 0; f < files.size(); ++f) {
        const BeginItem& file = files[f];
        std::string& head = entries.heads[f];
        head.clear();
        AppendHead(head, file);
        // A view, not a copy: the old contents must stay alive and unchanged until WriteReserved
        // has returned.
        entries.tails[f] = file.oldContent.substr(file.offset);
        Header& header = entries.headers[f];
        header = NewHeader(EntryType::FileBegin);
        header.size = head.size() + entries.tails[f].size();
        length += kHeaderSize + header.size + kChecksumSize;
    }
    entries.end = entries.at + length;
    // Whatever may throw comes before the writer's state changes.
    m_reserved.push_back({entries.at, index, Reservation::State::Writing, m_held});
    m_length = entries.end;
    m_held.clear();
}

// Works only on `entries` and touches none of the writer's state. After a failure it cuts nothing
// off, since other reservations may be in use behind it; Written does that.
bool Writer::WriteReserved(int fd, ReservedBegins& entries, int& error) {
    const std::size_t count = entries.headers.size();
    // Sized before the parts below point into it.
    entries.checksums.resize(count);
    entries.parts.clear();
    if (!entries.held.empty()) {
        entries.parts.push_back(Part(entries.held.data(), entries.held.size()));
    }
    for (std::size_t f = 0; f < count; ++f) {
        const struct iovec payload[] = {Part(entries.heads[f].data(), entries.heads[f].size()),
                                        Part(entries.tails[f].data(), entries.tails[f].size())};
        entries.checksums[f] = Checksum(entries.headers[f], payload, entries.seed);
        entries.parts.push_back(Part(&entries.headers[f], kHeaderSize));
        entries.parts.insert(entries.parts.end(), std::begin(payload), std::end(payload));
        entries.parts.push_back(Part(&entries.checksums[f], kChecksumSize));
    }
    return WriteParts(fd, entries.parts, entries.at, error);
}

bool Writer::WriteReserved(int fd, const ReservedBegin& entry, const TailSource& tail, int& error) {
    // Pieces small enough to stay in the caches between the checksum that reads them and the
    // write that copies them.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    Hasher hasher(entry.seed);
    hasher.Add(&entry.header, kHeaderSize);
    hasher.Add(entry.head.data(), entry.head.size());
    std::uint64_t checksum = 0;
    std::uint64_t at = entry.at;
    std::uint64_t from = 0;
    // The loop runs at least once, so an entry with an empty tail still gets its header and
    // checksum.
    do {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, entry.tailSize - from));
        const char* const piece = size > 0 ? tail(from, size) : "";
        if (piece == nullptr) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        hasher.Add(piece, size);
        // The first piece goes with the header, the last with the checksum: until that is
        // written, a reader takes the entry as cut short.
        struct iovec parts[4];
        std::size_t count = 0;
        if (from == 0) {
            parts[count++] = Part(&entry.header, kHeaderSize);
            parts[count++] = Part(entry.head.data(), entry.head.size());
        }
        parts[count++] = Part(piece, size);
        from += size;
        // A tail of 600 KiB goes out in pieces of 256, 256 and 88 KiB: the header goes with the
        // first, the checksum with the last. A tail of up to 256 KiB takes a single write of all
        // four parts.
        if (from == entry.tailSize) {
            checksum = hasher.Digest();
            parts[count++] = Part(&checksum, kChecksumSize);
        }
        // Added up before the write, because WriteParts uses up the lengths of its parts.
        std::uint64_t length = 0;
        for (std::size_t p = 0; p < count; ++p) {
            length += parts[p].iov_len;
        }
        if (!WriteParts(fd, {parts, count}, at, error)) {
            return false;
        }
        at += length;
    } while (from < entry.tailSize);
    return true;
}

// Takes the result of the write reserved at `at`. Returns the index of the first file whose entry
// was cut off, which means that file and those reserved after it are lost, or nothing while no cut
// has been made.
std::optional<std::uint64_t> Writer::Written(std::uint64_t at, bool ok) {
    for (Reservation& reservation : m_reserved) {
        if (reservation.at == at) {
            reservation.state = ok ? Reservation::State::Written : Reservation::State::Failed;
        }
    }
    // The entries whole from the valid part on join it.
    std::size_t whole = 0;
    while (whole < m_reserved.size() && m_reserved[whole].state == Reservation::State::Written) {
        ++whole;
    }
    // Only an unbroken run of written entries at the front may leave the list. One written behind
    // an unfinished entry must stay, as a reader could not get past the gap to reach it.
    m_reserved.erase(m_reserved.begin(), m_reserved.begin() + static_cast<std::ptrdiff_t>(whole));
    const bool writing = std::any_of(m_reserved.begin(), m_reserved.end(), [](const auto& r) {
        return r.state == Reservation::State::Writing;
    });
    // The cut waits until nobody is writing, since a write landing after it would make the record
    // longer again. If the first of three is written, the second has failed and the third is still
    // going, only the first leaves; once the third reports, the second and third are cut off
    // together.
    if (m_reserved.empty() || writing) {
        return std::nullopt;
    }
    // The first entry that failed, and everything after it, is cut off; the entries held in
    // front of those are held again, before those held meanwhile, and written from there.
    const Reservation& failed = m_reserved.front();
    std::string held;
    for (const Reservation& reservation : m_reserved) {
        held += reservation.held;
    }
    m_held.insert(0, held);
    const std::uint64_t failedAt = failed.at;
    const std::uint64_t failedIndex = failed.index;
    m_reserved.clear();
    while (::ftruncate(m_fd, static_cast<off_t>(failedAt)) != 0 && errno == EINTR) {
    }
    m_length = failedAt;
    // The reservations are forgotten by now. The lowest cut is remembered so that a thread still
    // waiting for an entry that lay there learns from Covers that it is lost.
    m_cutAt = std::min(m_cutAt, failedAt);
    return failedIndex;
}

// Tells whether a reader could get as far as `end`, which depends on every reservation before it
// as well as on the entry itself.
Coverage Writer::Covers(std::uint64_t at, std::uint64_t end) const {
    if (at >= m_cutAt) {
        return Coverage::Lost;
    }
    Coverage coverage = Coverage::Whole;
    for (const Reservation& reservation : m_reserved) {
        if (reservation.at >= end) {
            // Reservations are listed in the order of their places, so the ones from here on lie
            // behind the entry and do not matter to it.
            break;
        }
        if (reservation.state == Reservation::State::Failed) {
            // A failed entry in front will be cut off along with everything after it, so this one
            // is lost even if its own write succeeded.
            return Coverage::Lost;
        }
        if (reservation.state == Reservation::State::Writing) {
            // The search goes on, since a failed reservation further along would still decide that
            // the entry is lost.
            coverage = Coverage::NotYet;
        }
    }
    return coverage;
}

bool Writer::FileDone(std::uint64_t index, std::uint64_t newSize, const struct timespec& modified,
                      std::uint64_t hash, bool hold) {
    // Laid out as AppendU64 would, without a buffer of its own: one is made for every file.
    const std::uint64_t payload[] = {index, newSize, static_cast<std::uint64_t>(modified.tv_sec),
                                     static_cast<std::uint64_t>(modified.tv_nsec), hash};
    const struct iovec parts[] = {Part(payload, sizeof payload)};
    // While the entry is held, the record on disk still shows the file as begun, so a run killed
    // at this point has the file put back by recovery.
    return Append(EntryType::FileDone, parts, hold);
}

bool Writer::FileStep(EntryType type, std::uint64_t index, const struct timespec* modified,
                      bool hold) {
    std::uint64_t payload[3] = {index, 0, 0};
    if (modified != nullptr) {
        payload[1] = static_cast<std::uint64_t>(modified->tv_sec);
        payload[2] = static_cast<std::uint64_t>(modified->tv_nsec);
    }
    // 8 bytes with the index alone, or 24 with the time; ApplyEntry tells the two apart by what is
    // left to read.
    const struct iovec parts[] = {Part(payload, modified != nullptr ? sizeof payload : 8)};
    return Append(type, parts, hold);
}

bool Writer::FileSteps(EntryType type, std::span<const std::uint64_t> indices) {
    if (Writing()) {
        // Held behind the entry being written, as Append holds one.
        return std::all_of(indices.begin(), indices.end(),
                           [&](std::uint64_t index) { return FileStep(type, index); });
    }
    m_payloads.resize(indices.size());
    std::vector<EntryParts> entries;
    entries.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Points straight at the caller's indices, which works because the write below is over
        // before this returns.
        m_payloads[i] = Part(&indices[i], sizeof indices[i]);
        entries.push_back({type, {&m_payloads[i], 1}});
    }
    // One write for all the steps; if it fails, the cut removes them all, so the record never
    // keeps just some of them.
    return AppendAll(entries);
}

// ReadSummary finds this entry only as the last 40 bytes of the file, so its payload must stay at
// 16 bytes and nothing may remain after it. Behind an entry still being written it is merely held,
// and needs a later write to reach the record.
bool Writer::Settled(RunState state, std::uint64_t filesChanged) {
    const std::uint64_t payload[2] = {static_cast<std::uint64_t>(state), filesChanged};
    const struct iovec parts[] = {Part(payload, sizeof payload)};
    return Append(EntryType::Settled, parts);
}

// Returns the function used until now, so that the caller can put it back. A WriteParts already
// under way finishes with the one it loaded.
RecordWriteFunction SetRecordWriteFunction(RecordWriteFunction function) {
    return g_write.exchange(function);
}

}  // namespace brevanto::journal::record
