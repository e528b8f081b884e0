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
#include <wx/dataview.h>
#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/sizer.h>

#include "app/DisplayText.h"
#include "selection/DirTreePaths.h"

namespace brevanto {

namespace {

// A listing posts what it has found when this much time has passed or this many children are
// waiting.
constexpr std::chrono::milliseconds kChunkInterval{50};
constexpr std::size_t kChunkLimit = 2000;

// The children that arrive are put into the view in slices of at most this much time, one slice
// each time the event loop is idle, so that a huge folder never holds up timers, painting or
// input: however fast the worker posts, its posts only queue children here. Each row the view is
// told of costs it a few microseconds.
constexpr std::chrono::milliseconds kSliceTime{10};
constexpr std::size_t kSliceCheck = 256;  // children put in between two looks at the clock

// Removing more rows than this tells the view of the new row count at once (which costs it one
// pass over the rows left) instead of each row that goes.
constexpr std::size_t kRowsRemovedOneByOne = 2000;

// Each level of depth indents a name by this text (an em space), which screen readers pass over.
const wxString kIndent = wxString::FromUTF8("\u2003");

// The expand button a row shows, as its first column holds it.
constexpr long NoButton = 0;
constexpr long Closed = 1;
constexpr long Open = 2;

bool AddArtImage(wxImageList& images, std::vector<wxBitmapBundle>& bitmaps, const wxArtID& id,
                 const wxSize& size) {
    wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_OTHER, size);
    if (!bitmap.IsOk()) {
        return false;
    }
    if (bitmap.GetSize() != size) {
        bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    }
    bitmaps.emplace_back(bitmap);
    return images.Add(bitmap) != -1;
}

std::string ChildPath(const std::string& parent, const std::string& name) {
    return parent.empty() || parent.back() == '/' ? parent + name : parent + '/' + name;
}

wxTreeItemId ItemOf(const FolderNode* node) {
    return wxTreeItemId(const_cast<FolderNode*>(node));
}

}  // namespace

// One listing of a folder on a worker. Dropped (cancelled) on the window's thread when its folder
// goes or is read again, so a listing that is not cancelled still has its folder.
struct FolderTree::Listing : FolderWork {
    FolderNode* node = nullptr;
    bool childrenWanted = true;  // false: only whether the folder has a subfolder
    std::function<void()> done;
};

struct FolderTree::PathRequest {
    std::atomic<bool> cancelled{false};
    std::vector<std::string> components;  // item names from the top down; empty: not a folder
    std::function<void(bool)> done;
};

// The rows as GTK's view asks for them: a cell is made when it is drawn or read.
class FolderTree::Model : public wxDataViewVirtualListModel {
public:
    explicit Model(const FolderTree& tree) : wxDataViewVirtualListModel(0), m_tree(&tree) {}

    // The tree is going: nothing more is asked of it.
    void Detach() { m_tree = nullptr; }

    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        if (m_tree != nullptr) {
            value = m_tree->CellValue(row, column);
        }
    }

    bool SetValueByRow(const wxVariant& /*value*/, unsigned /*row*/, unsigned /*column*/) override {
        return false;
    }

private:
    const FolderTree* m_tree;
};

// The expand button of a row: a click on it opens or closes the folder.
class FolderTree::ExpanderRenderer : public wxDataViewCustomRenderer {
public:
    explicit ExpanderRenderer(FolderTree& tree)
        : wxDataViewCustomRenderer("long", wxDATAVIEW_CELL_ACTIVATABLE), m_tree(&tree) {}

    bool SetValue(const wxVariant& value) override {
        m_state = value.GetLong();
        return true;
    }
    bool GetValue(wxVariant& value) const override {
        value = m_state;
        return true;
    }
    wxSize GetSize() const override { return m_tree->FromDIP(wxSize(16, 16)); }

    bool Render(wxRect cell, wxDC* dc, int /*state*/) override {
        if (m_state != NoButton) {
            wxRendererNative::Get().DrawTreeItemButton(
                m_tree->m_view, *dc, cell, m_state == Open ? int{wxCONTROL_EXPANDED} : 0);
        }
        return true;
    }

    bool ActivateCell(const wxRect& /*cell*/, wxDataViewModel* /*model*/,
                      const wxDataViewItem& item, unsigned /*column*/,
                      const wxMouseEvent* /*mouse*/) override {
        // After the view's own handling of the click: opening or closing changes rows. Only
        // when the folder is still on that row (rows may have gone in above it meanwhile).
        const unsigned row = m_tree->m_model->GetRow(item);
        const FolderNode* clicked = m_tree->m_rows.At(row);
        m_tree->CallAfter([tree = m_tree, row, clicked] {
            if (FolderNode* node = tree->m_rows.At(row); node != nullptr && node == clicked) {
                tree->Toggle(ItemOf(node));
            }
        });
        return true;
    }

private:
    FolderTree* m_tree;
    long m_state = NoButton;
};

FolderTree::FolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL) {
    m_view = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxDV_NO_HEADER | wxDV_SINGLE | (style & wxBORDER_MASK));
    m_model = new Model(*this);
    m_view->AssociateModel(m_model);
    m_model->DecRef();  // the view holds it now
    // Fixed widths keep GTK's view in its fixed-height mode, where a row costs it next to
    // nothing until it is drawn.
    m_view->AppendColumn(new wxDataViewColumn(wxString(), new ExpanderRenderer(*this), 0,
                                              FromDIP(20), wxALIGN_CENTER, 0));
    m_view->AppendIconTextColumn(wxString(), 1, wxDATAVIEW_CELL_INERT, FromDIP(200), wxALIGN_LEFT,
                                 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_view, 1, wxEXPAND);
    SetSizer(sizer);

    m_view->Bind(wxEVT_KEY_DOWN, &FolderTree::OnKeyDown, this);
    m_view->Bind(wxEVT_CHAR, &FolderTree::OnChar, this);
    m_view->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &FolderTree::OnViewSelectionChanged, this);
    // A double-click or Enter opens or closes the folder.
    m_view->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
        if (FolderNode* node = m_rows.At(m_model->GetRow(event.GetItem()))) {
            Toggle(ItemOf(node));
        }
    });
    m_view->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitNames(m_widestUnits);
    });
    Bind(wxEVT_IDLE, &FolderTree::OnIdle, this);
}

FolderTree::~FolderTree() {
    m_model->Detach();
    if (m_pathRequest) {
        m_pathRequest->cancelled = true;
    }
}

// --- Rows ------------------------------------------------------------------------------------

FolderNode* FolderTree::Node(const wxTreeItemId& item) {
    return static_cast<FolderNode*>(item.GetID());
}

long FolderTree::ItemRow(const FolderNode* node) const {
    const std::optional<std::size_t> row = node != nullptr ? m_rows.RowOf(*node) : std::nullopt;
    return row ? static_cast<long>(*row) : -1;
}

wxVariant FolderTree::CellValue(std::size_t row, unsigned column) const {
    const FolderNode* node = m_rows.At(row);
    if (node == nullptr) {
        return column == 0 ? wxVariant(NoButton) : wxVariant(wxString());
    }
    if (column == 0) {
        return wxVariant(node->expanded ? Open : node->hasChildren ? Closed : NoButton);
    }
    wxString text;
    for (int level = 0; level < node->depth; ++level) {
        text += kIndent;
    }
    text += DisplayText(node->name);
    const bool selected = m_view->IsSelected(m_model->GetItem(static_cast<unsigned>(row)));
    const int image =
        GetItemImage(ItemOf(node), selected ? wxTreeItemIcon_Selected : wxTreeItemIcon_Normal);
    wxVariant value;
    value << wxDataViewIconText(
        text, m_bitmaps.empty() ? wxBitmapBundle() : m_bitmaps[static_cast<unsigned>(image)]);
    return value;
}

void FolderTree::RowsInserted(const RowBlock& block) {
    for (std::size_t i = 0; i < block.count; ++i) {
        m_model->RowInserted(static_cast<unsigned>(block.first + i));
    }
}

void FolderTree::RowsRemoved(const RowBlock& block) {
    if (block.count == 0) {
        return;
    }
    m_quiet = true;
    if (block.count <= kRowsRemovedOneByOne) {
        for (std::size_t i = block.count; i > 0; --i) {
            m_model->RowDeleted(static_cast<unsigned>(block.first + i - 1));
        }
    } else {
        // The view starts afresh with the rows left: the selection and the focus go back.
        m_model->Reset(static_cast<unsigned>(m_rows.Count()));
        const long row = ItemRow(m_selected);
        if (row >= 0) {
            const wxDataViewItem item = m_model->GetItem(static_cast<unsigned>(row));
            m_view->Select(item);
            m_view->SetCurrentItem(item);
        }
        if (FolderNode* above = m_rows.At(block.first == 0 ? 0 : block.first - 1)) {
            m_view->EnsureVisible(m_model->GetItem(static_cast<unsigned>(ItemRow(above))));
        }
    }
    m_quiet = false;
}

void FolderTree::RowChanged(const FolderNode& node) {
    const long row = ItemRow(&node);
    if (row >= 0) {
        m_model->RowChanged(static_cast<unsigned>(row));
    }
}

void FolderTree::RemoveChildren(FolderNode& node) {
    // A selected folder that goes hands the selection to the one whose children go.
    bool selectionGoes = false;
    for (const FolderNode* up = m_selected; up != nullptr; up = up->parent) {
        if (up->parent == &node) {
            selectionGoes = true;
            break;
        }
    }
    if (selectionGoes) {
        m_selected = nullptr;
    }
    RowsRemoved(m_rows.RemoveChildren(node));
    if (selectionGoes && node.depth >= 0) {
        SelectItem(ItemOf(&node));
    }
}

void FolderTree::FitNames(std::size_t units) {
    m_widestUnits = std::max(m_widestUnits, units);
    wxDataViewColumn* names = m_view->GetColumn(1);
    if (names == nullptr) {
        return;
    }
    const int em = std::max(m_view->GetTextExtent(kIndent).x, m_view->GetCharWidth());
    const int wanted = std::max(m_view->GetClientSize().x - m_view->GetColumn(0)->GetWidth(),
                                static_cast<int>(m_widestUnits) * em + FromDIP(32));
    if (names->GetWidth() != wanted) {
        names->SetWidth(wanted);
    }
}

// --- Items -----------------------------------------------------------------------------------

wxTreeItemId FolderTree::GetRootItem() const {
    return ItemOf(&m_rows.Top());
}

wxTreeItemId FolderTree::GetItemParent(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr && node->parent != nullptr ? ItemOf(node->parent) : wxTreeItemId();
}

wxTreeItemId FolderTree::GetFirstChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const {
    cookie = nullptr;
    return GetNextChild(item, cookie);
}

wxTreeItemId FolderTree::GetNextChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const {
    const FolderNode* node = Node(item);
    const auto index = reinterpret_cast<std::size_t>(cookie);
    if (node == nullptr || index >= node->children.size()) {
        return {};
    }
    cookie = reinterpret_cast<wxTreeItemIdValue>(index + 1);
    return ItemOf(node->children[index].get());
}

unsigned FolderTree::GetCount() const {
    return static_cast<unsigned>(m_rows.Count());
}

wxString FolderTree::GetItemText(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr ? DisplayText(node->name) : wxString();
}

int FolderTree::GetItemImage(const wxTreeItemId& item, wxTreeItemIcon which) const {
    const FolderNode* node = Node(item);
    if (node == nullptr) {
        return -1;
    }
    if (node->isRoot) {
        return RootImage;
    }
    return which == wxTreeItemIcon_Selected ? OpenFolderImage : FolderImage;
}

bool FolderTree::ItemHasChildren(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr && (node->hasChildren || !node->children.empty());
}

void FolderTree::SetItemHasChildren(const wxTreeItemId& item, bool has) {
    FolderNode* node = Node(item);
    if (node != nullptr && node->hasChildren != has) {
        node->hasChildren = has;
        RowChanged(*node);
    }
}

bool FolderTree::IsExpanded(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr && node->depth >= 0 && node->expanded;
}

void FolderTree::Expand(const wxTreeItemId& item) {
    FolderNode* node = Node(item);
    if (node == nullptr || node->depth < 0 || node->expanded || !node->hasChildren) {
        return;
    }
    node->expanded = true;
    RowChanged(*node);
    StartListing(*node, true, {});
}

void FolderTree::Collapse(const wxTreeItemId& item) {
    FolderNode* node = Node(item);
    if (node == nullptr || node->depth < 0 || !node->expanded) {
        return;
    }
    // The children go; whether the folder still has any is asked on a worker, with the expand
    // button kept until the answer is in.
    RemoveChildren(*node);
    node->expanded = false;
    node->hasChildren = true;
    RowChanged(*node);
    StartListing(*node, false, {});
}

void FolderTree::Toggle(const wxTreeItemId& item) {
    if (IsExpanded(item)) {
        Collapse(item);
    } else {
        Expand(item);
    }
}

wxTreeItemId FolderTree::GetSelection() const {
    const wxDataViewItem selected = m_view->GetSelection();
    const FolderNode* node = selected.IsOk() ? m_rows.At(m_model->GetRow(selected)) : nullptr;
    return node != nullptr ? ItemOf(node) : wxTreeItemId();
}

void FolderTree::SelectRow(std::size_t row) {
    const wxDataViewItem item = m_model->GetItem(static_cast<unsigned>(row));
    m_quiet = true;
    m_view->SetCurrentItem(item);
    m_view->Select(item);
    m_quiet = false;
}

void FolderTree::SelectItem(const wxTreeItemId& item) {
    FolderNode* node = Node(item);
    const long row = ItemRow(node);
    if (row < 0) {
        return;
    }
    SelectRow(static_cast<std::size_t>(row));
    SendSelectionChanged(node);
}

wxDataViewItem FolderTree::ViewItem(const wxTreeItemId& item) const {
    const long row = ItemRow(Node(item));
    return row >= 0 ? m_model->GetItem(static_cast<unsigned>(row)) : wxDataViewItem();
}

void FolderTree::EnsureVisible(const wxTreeItemId& item) {
    const wxDataViewItem shown = ViewItem(item);
    if (shown.IsOk()) {
        m_view->EnsureVisible(shown);
    }
}

void FolderTree::OnViewSelectionChanged(wxDataViewEvent& /*event*/) {
    if (m_quiet) {
        return;
    }
    FolderNode* node = Node(GetSelection());
    if (node != nullptr && node != m_selected) {
        SendSelectionChanged(node);
    }
}

void FolderTree::SendSelectionChanged(FolderNode* node) {
    m_selected = node;
    wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, GetId());
    event.SetEventObject(this);
    event.SetItem(ItemOf(node));
    ProcessWindowEvent(event);
}

void FolderTree::OnKeyDown(wxKeyEvent& event) {
    FolderNode* node = Node(GetSelection());
    if (node == nullptr || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    switch (event.GetKeyCode()) {
        case WXK_RIGHT:
            // Opens a closed folder; in an open one, goes to its first child.
            if (!node->expanded) {
                Expand(ItemOf(node));
            } else if (!node->children.empty()) {
                SelectItem(ItemOf(node->children.front().get()));
                EnsureVisible(ItemOf(node->children.front().get()));
            }
            return;
        case WXK_LEFT:
            // Closes an open folder; in a closed one, goes to the folder above.
            if (node->expanded) {
                Collapse(ItemOf(node));
            } else if (node->parent != nullptr && node->parent->depth >= 0) {
                SelectItem(ItemOf(node->parent));
                EnsureVisible(ItemOf(node->parent));
            }
            return;
        case WXK_ADD:
        case WXK_NUMPAD_ADD:
            Expand(ItemOf(node));
            return;
        case WXK_SUBTRACT:
        case WXK_NUMPAD_SUBTRACT:
            Collapse(ItemOf(node));
            return;
        default:
            event.Skip();
    }
}

void FolderTree::OnChar(wxKeyEvent& event) {
    // "+" and "-" typed with whatever keys the keyboard has for them.
    FolderNode* node = Node(GetSelection());
    const wxChar typed = event.GetUnicodeKey();
    if (node != nullptr && (typed == '+' || typed == '-')) {
        if (typed == '+') {
            Expand(ItemOf(node));
        } else {
            Collapse(ItemOf(node));
        }
        return;
    }
    event.Skip();
}

// --- The tree --------------------------------------------------------------------------------

bool FolderTree::FillTree() {
    Clear();
    if (!MakeImages()) {
        return false;
    }
    std::vector<ListedFolder> roots;
    for (std::string& root : ListRootPaths()) {
        roots.emplace_back(std::move(root), true);
    }
    if (roots.empty()) {
        return false;
    }
    const RowBlock block =
        m_rows.AppendChildren(m_rows.Top(), roots.data(), roots.data() + roots.size());
    RowsInserted(block);
    return true;
}

void FolderTree::Clear() {
    if (m_pathRequest) {
        m_pathRequest->cancelled = true;
        m_pathRequest.reset();
    }
    // Each folder's listing is dropped with the folder.
    m_selected = nullptr;
    m_quiet = true;
    m_rows.Clear();
    m_model->Reset(0);
    m_quiet = false;
    m_incoming.clear();
    m_widestUnits = 0;
}

bool FolderTree::MakeImages() {
    if (m_images) {
        return true;
    }
    const wxSize size = FromDIP(wxSize(16, 16));
    auto images = std::make_unique<wxImageList>(size.x, size.y, true, 3);
    std::vector<wxBitmapBundle> bitmaps;
    if (!AddArtImage(*images, bitmaps, wxART_FOLDER, size) ||
        !AddArtImage(*images, bitmaps, wxART_FOLDER_OPEN, size) ||
        !AddArtImage(*images, bitmaps, wxART_HARDDISK, size)) {
        return false;
    }
    m_images = std::move(images);
    m_bitmaps = std::move(bitmaps);
    return true;
}

std::string FolderTree::GetItemName(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr ? node->name : std::string();
}

bool FolderTree::IsListing(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    const auto* listing = node != nullptr ? static_cast<const Listing*>(node->work.get()) : nullptr;
    return listing != nullptr && listing->childrenWanted;
}

std::string FolderTree::GetItemPath(const wxTreeItemId& item) const {
    const FolderNode* node = Node(item);
    return node != nullptr ? FolderRows::PathOf(*node) : std::string();
}

wxTreeItemId FolderTree::FindChildItem(const wxTreeItemId& parent, const std::string& name) const {
    const FolderNode* node = Node(parent);
    if (node == nullptr) {
        return {};
    }
    // Without copying the names: a folder may have 100,000 children.
    const std::optional<std::size_t> match = FindNameNoCase(
        node->children, name,
        [](const std::unique_ptr<FolderNode>& child) { return std::string_view(child->name); });
    return match ? ItemOf(node->children[*match].get()) : wxTreeItemId();
}

// --- Listings --------------------------------------------------------------------------------

void FolderTree::RefreshItem(const wxTreeItemId& item, std::function<void()> done) {
    if (FolderNode* node = Node(item); node != nullptr && node->depth >= 0) {
        StartListing(*node, true, std::move(done));
    }
}

void FolderTree::StartListing(FolderNode& node, bool childrenWanted, std::function<void()> done) {
    auto listing = std::make_shared<Listing>();
    listing->node = &node;
    listing->childrenWanted = childrenWanted;
    listing->done = std::move(done);
    node.SetWork(listing);
    if (childrenWanted) {
        RemoveChildren(node);
    }

    StartWorker([link = m_link.Get(), listing, tree = this, path = FolderRows::PathOf(node)] {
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
    FolderNode& node = *listing->node;
    if (!listing->childrenWanted) {
        if (!node.expanded) {
            SetItemHasChildren(ItemOf(&node), chunk.front().second);
        }
        node.DropWork();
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
    std::size_t widestUnits = 0;  // of the names put in, with their indents
    while (!m_incoming.empty() && std::chrono::steady_clock::now() < deadline) {
        Incoming& next = m_incoming.front();
        if (next.listing->cancelled) {
            m_incoming.pop_front();
            continue;
        }
        const std::size_t end = std::min(next.entries.size(), next.added + kSliceCheck);
        const ListedFolder* entries = next.entries.data();
        RowsInserted(
            m_rows.AppendChildren(*next.listing->node, entries + next.added, entries + end));
        const auto indent = static_cast<std::size_t>(next.listing->node->depth + 1);
        for (std::size_t i = next.added; i < end; ++i) {
            widestUnits = std::max(widestUnits, next.entries[i].first.size() + indent);
        }
        next.added = end;
        if (next.added == next.entries.size()) {
            if (next.last) {
                finished.push_back(next.listing);
            }
            m_incoming.pop_front();
        }
    }
    // Measuring text costs the view a layout: once a slice.
    if (widestUnits > m_widestUnits) {
        FitNames(widestUnits);
    }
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
    FolderNode& node = *listing.node;
    SetItemHasChildren(ItemOf(&node), !node.children.empty());
    std::function<void()> done = std::move(listing.done);
    node.DropWork();  // ends `listing` too: nothing of it is used below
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
    for (const auto& root : m_rows.Top().children) {
        roots.push_back(root->name);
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
                tree->OpenPath(request, 0, tree->m_rows.Top());
            }
        });
    });
}

void FolderTree::OpenPath(const std::shared_ptr<PathRequest>& request, std::size_t component,
                          FolderNode& parent) {
    if (request->components.empty()) {
        EndPath(false);
        return;
    }
    if (component == request->components.size()) {
        m_selectingPath = true;
        SelectItem(ItemOf(&parent));
        EnsureVisible(ItemOf(&parent));
        m_selectingPath = false;
        EndPath(true);
        return;
    }
    FolderNode* child = Node(FindChildItem(ItemOf(&parent), request->components[component]));
    if (child == nullptr) {
        EndPath(false);
        return;
    }
    // Open the folder read afresh; the walk goes on once its children are in.
    auto next = [this, request, component, child] {
        if (!request->cancelled) {
            OpenPath(request, component + 1, *child);
        }
    };
    if (!child->expanded) {
        child->hasChildren = true;
        Expand(ItemOf(child));  // starts its listing
    }
    auto* listing = static_cast<Listing*>(child->work.get());
    if (listing != nullptr && listing->childrenWanted && !listing->done) {
        listing->done = next;
    } else {
        RefreshItem(ItemOf(child), next);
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
