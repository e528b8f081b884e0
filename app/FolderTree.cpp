// SPDX-License-Identifier: MIT
#include "app/FolderTree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/imaglist.h>

#include "app/DisplayText.h"
#include "selection/DirTreePaths.h"

namespace brevanto {

namespace {

// A child as a listing yields it: its name, and whether it has subfolders of its own.
using ListedFolder = std::pair<std::string, bool>;

// A listing posts what it has found when this much time has passed or this many children are
// waiting.
constexpr std::chrono::milliseconds kChunkInterval{50};
constexpr std::size_t kChunkLimit = 2000;

// The children that arrive are put into the tree in slices of at most this much time, one slice
// each time the event loop is idle, so that a huge folder never holds up timers, painting or
// input: however fast the worker posts, its posts only queue children here.
constexpr std::chrono::milliseconds kSliceTime{10};
constexpr std::size_t kSliceCheck = 64;  // children put in between two looks at the clock

bool AddArtImage(wxImageList& images, const wxArtID& id, const wxSize& size) {
    wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_OTHER, size);
    if (!bitmap.IsOk()) {
        return false;
    }
    if (bitmap.GetSize() != size) {
        bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    }
    return images.Add(bitmap) != -1;
}

std::string ChildPath(const std::string& parent, const std::string& name) {
    return parent.empty() || parent.back() == '/' ? parent + name : parent + '/' + name;
}

}  // namespace

// One listing of a folder on a worker. Dropped (cancelled) on the window's thread when its item
// goes or is read again, so a listing that is not cancelled still has its item.
struct FolderTree::Listing {
    std::atomic<bool> cancelled{false};
    wxTreeItemId item;
    bool childrenWanted = true;  // false: only whether the folder has a subfolder
    std::function<void()> done;
};

struct FolderTree::PathRequest {
    std::atomic<bool> cancelled{false};
    std::vector<std::string> components;  // item names from the top down; empty: not a folder
    std::function<void(bool)> done;
};

// The folder name an item stands for, as the file system's bytes, and the listing under way.
class FolderTree::FolderItem : public wxTreeItemData {
public:
    explicit FolderItem(std::string name) : m_name(std::move(name)) {}
    ~FolderItem() override { Drop(); }

    const std::string& Name() const { return m_name; }

    void SetListing(std::shared_ptr<Listing> listing) {
        Drop();
        m_listing = std::move(listing);
    }
    const std::shared_ptr<Listing>& Current() const { return m_listing; }
    void Drop() {
        if (m_listing) {
            m_listing->cancelled = true;
            m_listing.reset();
        }
    }

private:
    std::string m_name;
    std::shared_ptr<Listing> m_listing;
};

FolderTree::FolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxTreeCtrl(parent, id, pos, size, style) {
    // Under GTK the tree is drawn by wx itself, which announces an opening before it happens:
    // the listing starts as the item opens and its children appear as they come in.
    Bind(wxEVT_TREE_ITEM_EXPANDING, &FolderTree::OnItemExpanding, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &FolderTree::OnItemCollapsed, this);
    Bind(wxEVT_IDLE, &FolderTree::OnIdle, this);
}

FolderTree::~FolderTree() {
    if (m_pathRequest) {
        m_pathRequest->cancelled = true;
    }
}

bool FolderTree::FillTree() {
    Clear();
    SetWindowStyleFlag(GetWindowStyleFlag() & ~wxTR_EDIT_LABELS);
    if (!AttachSystemImageList()) {
        return false;
    }
    const std::vector<std::string> roots = ListRootPaths();
    if (roots.empty()) {
        return false;
    }
    const wxTreeItemId top = AddRoot(wxString());
    for (const std::string& root : roots) {
        AppendFolder(top, root, true, true);
    }
    return true;
}

void FolderTree::Clear() {
    if (m_pathRequest) {
        m_pathRequest->cancelled = true;
        m_pathRequest.reset();
    }
    // Each item's listing is dropped with the item.
    DeleteAllItems();
    m_incoming.clear();
}

bool FolderTree::AttachSystemImageList() {
    if (GetImageList() != nullptr) {
        return true;
    }
    const wxSize size = FromDIP(wxSize(16, 16));
    auto images = std::make_unique<wxImageList>(size.x, size.y, true, 3);
    if (!AddArtImage(*images, wxART_FOLDER, size) ||
        !AddArtImage(*images, wxART_FOLDER_OPEN, size) ||
        !AddArtImage(*images, wxART_HARDDISK, size)) {
        return false;
    }
    AssignImageList(images.release());
    return true;
}

wxTreeItemId FolderTree::AppendFolder(const wxTreeItemId& parent, const std::string& name,
                                      bool isRoot, bool hasChildren) {
    if (!parent.IsOk() || name.empty()) {
        return {};
    }
    const int image = isRoot ? RootImage : FolderImage;
    const int selectedImage = isRoot ? RootImage : OpenFolderImage;
    const wxTreeItemId item =
        AppendItem(parent, DisplayText(name), image, selectedImage, new FolderItem(name));
    SetItemHasChildren(item, hasChildren);
    return item;
}

FolderTree::FolderItem* FolderTree::Folder(const wxTreeItemId& item) const {
    return item.IsOk() ? dynamic_cast<FolderItem*>(GetItemData(item)) : nullptr;
}

std::string FolderTree::GetItemName(const wxTreeItemId& item) const {
    const FolderItem* folder = Folder(item);
    return folder != nullptr ? folder->Name() : std::string();
}

bool FolderTree::IsListing(const wxTreeItemId& item) const {
    const FolderItem* folder = Folder(item);
    return folder != nullptr && folder->Current() && folder->Current()->childrenWanted;
}

std::string FolderTree::GetItemPath(const wxTreeItemId& item) const {
    std::vector<std::string> texts;
    for (wxTreeItemId current = item; current.IsOk() && current != GetRootItem();
         current = GetItemParent(current)) {
        texts.insert(texts.begin(), GetItemName(current));
    }
    return JoinItemTexts(texts);
}

wxTreeItemId FolderTree::FindChildItem(const wxTreeItemId& parent, const std::string& name) const {
    if (!parent.IsOk()) {
        return {};
    }
    std::vector<std::string> names;
    std::vector<wxTreeItemId> items;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie)) {
        names.push_back(GetItemName(child));
        items.push_back(child);
    }
    const std::optional<std::size_t> match = FindNameNoCase(names, name);
    return match ? items[*match] : wxTreeItemId();
}

// --- Listings --------------------------------------------------------------------------------

void FolderTree::OnItemExpanding(wxTreeEvent& event) {
    StartListing(event.GetItem(), true, {});
}

void FolderTree::OnItemCollapsed(wxTreeEvent& event) {
    // The children go; whether the folder still has any is asked on a worker, with the expand
    // button kept until the answer is in.
    const wxTreeItemId item = event.GetItem();
    DeleteChildren(item);
    SetItemHasChildren(item, true);
    StartListing(item, false, {});
}

void FolderTree::RefreshItem(const wxTreeItemId& item, std::function<void()> done) {
    StartListing(item, true, std::move(done));
}

void FolderTree::StartListing(const wxTreeItemId& item, bool childrenWanted,
                              std::function<void()> done) {
    FolderItem* folder = Folder(item);
    if (folder == nullptr) {
        return;
    }
    auto listing = std::make_shared<Listing>();
    listing->item = item;
    listing->childrenWanted = childrenWanted;
    listing->done = std::move(done);
    folder->SetListing(listing);
    if (childrenWanted) {
        DeleteChildren(item);
    }

    StartWorker([link = m_link.Get(), listing, tree = this, path = GetItemPath(item)] {
        const auto post = [&](std::vector<ListedFolder> chunk, bool last) {
            link->Post([tree, listing, chunk = std::move(chunk), last]() mutable {
                if (!listing->cancelled) {
                    tree->Receive(listing, std::move(chunk), last);
                }
            });
        };
        if (!listing->childrenWanted) {
            post({{std::string(), HasSubdirectory(path)}}, true);
            return;
        }
        std::vector<ListedFolder> chunk;
        auto postedAt = std::chrono::steady_clock::now();
        for (std::string& name : ReadSubdirectoryNames(path)) {
            if (listing->cancelled) {
                return;
            }
            const bool hasChildren = HasSubdirectory(ChildPath(path, name));
            chunk.emplace_back(std::move(name), hasChildren);
            const auto now = std::chrono::steady_clock::now();
            if (chunk.size() >= kChunkLimit || now - postedAt >= kChunkInterval) {
                post(std::move(chunk), false);
                chunk.clear();
                postedAt = now;
            }
        }
        post(std::move(chunk), true);
    });
}

void FolderTree::Receive(const std::shared_ptr<Listing>& listing, std::vector<ListedFolder> chunk,
                         bool last) {
    if (!listing->childrenWanted) {
        if (!IsExpanded(listing->item)) {
            SetItemHasChildren(listing->item, chunk.front().second);
        }
        Folder(listing->item)->Drop();
        return;
    }
    m_incoming.push_back({listing, std::move(chunk), 0, last});
    if (m_incoming.size() == 1) {
        wxWakeUpIdle();
    }
}

void FolderTree::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (m_incoming.empty()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    std::vector<std::shared_ptr<Listing>> finished;
    Freeze();
    while (!m_incoming.empty() && std::chrono::steady_clock::now() < deadline) {
        Incoming& next = m_incoming.front();
        if (next.listing->cancelled) {
            m_incoming.pop_front();
            continue;
        }
        const std::size_t end = std::min(next.entries.size(), next.added + kSliceCheck);
        for (; next.added < end; ++next.added) {
            auto& [name, hasChildren] = next.entries[next.added];
            AppendFolder(next.listing->item, name, false, hasChildren);
        }
        if (next.added == next.entries.size()) {
            if (next.last) {
                finished.push_back(next.listing);
            }
            m_incoming.pop_front();
        }
    }
    Thaw();
    // Ending a listing may start others (an opening path goes on): after the slice.
    for (const std::shared_ptr<Listing>& listing : finished) {
        if (!listing->cancelled) {
            EndListing(*listing);
        }
    }
    if (!m_incoming.empty()) {
        event.RequestMore();
    }
}

void FolderTree::EndListing(Listing& listing) {
    const wxTreeItemId item = listing.item;
    SetItemHasChildren(item, GetChildrenCount(item, false) > 0);
    std::function<void()> done = std::move(listing.done);
    Folder(item)->Drop();  // ends `listing` too: nothing of it is used below
    if (done) {
        done();
    }
}

// --- Opening a path --------------------------------------------------------------------------

void FolderTree::SelectPath(const std::string& path, std::function<void(bool found)> done) {
    if (m_pathRequest) {
        m_pathRequest->cancelled = true;
    }
    auto request = std::make_shared<PathRequest>();
    request->done = std::move(done);
    m_pathRequest = request;

    std::vector<std::string> roots;
    const wxTreeItemId top = GetRootItem();
    if (top.IsOk()) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId item = GetFirstChild(top, cookie); item.IsOk();
             item = GetNextChild(top, cookie)) {
            roots.push_back(GetItemName(item));
        }
    }
    // The file system compares names with their case, the tree without: a path whose letters
    // differ from the disk's only in case still leads to its folder.
    StartWorker([link = m_link.Get(), request, tree = this, path, roots = std::move(roots)] {
        const std::optional<std::string> resolved = ResolvePathNoCase(path, roots);
        std::vector<std::string> components;
        if (resolved && IsValidDirectoryPath(*resolved, roots)) {
            components = SplitItemTexts(*resolved);
        }
        link->Post([tree, request, components = std::move(components)]() mutable {
            if (!request->cancelled) {
                request->components = std::move(components);
                tree->OpenPath(request, 0, tree->GetRootItem());
            }
        });
    });
}

void FolderTree::OpenPath(const std::shared_ptr<PathRequest>& request, std::size_t component,
                          const wxTreeItemId& parent) {
    if (request->components.empty()) {
        EndPath(false);
        return;
    }
    if (component == request->components.size()) {
        m_selectingPath = true;
        SelectItem(parent);
        EnsureVisible(parent);
        m_selectingPath = false;
        EndPath(true);
        return;
    }
    const wxTreeItemId child = FindChildItem(parent, request->components[component]);
    if (!child.IsOk()) {
        EndPath(false);
        return;
    }
    // Open the item with its folder read afresh; the walk goes on once its children are in.
    auto next = [this, request, component, child] {
        if (!request->cancelled) {
            OpenPath(request, component + 1, child);
        }
    };
    if (!IsExpanded(child)) {
        SetItemHasChildren(child, true);
        Expand(child);  // starts its listing
    }
    const std::shared_ptr<Listing>& listing = Folder(child)->Current();
    if (IsExpanded(child) && listing && listing->childrenWanted && !listing->done) {
        listing->done = next;
    } else {
        RefreshItem(child, next);
    }
}

void FolderTree::EndPath(bool found) {
    std::shared_ptr<PathRequest> request = std::move(m_pathRequest);
    m_pathRequest.reset();
    if (request && request->done) {
        request->done(found);
    }
}

}  // namespace brevanto
