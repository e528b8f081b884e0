// SPDX-License-Identifier: MIT
// The list of selected files: a virtual list over the paths' bytes, so that a million files
// list at once and scroll smoothly. Each row shows the file's name and its folder, relative to
// the start folder when it is below it; the whole path of the focused selected file is the
// list's tooltip. Paths are kept as bytes and converted only when shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/PathList.h"
#include "app/RowList.h"

namespace brevanto {

// The Folder column's text for `path`: its folder relative to `startFolder` when below it ("."
// for the start folder itself), else the absolute folder. A start folder of "/" or "" relates
// nothing: every folder shows whole.
std::string FolderColumnText(std::string_view path, std::string_view startFolder);

class FileList : public RowList {
public:
    enum Column : unsigned { NameColumn = 0, FolderColumn = 1 };

    FileList(wxWindow* parent, wxWindowID id, const wxSize& size);

    // Appends paths in order.
    void AppendFiles(PathList&& paths);
    std::size_t Count() const { return m_paths.size(); }
    std::string_view Path(std::size_t index) const { return m_paths[index]; }
    const PathList& Paths() const { return m_paths; }
    void DeleteAll();
    // Deletes every selected item in one pass; nothing stays selected.
    void DeleteSelected();

    // The folder the Folder column is relative to.
    void SetStartFolder(std::string folder);

protected:
    wxVariant CellValue(long row, unsigned column) const override;

private:
    void ShowPathTip();

    PathList m_paths;
    std::string m_startFolder;
    wxBitmapBundle m_fileImage;
};

}  // namespace brevanto
