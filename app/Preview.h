// SPDX-License-Identifier: MIT
// What a dry run found: the files that would change, each with its differences as a unified
// diff. Kept apart from the window so that a worker can build it from the run's events.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileStatus.h"

namespace brevanto {

struct PreviewFile {
    std::string path;         // as the run listed it
    std::size_t changes = 0;  // the commands that would change it
    std::string diff;         // its unified diff, "--- PATH" on; may be cut short (see below)
    bool diffCut = false;     // the diff was cut at a limit, or not kept at all
    std::string note;         // shown in place of a diff that was never made, if not empty
};

struct Preview {
    std::vector<PreviewFile> files;  // in list order
    std::string summary;             // "N changes would be made in M files"
};

// Builds a Preview from a dry run's FileDiffPart, FileChangeNotShown and FileFinished events, in
// the order a run tells them. Only the diff of each changed file is kept, never its contents,
// and within limits, however large the file: a file's diff beyond `perFileLimit` bytes is cut
// there, at a line's end, and once the diffs kept reach `totalLimit` bytes, later files keep none
// (they are still listed, and can still be applied).
//
// A change (a run of removed lines, then the added lines that replace them) that the cut falls in
// still shows both sides: when its removed lines would take more than half of the room left to
// it, only their start is kept, up to that half, a line "\ N more removed lines are not shown"
// stands for the rest, and its added lines follow, up to the limit. This happens once a file; the
// kept diff is for a person to read, not for patch.
class PreviewBuilder {
public:
    static constexpr std::size_t kPerFileLimit = std::size_t{1} << 20;
    static constexpr std::size_t kTotalLimit = std::size_t{64} << 20;

    explicit PreviewBuilder(std::size_t perFileLimit = kPerFileLimit,
                            std::size_t totalLimit = kTotalLimit)
        : m_perFileLimit(perFileLimit), m_totalLimit(totalLimit) {}

    // The next part of the unified diff of file `index`, listed as `path`, which would change,
    // told before its FileFinished: whole, or in parts, in order, for a file too large to be
    // held. Returns whether later parts of it would be kept.
    bool FileDiffPart(std::size_t index, const std::string& path, std::string_view text);
    // File `index` would change from `oldSize` to `newSize` bytes; it is too large for its
    // differences to be made.
    void FileChangeNotShown(std::size_t index, const std::string& path, std::size_t oldSize,
                            std::size_t newSize);
    // Counts the changing commands of file `index`, if FileDiffPart or FileChangeNotShown told
    // of it last.
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses);

    // The preview so far; the builder is empty afterwards.
    Preview Take(std::string summary);

private:
    // Lists file `index`, its diff kept up to the limits left.
    PreviewFile& AddFile(std::size_t index, const std::string& path);
    // Appends `text` to the diff of `file`, the last one added, within its limit.
    void AppendDiff(PreviewFile& file, std::string_view text);
    // The diff of `file` has reached its limit: `rest`, which starts a line, does not fit. Keeps
    // the start of both sides of the change the cut falls in, if it is one whose removed lines
    // take too much of the room; else the diff is cut.
    void DiffFull(PreviewFile& file, std::string_view rest);
    // Passes over the removed lines of the change being kept in part (see above); returns what
    // follows them in `text`, once they have ended.
    std::string_view PassOverRemoved(PreviewFile& file, std::string_view text);
    // The removed lines passed over have ended: the line that stands for them.
    void EndPassingOver(PreviewFile& file);
    // The last file's diff has ended.
    void EndLastDiff();

    std::size_t m_perFileLimit;
    std::size_t m_totalLimit;
    std::size_t m_kept = 0;
    std::size_t m_lastIndex = 0;  // the run's index of the last file listed
    std::size_t m_fileLimit = 0;  // the bytes of diff the last file listed may keep
    // The last file's change kept in part: whether there is one, whether its removed lines are
    // being passed over (and one goes on into the next part), and how many have been.
    bool m_changeKeptInPart = false;
    bool m_passingOver = false;
    bool m_inPassedLine = false;
    std::size_t m_removedPassed = 0;
    Preview m_preview;
};

}  // namespace brevanto
