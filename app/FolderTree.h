// SPDX-License-Identifier: MIT
// A tree of the machine's folders for picking a start directory.
//
// The top holds one item per root ("/" here). The window's thread never reads the disk for the
// tree: an item's subfolders are listed on a worker when it opens and arrive in chunks (each
// child with an expand button exactly when it has subfolders of its own); they are dropped when
// it closes, so every opening shows the disk as it is. A folder that has not been read shows an
// expand button until it is opened. Children are sorted by name without regard to case, hidden
// folders included.
//
// Each folder item keeps its name as the bytes the file system gave, so paths survive names
// that are not valid UTF-8; the item text is only for display.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/treectrl.h>

#include "app/WindowLink.h"

namespace brevanto {

class FolderTree : public wxTreeCtrl {
public:
    // Images of the tree's image list.
    enum Image { FolderImage = 0, OpenFolderImage = 1, RootImage = 2 };

    static constexpr long kDefaultStyle = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT |
                                          wxTR_SINGLE | wxTR_FULL_ROW_HIGHLIGHT | wxBORDER_SUNKEN;

    FolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = kDefaultStyle);
    ~FolderTree() override;

    // Rebuilds the tree with its roots, each with an expand button. False when the icons or the
    // roots are not available (the tree is then empty).
    bool FillTree();

    // Deletes every item and drops every listing and SelectPath on its way.
    void Clear();

    // Lists the folder of `item` afresh on a worker and replaces its children with what it holds
    // now. `done` runs on the window's thread once the last child is in; never when the item
    // goes meanwhile or is read again before.
    void RefreshItem(const wxTreeItemId& item, std::function<void()> done = {});

    // The folder path of an item: "/" for the root, "/usr/lib" below it.
    std::string GetItemPath(const wxTreeItemId& item) const;

    // Opens the tree down to the folder `path` and selects its item, which tells the parent
    // window through wxEVT_TREE_SEL_CHANGED (while SelectingPath() holds; other selection
    // changes while a path opens are the tree's own, as folders on the way are read afresh). Names
    // are compared without regard to case, the same case winning. The path is resolved on a worker
    // and each folder on the way is read afresh as it opens; `done(true)` follows the selection.
    // `done(false)`, with nothing opened, when the path is not a folder under a root; with the
    // found part left open when a component has no item ("", ".."). A later SelectPath, FillTree
    // or Clear drops an unfinished one without calling its `done`.
    void SelectPath(const std::string& path, std::function<void(bool found)> done = {});

    // True from SelectPath until it has ended (or been dropped).
    bool IsOpeningPath() const { return m_pathRequest != nullptr; }

    // True while SelectPath selects the folder it has opened.
    bool SelectingPath() const { return m_selectingPath; }

    // The child of `parent` whose name equals `name`: the same case first, else the first
    // without regard to case. Invalid when there is none.
    wxTreeItemId FindChildItem(const wxTreeItemId& parent, const std::string& name) const;

    // The folder name an item stands for; empty for the hidden top.
    std::string GetItemName(const wxTreeItemId& item) const;

    // True while the children of `item` are being listed.
    bool IsListing(const wxTreeItemId& item) const;

private:
    struct Listing;
    struct PathRequest;
    class FolderItem;

    bool AttachSystemImageList();
    wxTreeItemId AppendFolder(const wxTreeItemId& parent, const std::string& name, bool isRoot,
                              bool hasChildren);
    FolderItem* Folder(const wxTreeItemId& item) const;

    void OnItemExpanding(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);
    // Starts a listing of `item`'s folder on a worker, replacing any listing under way.
    void StartListing(const wxTreeItemId& item, bool childrenWanted, std::function<void()> done);
    // A listing's children as they arrive, queued for the idle slices that put them in.
    void Receive(const std::shared_ptr<Listing>& listing,
                 std::vector<std::pair<std::string, bool>> chunk, bool last);
    void OnIdle(wxIdleEvent& event);
    void EndListing(Listing& listing);

    void OpenPath(const std::shared_ptr<PathRequest>& request, std::size_t component,
                  const wxTreeItemId& parent);
    void EndPath(bool found);

    struct Incoming {
        std::shared_ptr<Listing> listing;
        std::vector<std::pair<std::string, bool>> entries;
        std::size_t added;  // entries already in the tree
        bool last;
    };
    std::deque<Incoming> m_incoming;
    std::shared_ptr<PathRequest> m_pathRequest;
    bool m_selectingPath = false;
    WindowLinkOwner m_link{*this};  // last: cut before anything else goes
};

}  // namespace brevanto
