// SPDX-License-Identifier: MIT
// The edit of a file too large to be held in memory, made a bounded piece at a time. Internal
// to the engine.
//
// The commands are a chain of streaming stages, each fed the output of the one before it a piece
// at a time and keeping only what it cannot yet settle:
// - Replace without matching options keeps the last (search length - 1) bytes of a piece, where
//   a match may start that the next piece completes.
// - Replace with matching options keeps the input from the start of the earliest match that may
//   still grow (PCRE2's hard partial matching), with the pattern's look-behind before it. Memory
//   is bounded by the longest match, not by the file: a pattern such as `(?s).*` that may match
//   to the end of the file holds the file from its start.
// - "Add to start/end of line" keeps at most one CR. "Add to start of file" holds the file's
//   first line, whose line break it adds, until that line ends.
// The result is byte for byte that of the whole-file edit, with the same statuses.
//
// The text of a UTF-16 file is decoded to UTF-8 in front of the stages (a code unit or a surrogate
// pair cut by a piece's end waits for the next piece) and the stages' output encoded back after
// them, so that every offset and length outside the chain is the file's. Its errors are a
// whole-file edit's, found by the first pass before anything is written: a command text that is
// not UTF-8 and an odd length before the file is read, and a text that does not decode (an
// unpaired surrogate) before any error a command meets.
//
// A file is read twice. The first pass edits without writing: it finds the first changed byte,
// the new length and hash, and which commands changed the content, and it tells what a whole-file
// edit decides from the whole content (a NUL byte makes the file binary; a matcher works on
// characters only when its whole input is UTF-8; a guess that proves wrong makes the pass run
// again, as soon as it does, so that a matcher in UTF mode never sees bytes that are not UTF-8).
// Then the old content from the first changed byte on is copied where it survives the
// rewrite: into the run's record, or, for a run not recorded, into an unnamed temporary file in
// the file's own directory. The second pass reads the unchanged start from the file and the rest
// from that copy, and writes the new content in place from the first changed byte. A write that
// fails puts the old bytes back from the copy; a program killed meanwhile is recovered from the
// record.
//
// A dry run writes nothing: once the first pass has found that the file changes, the edit is
// made once more, each stage telling which of its output bytes copy its input, so that the
// unified diff is made from where each stretch of the new content comes from (ChunkedDiff.h); for
// a UTF-16 file, the diff of its bytes, as a whole-file dry run shows it. Since it writes nothing,
// a dry run may give the file up before any piece it reads, in any pass (ContentSink::GiveUp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/FileEdit.h"

namespace brevanto::detail {

// Edits `opened` (open, its length above the run's threshold) in pieces of `mode.chunkSize`
// bytes, with the contract of FinishEdit.
void EditInChunks(const std::string& path, OpenedFile& opened, std::span<const ContentEdit> edits,
                  std::span<FileStatus> statuses, const AccessErrorHandler& onError,
                  bool editBinary, const WriteMode& mode);

// The hash of the first `size` bytes of `fd` (as the journal hashes a whole content), read a
// bounded piece at a time. False when they cannot be read.
bool HashInPieces(int fd, std::size_t size, std::uint64_t& hash);

// Puts old bytes back into `file` (open and locked) a bounded piece at a time: `tailSize` bytes
// read from `sourceFd` at `sourceAt` are written at `offset`, and the file is cut to
// `offset + tailSize`, each step told to `observer` as LockedFile::Apply tells it. A write that
// fails midway is not undone (the file's current content is not held): the caller's record still
// says the file is to be put back. False, with the file's error message set, on failure.
bool PutBackInPieces(fileio::LockedFile& file, int sourceFd, std::uint64_t sourceAt,
                     std::size_t offset, std::size_t tailSize, fileio::RewriteObserver& observer);

}  // namespace brevanto::detail
