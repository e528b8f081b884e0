// SPDX-License-Identifier: MIT
#include "app/FileList.h"

#include "app/DisplayText.h"
#include "app/Images.h"

namespace brevanto {

namespace {

// The folder part of `path` ("/" for a file at the top, "" for a bare name) and its name.
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    // "/etc" has its only slash at 0, so one character is kept and the parts are "/" and "etc";
    // "/usr/lib/a" gives "/usr/lib" and "a".
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

std::string FolderColumnText(std::string_view path, std::string_view startFolder) {
    const std::string_view folder = SplitPath(path).first;
    // The lengths compared below count on a start folder without closing slashes: "/data//"
    // becomes "/data". The size test leaves a lone "/" as it is.
    while (startFolder.size() > 1 && startFolder.back() == '/') {
        startFolder.remove_suffix(1);
    }
    if (startFolder.empty() || startFolder == "/" || !folder.starts_with(startFolder)) {
        return std::string(folder);
    }
    // The prefix matched, so equal lengths mean the same folder. Past this test `folder` is
    // longer, which makes the index below valid.
    if (folder.size() == startFolder.size()) {
        return ".";
    }
    if (folder[startFolder.size()] != '/') {
        return std::string(folder);  // "/data2" is not below "/data"
    }
    // For "/data/a/b" under "/data" the cut is at 5 + 1, past the slash, and "a/b" is left.
    return std::string(folder.substr(startFolder.size() + 1));
}

FileList::FileList(wxWindow* parent, wxWindowID id, const wxSize& size)
    : RowList(parent, id, size, wxDV_MULTIPLE | wxDV_ROW_LINES | wxBORDER_THEME),
      m_fileImage(ListImage(kFileListImage)) {
    AppendIconTextColumn("Name", NameColumn, wxDATAVIEW_CELL_INERT, size.x * 2 / 5, wxALIGN_LEFT,
                         wxDATAVIEW_COL_RESIZABLE);
    AppendTextColumn("Folder", FolderColumn, wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT,
                     wxDATAVIEW_COL_RESIZABLE);
    FixRowHeight();
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        ShowPathTip();
    });
}

void FileList::AppendFiles(PathList&& paths) {
    // Counted before the move, which may leave `paths` empty.
    const std::size_t added = paths.size();
    m_paths.Append(std::move(paths));
    AppendRows(added);
}

void FileList::DeleteAll() {
    m_paths.Clear();
    ResetRows(0);
    // Without this the tooltip would go on showing a path that is no longer listed.
    ShowPathTip();
}

void FileList::DeleteSelected() {
    const std::vector<long> selected = SelectedRows();
    if (!selected.empty()) {
        m_paths.Erase(selected);
        // The selected rows may lie scattered, so the list is given its new length as a whole.
        ResetRows(m_paths.size());
    }
    ShowPathTip();
}

void FileList::SetStartFolder(std::string folder) {
    if (folder == m_startFolder) {
        return;
    }
    m_startFolder = std::move(folder);
    // Folder texts are made in CellValue from the current start folder, so a repaint is enough and
    // no row changes.
    Refresh();
}

wxVariant FileList::CellValue(long row, unsigned column) const {
    // `row` must be within m_paths: each method that changes the paths passes the row change on
    // before it returns.
    const std::string_view path = m_paths[static_cast<std::size_t>(row)];
    if (column == NameColumn) {
        wxVariant value;
        value << wxDataViewIconText(DisplayText(SplitPath(path).second), m_fileImage);
        return value;
    }
    return DisplayText(FolderColumnText(path, m_startFolder));
}

void FileList::ShowPathTip() {
    // The focused row is the one the user has just picked; asking for the whole selection
    // would cost a pass over it on every change.
    const long current = CurrentRow();
    // The focused row can be unselected, as after a Ctrl+click that takes it out; then no path is
    // shown.
    if (current >= 0 && IsRowSelected(current)) {
        SetToolTip(DisplayText(m_paths[static_cast<std::size_t>(current)]));
    } else {
        UnsetToolTip();
    }
}

}  // namespace brevanto
