// SPDX-License-Identifier: MIT
// One file's edit in its steps, so that a run can open, lock and read the next files while the
// current one is edited and written. Internal to the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/EditRun.h"
#include "engine/FileIo.h"
#include "engine/FileStatus.h"
#include "engine/Matcher.h"

namespace brevanto::journal {
class RunRecord;
}

namespace brevanto::detail {

// What one command does to a content. Built once per run from each EditCommand; the operands
// are views into the command. A Replace with matching options compiles its matcher here, once;
// the run applies its edits on one thread.
struct ContentEdit {
    EditKind kind = EditKind::Replace;
    std::string_view search;           // Replace only
    std::string_view text;             // the replacement, or the text to add
    std::shared_ptr<Matcher> matcher;  // a Replace with matching options
    std::string matcherFailure;        // why such a Replace has no matcher (a bad pattern)

    explicit ContentEdit(const EditCommand& command);

    // The rewrite of `content`, nothing when the content stays as it is. The rewrite's tail is
    // built at the start of `edited` (the run relies on it to chain commands), which must not
    // hold `content`. Throws std::bad_alloc or std::length_error when the edited copy cannot be
    // held, and MatchError when the matcher stops (the content must then stay as it was).
    std::optional<fileio::Rewrite> operator()(std::string_view content,
                                              fileio::ByteBuffer& edited) const;

    // A missing or read-only file is a status of its own for Replace; for the other commands it
    // is a reported error.
    bool TellsCauses() const { return kind == EditKind::Replace; }
};

// Throws EncodingError unless every text of `edits` is valid UTF-8, as it must be to be written
// into a UTF-16 file.
void CheckTextsAreUtf8(std::span<const ContentEdit> edits);

// The edits of `commands`, in order.
std::vector<ContentEdit> ContentEdits(const std::vector<EditCommand>& commands);

// Told of a file access error: the path and the system's description of the cause. It returns
// once the error has been shown.
using AccessErrorHandler =
    std::function<void(const std::string& path, const std::string& systemMessage)>;

// A file opened for its edit, and read when it was read ahead.
struct OpenedFile {
    enum class Stage {
        Failed,      // `result` tells why; the message is the file's
        Opened,      // open, and locked once LockForEdit has run
        Read,        // open and locked, and `content` holds the first `size` bytes: the file
        ReadFailed,  // open and locked, but reading it failed
    };

    fileio::LockedFile file;
    // Opened: the file was opened and file.Identity() names it, even when its lock was then
    // refused (Stage::Failed); a run counts such a file as reached, so that it is told once.
    fileio::OpenResult result = fileio::OpenResult::Failed;
    Stage stage = Stage::Failed;
    fileio::ByteBuffer content;
    std::size_t size = 0;
};

// Opens `path` for its edit without locking it yet; with `run`, beneath the longest of its
// collectedRoots that the path starts with, if any, unless it is one of its namedPaths.
void OpenUnlocked(const std::string& path, fileio::DirectoryCache* directories, OpenedFile& opened,
                  const RunOptions* run = nullptr);

// Takes the exclusive lock on a file opened by OpenUnlocked; a lock that cannot be had leaves
// it Failed (its `result` still Opened).
void LockForEdit(OpenedFile& opened);

// OpenUnlocked and LockForEdit.
void OpenForEdit(const std::string& path, fileio::DirectoryCache* directories, OpenedFile& opened,
                 const RunOptions* run = nullptr);

// Reads a locked file into its own buffer when its length is at most `limit`.
void ReadAhead(OpenedFile& opened, std::size_t limit);

// What becomes of a file's final content once it is known to differ from the file's.
class ContentSink {
public:
    virtual ~ContentSink() = default;

    // A dry run: told the change instead of writing it. `rewrite` applies to `oldContent`.
    virtual void Preview(std::string_view oldContent, const fileio::Rewrite& rewrite) = 0;

    // A dry run of a file edited in pieces (too large to be held): told its unified diff, made a
    // part at a time, when WantsDiffInPieces; else only that it would change, and its old and new
    // lengths.
    virtual bool WantsDiffInPieces() const { return false; }
    // With WantsDiffInPieces: a UTF-16 file's diff is that of its text, decoded to UTF-8 without
    // its byte order mark, rather than of its bytes.
    virtual bool WantsUtf16AsText() const { return false; }
    // Returns whether the diff's further parts are wanted.
    virtual bool PreviewDiffPart(std::string_view /*text*/) { return true; }
    virtual void PreviewNotShown(std::size_t /*oldSize*/, std::size_t /*newSize*/) {}

    // Asked by a dry run of a file edited in pieces before each piece it reads: true gives the
    // file up there, left closed, every status Unchanged, with nothing more told of it and no
    // error.
    virtual bool GiveUp() { return false; }
};

// A dry run's change of file `index`, listed as `path`, told to `sink` as it wants it (see
// EditRunSink): by FileChange with both contents, or by FileDiffPart as its unified diff, that of
// a UTF-16 file's text for a sink that WantsUtf16AsText. With `keep`, the diff is appended to
// `text` instead, to be told at the file's turn; without, `text` is scratch space.
//
// With `stop` (a diff told as it is made), a file edited in pieces is given up once the stop is
// set while no part of its diff has been told; once one has, the file is finished, so that the
// sink is never told a diff without its end.
class DryRunPreview final : public ContentSink {
public:
    DryRunPreview(EditRunSink& sink, std::size_t index, const std::string& path, std::string& text,
                  bool keep, const std::atomic<bool>* stop = nullptr)
        : m_sink(sink), m_index(index), m_path(path), m_text(text), m_keep(keep), m_stop(stop) {}

    void Preview(std::string_view oldContent, const fileio::Rewrite& rewrite) override;
    bool WantsDiffInPieces() const override { return m_sink.WantsDiffInPieces(); }
    bool WantsUtf16AsText() const override { return m_sink.WantsUtf16AsText(); }
    bool PreviewDiffPart(std::string_view text) override;
    void PreviewNotShown(std::size_t oldSize, std::size_t newSize) override {
        m_sink.FileChangeNotShown(m_index, oldSize, newSize);
    }
    bool GiveUp() override;

    // The file was given up: the run ends stopped before it, without reporting it.
    bool GivenUp() const { return m_givenUp; }

private:
    EditRunSink& m_sink;
    std::size_t m_index;
    const std::string& m_path;
    std::string& m_text;
    bool m_keep;
    const std::atomic<bool>* m_stop;
    bool m_diffTold = false;
    bool m_givenUp = false;
};

// A file longer than this is edited in pieces of kChunkSize bytes (ChunkedEdit.h).
inline constexpr std::size_t kChunkedFrom = std::size_t{64} << 20;
inline constexpr std::size_t kChunkSize = std::size_t{4} << 20;
// A dry run whose sink WantsDiffInPieces edits a file longer than this in pieces too: the diff
// is then made from where each stretch of the new content comes from, in half the time a
// comparison of all the lines takes or less (of a 40 MiB file with a change in every eighth line,
// half; with every line changed, a third), and it is the same, but where repeated lines allow
// several shortest diffs (then one as short) or a hunk is too long to be compared again line by
// line (ChunkedDiff.h).
inline constexpr std::size_t kDiffInPiecesFrom = std::size_t{1} << 20;

// A recorded run holds back the rewrites of the small files it reads, up to kHeldFiles of them,
// and records them with one write (WriteHeld): on many small files a write to the record per file
// costs more than the bytes it copies. A larger file costs its bytes more than its system
// calls, and is recorded and written at once, while its content is in the caches.
inline constexpr std::size_t kHeldFiles = 16;
inline constexpr std::size_t kHeldFileBytes = std::size_t{32} << 10;

// A recorded rewrite that FinishEdit held back, so that the rewrites of several files are
// recorded with one write to the run's record (WriteHeld). The file stays open and locked.
struct HeldRewrite {
    bool held = false;
    std::string_view content;  // the file's content as read: its OpenedFile's buffer
    fileio::ByteBuffer tail;   // the new content from the rewrite's offset on
    fileio::Rewrite rewrite;   // its tail is in `tail`
};

struct WriteMode {
    ContentSink* dryRun = nullptr;         // set: nothing is written, the sink is told
    journal::RunRecord* record = nullptr;  // set: the rewrite is recorded before it is made
    // Set for a file opened and read without its lock: the lock is taken only once the file is
    // known to change, and the write then checks that the file is still the one read.
    bool lockBeforeWrite = false;
    // A file longer than `chunkedFrom` bytes is edited in pieces of `chunkSize` (and in a dry
    // run, one longer than kDiffInPiecesFrom too, as `dryRun` wants: such a file, if not longer
    // than `chunkedFrom` nor UTF-16, is read once and its pieces taken from memory).
    std::size_t chunkedFrom = kChunkedFrom;
    std::size_t chunkSize = kChunkSize;

    // Set with `record`: a file read ahead (OpenedFile::Stage::Read) that is to be rewritten is
    // left open and locked, its rewrite kept here for WriteHeld.
    HeldRewrite* hold = nullptr;
};

// The rest of one file's edit: reads the file unless it was read ahead, applies every edit in
// order (statuses[c] becomes Updated when edit c changed the content it was given), writes the
// final content if it differs from the file's (as `mode` says), and closes the file. `statuses`
// holds one Unchanged per edit on entry. The content is edited as text of its form (Encoding.h);
// a binary one is left alone, every status Binary, unless `editBinary`. Failures follow the
// contract of EditRun.h: at most one report to `onError` per file.
void FinishEdit(const std::string& path, OpenedFile& opened, std::span<const ContentEdit> edits,
                std::span<FileStatus> statuses, const AccessErrorHandler& onError, bool editBinary,
                const WriteMode& mode = {});

// A file whose rewrite FinishEdit held back.
struct HeldFile {
    const std::string* path = nullptr;
    OpenedFile* opened = nullptr;
    HeldRewrite* held = nullptr;
    std::span<FileStatus> statuses;
};

// Told of a held file's failure: its position in the list given to WriteHeld, and the message.
using HeldErrorHandler = std::function<void(std::size_t file, const std::string& message)>;

// Whether FinishEdit may hold back the rewrite of `opened`: a small file read ahead.
inline bool CanHold(const OpenedFile& opened) {
    return opened.stage == OpenedFile::Stage::Read && opened.size <= kHeldFileBytes;
}

// Writes the held rewrites of `files`, all of one run: every file still as it was read has its
// old content recorded, with one write to `record` for all of them, and is then rewritten and
// closed. A file that cannot be written (nor the memory to record it had) is left as it was, its
// statuses Unchanged, closed, and told to `onError` once; should a file whose old content is
// recorded be left half-written, the next recovery puts it back.
void WriteHeld(std::span<const HeldFile> files, journal::RunRecord& record,
               const HeldErrorHandler& onError);

}  // namespace brevanto::detail
