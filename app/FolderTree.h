// A tree of the machine's folders for picking a start directory.
//
// The top holds one item per root ("/" here). An item's subdirectories are read when it opens
// and dropped when it closes, so every opening shows the disk as it is; until then an item whose
// folder has a subdirectory holds one placeholder child so that it shows an expand button.
// Children are sorted by name without regard to case, hidden folders included.
//
// Each folder item keeps its name as the bytes the file system gave, so paths survive names
// that are not valid UTF-8; the item text is only for display.
#pragma once

#include <string>
#include <vector>

#include <wx/treectrl.h>

namespace brevanto {

class FolderTree : public wxTreeCtrl {
public:
    // Images of the tree's image list.
    enum Image { FolderImage = 0, OpenFolderImage = 1, RootImage = 2 };

    static constexpr long kDefaultStyle = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT |
                                          wxTR_SINGLE | wxTR_FULL_ROW_HIGHLIGHT | wxBORDER_SUNKEN;

    FolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = kDefaultStyle);

    // Rebuilds the tree with its roots. False when the icons or the roots are not available
    // (the tree is then empty).
    bool FillTree();

    // Gives the tree its folder, open folder and root icons from the desktop theme.
    bool AttachSystemImageList();

    // Deletes every item and adds one top item per root.
    bool AddDrives();

    // Adds the sorted subdirectories of `path` as children of `parent`.
    void AddChildItems(const wxTreeItemId& parent, const std::string& path);

    // Appends an item for the folder `path` under `parent`: the whole path for a top item, else
    // its last component. Invalid when no item could be made.
    wxTreeItemId InsertPathItem(const wxTreeItemId& parent, const std::string& path);

    static std::string LastPathComponent(const std::string& path);
    static bool HasSubdirectory(const std::string& path);

    // Replaces the children of `item` by the subdirectories its folder has now.
    void RefreshItem(const wxTreeItemId& item);

    // The folder path of an item: "/" for the root, "/usr/lib" below it.
    std::string GetItemPath(const wxTreeItemId& item) const;

    // Opens the tree down to the folder `path` (letters compared without regard to case, the
    // same case winning) and selects its item, which tells the parent window through
    // wxEVT_TREE_SEL_CHANGED. False, with nothing opened, when the path is not a folder under a
    // root; false, with the found part left open, when a component has no item ("", "..").
    bool SelectPath(const std::string& path);

    // The child of `parent` whose name equals `name`: the same case first, else the first
    // without regard to case. Invalid when there is none.
    wxTreeItemId FindChildItem(const wxTreeItemId& parent, const std::string& name) const;

    // True exactly for existing folders under one of the tree's roots.
    bool IsValidPath(const std::string& path) const;

    // The folder name an item stands for; empty for the placeholder and the hidden top.
    std::string GetItemName(const wxTreeItemId& item) const;

    // True for the child that stands in for an unread folder.
    bool IsPlaceholder(const wxTreeItemId& item) const;

private:
    void OnItemExpanded(wxTreeEvent& event);
    void AddPlaceholder(const wxTreeItemId& parent);
    wxTreeItemId InsertNamedItem(const wxTreeItemId& parent, const std::string& name, bool isRoot);
    std::vector<std::string> RootNames() const;

    bool m_suppressRead = false;  // the next opening has been read already
};

}  // namespace brevanto
