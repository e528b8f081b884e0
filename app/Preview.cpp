// SPDX-License-Identifier: MIT
#include "app/Preview.h"

#include <algorithm>
#include <string>

#include "engine/UnifiedDiff.h"

namespace brevanto {

void PreviewBuilder::FileChange(std::size_t index, const std::string& path,
                                std::string_view oldContent, std::string_view newContent) {
    m_lastIndex = index;
    PreviewFile file{path, 0, {}, false, {}};
    if (m_kept < m_totalLimit) {
        diff::AppendUnifiedDiff(file.diff, path, oldContent, newContent);
        const std::size_t limit = std::min(m_perFileLimit, m_totalLimit - m_kept);
        if (file.diff.size() > limit) {
            // Cut at a line's end, so that no line is shown in part.
            const std::size_t lineEnd =
                limit == 0 ? std::string::npos : file.diff.rfind('\n', limit - 1);
            file.diff.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
            file.diffCut = true;
        }
        file.diff.shrink_to_fit();
        m_kept += file.diff.size();
    } else {
        file.diffCut = true;
    }
    m_preview.files.push_back(std::move(file));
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
