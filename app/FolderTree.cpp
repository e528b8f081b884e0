#include "app/FolderTree.h"

#include <memory>
#include <optional>
#include <vector>

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include "selection/DirTreePaths.h"

namespace brevanto {

namespace {

// The folder name an item stands for, as the file system's bytes.
class DirItemData : public wxTreeItemData {
public:
    explicit DirItemData(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

wxString DisplayName(const std::string& name) {
    wxString text = wxString::FromUTF8(name.data(), name.size());
    if (text.empty() && !name.empty()) {
        // Not UTF-8: show the bytes one for one rather than nothing.
        text = wxString::From8BitData(name.data(), name.size());
    }
    return text;
}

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

}  // namespace

FolderTree::FolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxTreeCtrl(parent, id, pos, size, style) {
    // Under GTK the tree is drawn by wx itself, which announces an opening before it happens:
    // reading the folder then shows its children as the item opens.
    Bind(wxEVT_TREE_ITEM_EXPANDING, &FolderTree::OnItemExpanded, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &FolderTree::OnItemExpanded, this);
}

bool FolderTree::FillTree() {
    SetWindowStyleFlag(GetWindowStyleFlag() & ~wxTR_EDIT_LABELS);
    DeleteAllItems();
    if (!AttachSystemImageList()) {
        return false;
    }
    return AddDrives();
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

bool FolderTree::AddDrives() {
    DeleteAllItems();
    const std::vector<std::string> roots = ListRootPaths();
    if (roots.empty()) {
        return false;
    }
    const wxTreeItemId top = AddRoot(wxString());
    for (const std::string& root : roots) {
        const wxTreeItemId item = InsertPathItem(top, root);
        if (item.IsOk() && HasSubdirectory(root)) {
            AddPlaceholder(item);
        }
    }
    return true;
}

void FolderTree::AddChildItems(const wxTreeItemId& parent, const std::string& path) {
    const wxBusyCursor busy;
    const std::vector<std::string> names = ReadSubdirectoryNames(path);
    if (names.empty()) {
        return;
    }
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
    Freeze();
    for (const std::string& name : names) {
        const std::string childPath = prefix + name;
        const wxTreeItemId item = InsertNamedItem(parent, name, false);
        if (item.IsOk() && HasSubdirectory(childPath)) {
            AddPlaceholder(item);
        }
    }
    Thaw();
}

wxTreeItemId FolderTree::InsertPathItem(const wxTreeItemId& parent, const std::string& path) {
    const bool isRoot = !parent.IsOk() || parent == GetRootItem();
    return InsertNamedItem(parent, isRoot ? path : LastPathComponent(path), isRoot);
}

wxTreeItemId FolderTree::InsertNamedItem(const wxTreeItemId& parent, const std::string& name,
                                         bool isRoot) {
    if (!parent.IsOk() || name.empty()) {
        return {};
    }
    const int image = isRoot ? RootImage : FolderImage;
    const int selectedImage = isRoot ? RootImage : OpenFolderImage;
    return AppendItem(parent, DisplayName(name), image, selectedImage, new DirItemData(name));
}

std::string FolderTree::LastPathComponent(const std::string& path) {
    return brevanto::LastPathComponent(path);
}

bool FolderTree::HasSubdirectory(const std::string& path) {
    return brevanto::HasSubdirectory(path);
}

void FolderTree::AddPlaceholder(const wxTreeItemId& parent) {
    AppendItem(parent, wxString(), FolderImage);
}

bool FolderTree::IsPlaceholder(const wxTreeItemId& item) const {
    return item.IsOk() && item != GetRootItem() && GetItemData(item) == nullptr;
}

std::string FolderTree::GetItemName(const wxTreeItemId& item) const {
    if (!item.IsOk()) {
        return {};
    }
    const auto* data = dynamic_cast<const DirItemData*>(GetItemData(item));
    return data != nullptr ? data->Name() : std::string();
}

void FolderTree::OnItemExpanded(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (event.GetEventType() == wxEVT_TREE_ITEM_EXPANDING) {
        if (m_suppressRead) {
            m_suppressRead = false;
        } else {
            RefreshItem(item);
        }
    } else {
        DeleteChildren(item);
        if (HasSubdirectory(GetItemPath(item))) {
            AddPlaceholder(item);
        }
    }
}

void FolderTree::RefreshItem(const wxTreeItemId& item) {
    if (!item.IsOk()) {
        return;
    }
    DeleteChildren(item);
    AddChildItems(item, GetItemPath(item));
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
        if (!IsPlaceholder(child)) {
            names.push_back(GetItemName(child));
            items.push_back(child);
        }
    }
    const std::optional<std::size_t> match = FindNameNoCase(names, name);
    return match ? items[*match] : wxTreeItemId();
}

std::vector<std::string> FolderTree::RootNames() const {
    std::vector<std::string> roots;
    const wxTreeItemId top = GetRootItem();
    if (top.IsOk()) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId item = GetFirstChild(top, cookie); item.IsOk();
             item = GetNextChild(top, cookie)) {
            roots.push_back(GetItemName(item));
        }
    }
    return roots;
}

bool FolderTree::IsValidPath(const std::string& path) const {
    return IsValidDirectoryPath(path, RootNames());
}

bool FolderTree::SelectPath(const std::string& path) {
    // The file system compares names with their case, the tree without: a path whose letters
    // differ from the disk's only in case still leads to its folder.
    const std::optional<std::string> resolved = ResolvePathNoCase(path, RootNames());
    if (!resolved || !IsValidPath(*resolved)) {
        return false;
    }

    Freeze();
    wxTreeItemId current = GetRootItem();
    bool found = true;
    for (const std::string& name : SplitItemTexts(*resolved)) {
        const wxTreeItemId child = FindChildItem(current, name);
        if (!child.IsOk()) {
            found = false;
            break;
        }
        // Open the item with its folder read afresh.
        if (IsExpanded(child)) {
            RefreshItem(child);
        } else if (ItemHasChildren(child)) {
            Expand(child);
        } else {
            RefreshItem(child);
            if (ItemHasChildren(child)) {
                m_suppressRead = true;
                Expand(child);
                m_suppressRead = false;
            }
        }
        current = child;
    }
    if (found) {
        SelectItem(current);
        EnsureVisible(current);
    }
    Thaw();
    return found;
}

}  // namespace brevanto
