// SPDX-License-Identifier: MIT
#include "app/FileList.h"

#include <algorithm>

#include "app/DisplayText.h"
#include "app/ListCommands.h"

namespace brevanto {

FileList::FileList(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxListCtrl(parent, id, wxDefaultPosition, size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxBORDER_THEME) {
    InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, size.x);
    Bind(wxEVT_SIZE, &FileList::OnSize, this);
}

void FileList::AppendFiles(std::vector<std::string>&& paths) {
    if (paths.empty()) {
        return;
    }
    for (const auto& path : paths) {
        m_longestPath = std::max(m_longestPath, path.size());
    }
    if (m_paths.empty()) {
        m_paths = std::move(paths);
    } else {
        m_paths.insert(m_paths.end(), std::make_move_iterator(paths.begin()),
                       std::make_move_iterator(paths.end()));
    }
    UpdateItems();
}

void FileList::DeleteAll() {
    m_paths.clear();
    m_longestPath = 0;
    UpdateItems();
}

void FileList::DeleteSelected() {
    DeleteSelectedItems(*this, m_paths);
    FitColumn();
}

wxString FileList::OnGetItemText(long item, long /*column*/) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_paths.size()) {
        return wxString();
    }
    return DisplayText(m_paths[static_cast<std::size_t>(item)]);
}

int FileList::OnGetItemImage(long /*item*/) const {
    return kFileImage;
}

void FileList::UpdateItems() {
    SetItemCount(static_cast<long>(m_paths.size()));
    FitColumn();
    Refresh();
}

void FileList::FitColumn() {
    // The longest path by its byte count: an estimate that costs nothing for a million paths.
    const int wanted = static_cast<int>(m_longestPath) * GetCharWidth() + FromDIP(28);
    SetColumnWidth(0, std::max(GetClientSize().x, wanted));
}

void FileList::OnSize(wxSizeEvent& event) {
    event.Skip();
    FitColumn();
}

}  // namespace brevanto
