// One file's edit in its steps, so that a run can open, lock and read the next files while the
// current one is edited and written. Internal to the engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Criteria.h"
#include "engine/FileIo.h"
#include "engine/FileOps.h"
#include "engine/FileStatus.h"

namespace brevanto::detail {

// What one command does to a file's content.
struct ContentEdit {
    CriterionKind kind = CriterionKind::Replace;
    std::string_view text;    // the replacement, or the text to add
    std::string_view search;  // Replace only

    // The rewrite of `content`, built in `edited`; nothing when the content stays as it is.
    // Throws std::bad_alloc or std::length_error when the edited copy cannot be held.
    std::optional<fileio::Rewrite> operator()(std::string_view content,
                                              fileio::ByteBuffer& edited) const;

    // A missing or read-only file is a status of its own for Replace; for the other commands it
    // is a reported error.
    bool TellsCauses() const { return kind == CriterionKind::Replace; }
};

// A file opened for its edit, and read when it was read ahead.
struct OpenedFile {
    enum class Stage {
        Failed,      // `result` tells why; the message is the file's
        Opened,      // open, and locked once LockForEdit has run
        Read,        // open and locked, and `content` holds the first `size` bytes: the file
        ReadFailed,  // open and locked, but reading it failed
    };

    fileio::LockedFile file;
    fileio::OpenResult result = fileio::OpenResult::Failed;
    Stage stage = Stage::Failed;
    fileio::ByteBuffer content;
    std::size_t size = 0;
};

// Opens `path` for its edit without locking it yet.
void OpenUnlocked(const std::string& path, fileio::DirectoryCache* directories, OpenedFile& opened);

// Takes the exclusive lock on a file opened by OpenUnlocked; a lock that cannot be had leaves
// it Failed.
void LockForEdit(OpenedFile& opened);

// OpenUnlocked and LockForEdit.
void OpenForEdit(const std::string& path, fileio::DirectoryCache* directories, OpenedFile& opened);

// Reads a locked file into its own buffer when its length is at most `limit`.
void ReadAhead(OpenedFile& opened, std::size_t limit);

// The rest of the edit: reads the file unless it was read ahead, edits the content, writes it
// and closes the file. Failures are reported to `onError` (or, with TellsCauses, a missing or
// read-only file returned as such) and give Unchanged.
FileStatus FinishEdit(const std::string& path, OpenedFile& opened, const ContentEdit& edit,
                      const AccessErrorHandler& onError);

}  // namespace brevanto::detail
