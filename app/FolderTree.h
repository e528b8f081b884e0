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
// On screen the tree is a flat list in a wxDataViewCtrl (GTK's own view, which screen readers
// read row by row): each shown folder is one row with its expand button, its image and its name
// indented by its depth. Children go in below their folder in time slices, so that a folder of
// 100,000 subfolders never holds up the event loop. Items are handed out as wxTreeItemId, valid
// while their folder is shown.
//
// Each folder item keeps its name as the bytes the file system gave, so paths survive names
// that are not valid UTF-8; the item text is only for display.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/bmpbndl.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/treebase.h>

#include "app/FolderRows.h"
#include "app/WindowLink.h"

class wxDataViewCtrl;
class wxDataViewEvent;
class wxDataViewItem;

namespace brevanto {

class FolderTree : public wxPanel {
public:
    // Images of the tree's image list.
    enum Image { FolderImage = 0, OpenFolderImage = 1, RootImage = 2 };

    static constexpr long kDefaultStyle = wxBORDER_SUNKEN;

    // Tells the parent of the folder the user or SelectPath selects through
    // wxEVT_TREE_SEL_CHANGED, with this control's id. `style` holds the list's border.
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

    // --- Items, as a tree control has them ----------------------------------------------------

    // The hidden top, the parent of the roots.
    wxTreeItemId GetRootItem() const;
    wxTreeItemId GetItemParent(const wxTreeItemId& item) const;
    // The children of an open item in order: the first, then each next with the same cookie.
    wxTreeItemId GetFirstChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const;
    wxTreeItemId GetNextChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const;
    // The number of items shown (every item is: a closed folder has none).
    unsigned GetCount() const;

    wxString GetItemText(const wxTreeItemId& item) const;
    int GetItemImage(const wxTreeItemId& item, wxTreeItemIcon which = wxTreeItemIcon_Normal) const;
    const wxImageList* GetImageList() const { return m_images.get(); }

    // Whether an item shows an expand button.
    bool ItemHasChildren(const wxTreeItemId& item) const;
    void SetItemHasChildren(const wxTreeItemId& item, bool has = true);
    bool IsExpanded(const wxTreeItemId& item) const;
    // Opening an item with an expand button lists its folder; closing drops its children and
    // asks on a worker whether it still has any.
    void Expand(const wxTreeItemId& item);
    void Collapse(const wxTreeItemId& item);
    void Toggle(const wxTreeItemId& item);

    // The selected item, invalid when there is none.
    wxTreeItemId GetSelection() const;
    // Selects `item` (the keyboard focus goes with it) and tells the parent.
    void SelectItem(const wxTreeItemId& item);
    void EnsureVisible(const wxTreeItemId& item);

    // The list that shows the rows, and the row of an item in it (invalid when not shown).
    wxDataViewCtrl& View() const { return *m_view; }
    wxDataViewItem ViewItem(const wxTreeItemId& item) const;

private:
    class Model;
    class ExpanderRenderer;
    struct Listing;
    struct PathRequest;

    static FolderNode* Node(const wxTreeItemId& item);
    wxVariant CellValue(std::size_t row, unsigned column) const;
    long ItemRow(const FolderNode* node) const;

    bool MakeImages();
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnViewSelectionChanged(wxDataViewEvent& event);
    void SendSelectionChanged(FolderNode* node);
    void SelectRow(std::size_t row);

    // Tells the view of rows that went in or out, and of a row that shows something else.
    void RowsInserted(const RowBlock& block);
    void RowsRemoved(const RowBlock& block);
    void RowChanged(const FolderNode& node);
    void RemoveChildren(FolderNode& node);
    // Widens the name column for rows up to `units` em wide.
    void FitNames(std::size_t units);

    // Starts a listing of `node`'s folder on a worker, replacing any listing under way.
    void StartListing(FolderNode& node, bool childrenWanted, std::function<void()> done);
    // A listing's children as they arrive, queued for the idle slices that put them in.
    void Receive(const std::shared_ptr<Listing>& listing, std::vector<ListedFolder> chunk,
                 bool last);
    void OnIdle(wxIdleEvent& event);
    void EndListing(Listing& listing);

    void OpenPath(const std::shared_ptr<PathRequest>& request, std::size_t component,
                  FolderNode& parent);
    void EndPath(bool found);

    struct Incoming {
        std::shared_ptr<Listing> listing;
        std::vector<ListedFolder> entries;
        std::size_t added;  // entries already in the tree
        bool last;
    };

    wxDataViewCtrl* m_view = nullptr;
    Model* m_model = nullptr;  // owned by the view through its reference count
    FolderRows m_rows;
    FolderNode* m_selected = nullptr;  // as last told to the parent
    bool m_quiet = false;              // the view's selection events are the tree's own
    std::unique_ptr<wxImageList> m_images;
    std::vector<wxBitmapBundle> m_bitmaps;
    std::size_t m_widestUnits = 0;  // the widest name so far, in ems with its indent
    std::deque<Incoming> m_incoming;
    std::shared_ptr<PathRequest> m_pathRequest;
    bool m_selectingPath = false;
    WindowLinkOwner m_link{*this};  // last: cut before anything else goes
};

}  // namespace brevanto
