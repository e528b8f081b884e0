// SPDX-License-Identifier: MIT
#include "app/Preview.h"

#include <algorithm>
#include <string>

namespace brevanto {

bool PreviewBuilder::FileDiffPart(std::size_t index, const std::string& path,
                                  std::string_view text) {
    PreviewFile& file = m_preview.files.empty() || m_lastIndex != index ? AddFile(index, path)
                                                                        : m_preview.files.back();
    AppendDiff(file, text);
    return !file.diffCut;
}

PreviewFile& PreviewBuilder::AddFile(std::size_t index, const std::string& path) {
    m_lastIndex = index;
    // Once the diffs kept reach the total, a file keeps none.
    const bool kept = m_kept < m_totalLimit;
    m_fileLimit = kept ? std::min(m_perFileLimit, m_totalLimit - m_kept) : 0;
    m_preview.files.push_back(PreviewFile{path, 0, {}, !kept, {}});
    return m_preview.files.back();
}

void PreviewBuilder::AppendDiff(PreviewFile& file, std::string_view text) {
    if (file.diffCut) {
        return;
    }
    const std::size_t room = m_fileLimit - file.diff.size();
    if (text.size() <= room) {
        file.diff += text;
        m_kept += text.size();
        return;
    }
    // Cut at a line's end, so that no line is shown in part; later parts are not kept.
    m_kept -= file.diff.size();
    file.diff += text.substr(0, room);
    const std::size_t lineEnd = file.diff.rfind('\n');
    file.diff.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
    file.diff.shrink_to_fit();
    file.diffCut = true;
    m_kept += file.diff.size();
}

void PreviewBuilder::FileChangeNotShown(std::size_t index, const std::string& path,
                                        std::size_t oldSize, std::size_t newSize) {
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
    m_preview.files.back().changes =
        static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), FileStatus::Updated));
}

Preview PreviewBuilder::Take(std::string summary) {
    Preview preview = std::move(m_preview);
    preview.summary = std::move(summary);
    m_preview = {};
    m_kept = 0;
    return preview;
}

}  // namespace brevanto
