// SPDX-License-Identifier: MIT
// The list of selected files: a virtual list over a vector of paths, so that a million files
// list at once and scroll smoothly. Paths are kept as bytes and converted only when drawn.
#pragma once

#include <wx/listctrl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/ListCommands.h"

namespace brevanto {

class FileList : public wxListCtrl {
public:
    // The image every item shows, in the shared image list.
    static constexpr int kFileImage = 5;

    FileList(wxWindow* parent, wxWindowID id, const wxSize& size);

    // Appends paths in order.
    void AppendFiles(std::vector<std::string>&& paths);
    std::size_t Count() const { return m_paths.size(); }
    const std::string& Path(std::size_t index) const { return m_paths[index]; }
    const std::vector<std::string>& Paths() const { return m_paths; }
    void DeleteAll();
    // Deletes every selected item in one pass; nothing stays selected.
    void DeleteSelected();

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;

    // Re-reads the item count and redraws.
    void UpdateItems();
    // Makes the column as wide as the list or the longest path.
    void FitColumn();

    std::vector<std::string> m_paths;
    std::size_t m_longestPath = 0;  // in bytes, to size the column

private:
    void OnSize(wxSizeEvent& event);
};

}  // namespace brevanto
