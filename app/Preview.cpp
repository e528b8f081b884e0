// SPDX-License-Identifier: MIT
#include "app/Preview.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/DisplayText.h"

namespace brevanto {

namespace {

// Room kept for the line that stands for the removed lines passed over.
constexpr std::size_t kPassedNoteRoom = 64;

// Where the line that ends at `end` of `diff` (after its line break) starts.
std::size_t LineStart(std::string_view diff, std::size_t end) {
    const std::size_t newline = end < 2 ? std::string_view::npos : diff.rfind('\n', end - 2);
    return newline == std::string_view::npos ? 0 : newline + 1;
}

// A change in a diff: where its removed lines start, and where its added ones do.
struct Change {
    std::size_t removed = 0;
    std::size_t added = 0;
};

// The change that `diff`, which ends at a line's end, ends in, if it does: after the hunk's
// header or a context line, its removed lines, the "\ No newline" after the last of them, if
// any, and its added lines, if any have come (else they start at the end).
std::optional<Change> ChangeAtEnd(std::string_view diff) {
    const auto kindBefore = [&](std::size_t at) { return diff[LineStart(diff, at)]; };
    Change change{diff.size(), diff.size()};
    std::size_t at = diff.size();
    while (at > 0 && kindBefore(at) == '+') {
        at = change.added = LineStart(diff, at);
    }
    if (at > 0 && kindBefore(at) == '\\') {
        at = LineStart(diff, at);
    }
    const std::size_t removedEnd = at;
    while (at > 0 && kindBefore(at) == '-') {
        at = change.removed = LineStart(diff, at);
    }
    if (at == removedEnd || at == 0 || (kindBefore(at) != '@' && kindBefore(at) != ' ')) {
        return std::nullopt;
    }
    return change;
}

}  // namespace

bool PreviewBuilder::FileDiffPart(std::size_t index, const std::string& path,
                                  std::string_view text) {
    PreviewFile& file = m_preview.files.empty() || m_lastIndex != index ? AddFile(index, path)
                                                                        : m_preview.files.back();
    m_kept -= file.diff.size();
    AppendDiff(file, text);
    m_kept += file.diff.size();
    return !file.diffCut;
}

PreviewFile& PreviewBuilder::AddFile(std::size_t index, const std::string& path) {
    EndLastDiff();
    m_lastIndex = index;
    // Once the diffs kept reach the total, a file keeps none.
    const bool kept = m_kept < m_totalLimit;
    m_fileLimit = kept ? std::min(m_perFileLimit, m_totalLimit - m_kept) : 0;
    m_changeKeptInPart = false;
    m_preview.files.push_back(PreviewFile{path, 0, {}, !kept, {}});
    return m_preview.files.back();
}

void PreviewBuilder::AppendDiff(PreviewFile& file, std::string_view text) {
    if (m_passingOver) {
        text = PassOverRemoved(file, text);
    }
    if (file.diffCut || text.empty()) {
        return;
    }
    const std::size_t room = m_fileLimit - file.diff.size();
    if (text.size() <= room) {
        file.diff += text;
        return;
    }
    // The diff goes on to the end of the last line that fits; the rest starts a line.
    file.diff += text.substr(0, room);
    const std::size_t lineEnd = file.diff.rfind('\n');
    const std::size_t kept = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    std::string rest = file.diff.substr(kept);
    rest += text.substr(room);
    file.diff.resize(kept);
    DiffFull(file, rest);
}

void PreviewBuilder::DiffFull(PreviewFile& file, std::string_view rest) {
    const std::optional<Change> change = m_changeKeptInPart ? std::nullopt : ChangeAtEnd(file.diff);
    const std::size_t room = change ? m_fileLimit - change->removed : 0;
    if (!change || room <= 2 * kPassedNoteRoom ||
        change->added - change->removed <= (room - kPassedNoteRoom) / 2) {
        file.diff.shrink_to_fit();
        file.diffCut = true;
        return;
    }
    // The removed lines keep up to half of the change's room, cut at a line's end; those after
    // them are passed over, as are those still to come, and the added lines (those kept so far
    // again) follow the line that stands for them, up to the limit.
    m_changeKeptInPart = true;
    const std::size_t newline =
        file.diff.rfind('\n', change->removed + (room - kPassedNoteRoom) / 2 - 1);
    const std::size_t removedEnd =
        newline != std::string::npos && newline >= change->removed ? newline + 1 : change->removed;
    m_removedPassed = 0;
    for (std::size_t at = removedEnd; at < change->added; at = file.diff.find('\n', at) + 1) {
        m_removedPassed += file.diff[at] == '-' ? 1 : 0;
    }
    std::string more = file.diff.substr(change->added);
    more += rest;
    file.diff.resize(removedEnd);
    m_passingOver = true;
    m_inPassedLine = false;
    AppendDiff(file, more);
}

std::string_view PreviewBuilder::PassOverRemoved(PreviewFile& file, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (m_inPassedLine) {
            const std::size_t newline = text.find('\n', at);
            if (newline == std::string_view::npos) {
                return {};
            }
            at = newline + 1;
            m_inPassedLine = false;
        } else if (text[at] == '-' || text[at] == '\\') {
            m_removedPassed += text[at] == '-' ? 1 : 0;
            m_inPassedLine = true;
        } else {
            EndPassingOver(file);
            return text.substr(at);
        }
    }
    return {};
}

void PreviewBuilder::EndPassingOver(PreviewFile& file) {
    m_passingOver = false;
    if (m_removedPassed > 0) {
        file.diff += "\\ " + GroupedCount(m_removedPassed) +
                     (m_removedPassed == 1 ? " more removed line is" : " more removed lines are") +
                     " not shown\n";
    }
}

void PreviewBuilder::EndLastDiff() {
    if (m_passingOver && !m_preview.files.empty()) {
        PreviewFile& file = m_preview.files.back();
        m_kept -= file.diff.size();
        EndPassingOver(file);
        m_kept += file.diff.size();
    }
}

void PreviewBuilder::FileChangeNotShown(std::size_t index, const std::string& path,
                                        std::size_t oldSize, std::size_t newSize) {
    EndLastDiff();
    m_lastIndex = index;
    PreviewFile file{path, 0, {}, true, {}};
    file.note = "(This file is too large for its differences to be shown: it would go from " +
                std::to_string(oldSize) + " to " + std::to_string(newSize) + " bytes.)\n";
    m_preview.files.push_back(std::move(file));
}

void PreviewBuilder::FileFinished(std::size_t index, std::span<const FileStatus> statuses) {
    if (m_preview.files.empty() || m_lastIndex != index) {
        return;
    }
    EndLastDiff();
    m_preview.files.back().changes =
        static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), FileStatus::Updated));
}

Preview PreviewBuilder::Take(std::string summary) {
    EndLastDiff();
    Preview preview = std::move(m_preview);
    preview.summary = std::move(summary);
    m_preview = {};
    m_kept = 0;
    return preview;
}

}  // namespace brevanto
