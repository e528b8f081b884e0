// SPDX-License-Identifier: MIT
#include "app/FolderTree.h"

#include <wx/dataview.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/DisplayText.h"
#include "selection/DirTreePaths.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using test::PumpEvents;

// Runs a FolderTree in a real frame against folders made on disk, and checks which rows it shows,
// opens and selects. A test makes its folders, calls FillTree, and then opens paths through
// Select. Listing finishes some time after the call that starts it, so Select waits for the
// callback and WaitForListing for the item before anything is compared. The handler bound in SetUp
// collects selections in m_selected, which lets tests check that a selection was announced as well
// as made.
class FolderTreeTest : public test::GuiTest {
protected:
    void SetUp() override {
        m_frame = Adopt(new wxFrame(nullptr, wxID_ANY, "tree"));
        m_tree = new FolderTree(m_frame, 1007);
        // The folders chosen: by the user, or by SelectPath at its end; not the tree's own
        // changes while it opens a path.
        m_frame->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
            if (!m_tree->IsOpeningPath() || m_tree->SelectingPath()) {
                m_selected.push_back(event.GetItem());
            }
        });
        m_frame->Show();
        PumpEvents();
    }

    void MakeDirs(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            fs::create_directories(m_dir.path() / name);
        }
    }

    std::string Base() const { return m_dir.path().string(); }

    // Waits until the tree has opened `path` (true) or found that it cannot (false).
    bool Select(const std::string& path) {
        // Empty means no answer yet, which a plain bool could not tell from the answer false.
        std::optional<bool> found;
        m_tree->SelectPath(path, [&found](bool result) { found = result; });
        EXPECT_TRUE(test::WaitFor([&] { return found.has_value(); }));
        // Without an answer this gives false, but the expectation above has failed by then, so a
        // caller that expects false does not pass by accident.
        return found.value_or(false);
    }

    // Waits until the children of `item` are listed.
    void WaitForListing(const wxTreeItemId& item) {
        EXPECT_TRUE(test::WaitFor([&] { return !m_tree->IsListing(item); }));
    }

    // The names of the children of `item` as the tree shows them.
    std::vector<std::string> Children(const wxTreeItemId& item) const {
        std::vector<std::string> names;
        // The cookie carries the position from GetFirstChild to GetNextChild, so both must use the
        // same one. An item that is not Ok ends the loop, at once if there are no children.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child.IsOk();
             child = m_tree->GetNextChild(item, cookie)) {
            names.push_back(m_tree->GetItemText(child).utf8_string());
        }
        return names;
    }

    // The item of an open folder, found without opening anything.
    wxTreeItemId ItemFor(const std::string& path) const {
        // The walk starts at the root item, whose child is "/", so the first text of the path has
        // to match that child. The result is not Ok when a folder on the way has no item.
        wxTreeItemId item = m_tree->GetRootItem();
        for (const std::string& name : SplitItemTexts(path)) {
            item = m_tree->FindChildItem(item, name);
            if (!item.IsOk()) {
                break;
            }
        }
        return item;
    }

    wxFrame* m_frame = nullptr;
    // A child window of m_frame, which destroys it along with itself.
    FolderTree* m_tree = nullptr;
    // Oldest first. Selections that the handler in SetUp filters out are not here.
    std::vector<wxTreeItemId> m_selected;
};

TEST_F(FolderTreeTest, FillTreeShowsTheRootWithAnExpandButton) {
    ASSERT_TRUE(m_tree->FillTree());
    ASSERT_NE(m_tree->GetImageList(), nullptr);
    EXPECT_EQ(m_tree->GetImageList()->GetImageCount(), 3);
    const std::vector<std::string> tops = Children(m_tree->GetRootItem());
    ASSERT_EQ(tops, std::vector<std::string>{"/"});
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = m_tree->GetFirstChild(m_tree->GetRootItem(), cookie);
    EXPECT_EQ(m_tree->GetItemPath(root), "/");
    EXPECT_TRUE(Children(root).empty());  // not read before it opens
    // The button does not depend on child items being there: the root offers to open while its
    // list is still empty.
    EXPECT_TRUE(m_tree->ItemHasChildren(root));
    EXPECT_EQ(m_tree->GetItemImage(root), FolderTree::RootImage);
    EXPECT_FALSE(m_tree->HasFlag(wxTR_EDIT_LABELS));
}

TEST_F(FolderTreeTest, SelectPathOpensFoldersSortedWithButtonsWhereNeeded) {
    MakeDirs({"top/beta", "top/Alpha/deep", "top/.hidden", "top/gamma/.git", "top/Zulu"});
    std::ofstream(m_dir.path() / "top/file.txt") << "x";
    ASSERT_TRUE(m_tree->FillTree());

    ASSERT_TRUE(Select(Base() + "/top"));
    const wxTreeItemId top = m_tree->GetSelection();
    ASSERT_TRUE(top.IsOk());
    EXPECT_EQ(m_tree->GetItemPath(top), Base() + "/top");
    // One entry, although several folders were opened on the way to top: the steps between are not
    // announced as selections.
    ASSERT_EQ(m_selected.size(), 1u);
    EXPECT_EQ(m_selected.back(), top);
    EXPECT_TRUE(m_tree->IsExpanded(top));
    // The order ignores case; by byte value "Zulu" would come before "beta". Hidden folders are
    // listed and file.txt is not.
    EXPECT_EQ(Children(top),
              (std::vector<std::string>{".hidden", "Alpha", "beta", "gamma", "Zulu"}));

    struct Case {
        const char* name;
        bool hasButton;
    };
    // gamma has a button although its only subfolder, .git, is hidden. beta and Zulu are empty and
    // get none.
    for (const Case& c : {Case{".hidden", false}, Case{"Alpha", true}, Case{"beta", false},
                          Case{"gamma", true}, Case{"Zulu", false}}) {
        SCOPED_TRACE(c.name);
        const wxTreeItemId child = m_tree->FindChildItem(top, c.name);
        ASSERT_TRUE(child.IsOk());
        EXPECT_EQ(m_tree->ItemHasChildren(child), c.hasButton);
        EXPECT_EQ(m_tree->GetItemPath(child), Base() + "/top/" + c.name);
        EXPECT_EQ(m_tree->GetItemImage(child), FolderTree::FolderImage);
        EXPECT_EQ(m_tree->GetItemImage(child, wxTreeItemIcon_Selected),
                  FolderTree::OpenFolderImage);
    }
}

TEST_F(FolderTreeTest, ClosingAndOpeningShowsTheDiskAsItIsNow) {
    MakeDirs({"top/one"});
    ASSERT_TRUE(m_tree->FillTree());
    ASSERT_TRUE(Select(Base() + "/top"));
    const wxTreeItemId top = m_tree->GetSelection();
    EXPECT_EQ(Children(top), std::vector<std::string>{"one"});

    m_tree->Collapse(top);
    EXPECT_TRUE(Children(top).empty());
    // The child items go when the folder closes, but the button has to stay or the folder could
    // not be opened again.
    EXPECT_TRUE(m_tree->ItemHasChildren(top));
    // The disk changes while top is closed, so the list expected below can come only from a new
    // read, not from names kept from the first opening.
    MakeDirs({"top/Two"});
    fs::remove(m_dir.path() / "top/one");
    m_tree->Expand(top);
    WaitForListing(top);
    EXPECT_EQ(Children(top), std::vector<std::string>{"Two"});

    MakeDirs({"top/three"});
    bool refreshed = false;
    // Refreshing reads an open folder again without closing it, and the callback tells when the
    // new rows are in.
    m_tree->RefreshItem(top, [&] { refreshed = true; });
    EXPECT_TRUE(test::WaitFor([&] { return refreshed; }));
    EXPECT_EQ(Children(top), (std::vector<std::string>{"three", "Two"}));

    // A folder that lost its last subdirectory loses its expand button once it has closed.
    fs::remove(m_dir.path() / "top/three");
    fs::remove(m_dir.path() / "top/Two");
    m_tree->Collapse(top);
    // The button goes only some time after Collapse returns, so this waits instead of checking at
    // once.
    EXPECT_TRUE(test::WaitFor([&] { return !m_tree->ItemHasChildren(top); }));
}

TEST_F(FolderTreeTest, SelectPathComparesNamesWithoutRegardToCase) {
    // "Docs" and "docs" side by side need a file system that tells case apart.
    MakeDirs({"Projects/Web", "Docs", "docs"});
    ASSERT_TRUE(m_tree->FillTree());
    struct Case {
        std::string typed;
        std::string selected;
    };
    const std::vector<Case> cases{
        {Base() + "/projects/web", Base() + "/Projects/Web"},
        {Base() + "/PROJECTS/Web/", Base() + "/Projects/Web"},
        {Base() + "/docs", Base() + "/docs"},  // the same case wins
        {Base() + "/Docs", Base() + "/Docs"},
        {Base() + "/DOCS", Base() + "/Docs"},  // else the first in the tree's order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_TRUE(Select(c.typed));
        EXPECT_EQ(m_tree->GetItemPath(m_tree->GetSelection()), c.selected);
    }
    // Five cases choose only three different folders: the first two both end at Projects/Web and
    // the last two both at Docs. The count therefore also shows that choosing the folder already
    // selected is announced again.
    EXPECT_EQ(m_selected.size(), cases.size());
}

TEST_F(FolderTreeTest, PathsThatAreNoFoldersOpenAndSelectNothing) {
    MakeDirs({"real/inner"});
    std::ofstream(m_dir.path() / "real/file.txt") << "x";
    ASSERT_TRUE(m_tree->FillTree());
    // In turn: a name that does not exist, a file, a relative path and an empty path.
    for (const std::string& path : {Base() + "/missing", Base() + "/real/file.txt",
                                    std::string("real/inner"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Select(path));
    }
    EXPECT_TRUE(m_selected.empty());
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = m_tree->GetFirstChild(m_tree->GetRootItem(), cookie);
    // The root is still closed, so these paths were turned down before any folder was opened for
    // them.
    EXPECT_FALSE(m_tree->IsExpanded(root));

    // A folder the tree has no item for on the way: what was found stays open, nothing is
    // selected.
    EXPECT_FALSE(Select(Base() + "/real/../real"));
    EXPECT_TRUE(m_selected.empty());
    // The path does lead to a folder on disk, but real has no child item called "..", so the walk
    // ends there with real already open.
    const wxTreeItemId real = ItemFor(Base() + "/real");
    ASSERT_TRUE(real.IsOk());
    EXPECT_TRUE(m_tree->IsExpanded(real));
}

TEST_F(FolderTreeTest, LinksToFoldersShowAsFolders) {
    MakeDirs({"top/target/inside"});
    // The link leads back to top, so top/target/loop/target is target once more. A tree that read
    // ahead through links would never finish.
    fs::create_directory_symlink(m_dir.path() / "top", m_dir.path() / "top/target/loop");
    ASSERT_TRUE(m_tree->FillTree());
    // Following the link round the loop a few times works: nothing is read before it opens.
    ASSERT_TRUE(Select(Base() + "/top/target/loop/target/loop/target"));
    // After two rounds the selected item is target again, so it lists the same two names.
    EXPECT_EQ(Children(m_tree->GetSelection()), (std::vector<std::string>{"inside", "loop"}));
}

TEST_F(FolderTreeTest, NamesThatAreNotUtf8ShowAsTheFileListShowsThem) {
    // A lone 0xE9 byte at the end of a name is not valid UTF-8.
    MakeDirs({"top/caf\xe9"});
    ASSERT_TRUE(m_tree->FillTree());
    ASSERT_TRUE(Select(Base() + "/top"));
    // The lookup takes the name's own bytes, not the text shown for it.
    const wxTreeItemId child = m_tree->FindChildItem(m_tree->GetSelection(), "caf\xe9");
    ASSERT_TRUE(child.IsOk());
    EXPECT_EQ(m_tree->GetItemText(child), DisplayText("caf\xe9"));
    EXPECT_EQ(m_tree->GetItemText(child).utf8_string(), "caf\uFFFD");
    // The path keeps the original byte; one built from the shown text, with U+FFFD in it, would
    // name a different folder.
    EXPECT_EQ(m_tree->GetItemPath(child), Base() + "/top/caf\xe9");
}

TEST_F(FolderTreeTest, ALaterSelectPathOrClearDropsTheOneUnderWay) {
    MakeDirs({"one", "two"});
    ASSERT_TRUE(m_tree->FillTree());
    bool firstDone = false;
    // Not waited for, so that the next SelectPath comes while this one is still under way.
    m_tree->SelectPath(Base() + "/one", [&](bool) { firstDone = true; });
    EXPECT_TRUE(Select(Base() + "/two"));
    EXPECT_EQ(m_tree->GetItemPath(m_tree->GetSelection()), Base() + "/two");

    m_tree->SelectPath(Base() + "/one", [&](bool) { firstDone = true; });
    m_tree->Clear();
    EXPECT_FALSE(m_tree->IsOpeningPath());
    // Events are handled before and after a short sleep, so that a late result has a chance to
    // arrive and wrongly run a callback.
    test::PumpEvents();
    wxMilliSleep(50);
    test::PumpEvents();
    // Covers both dropped requests, since they share the flag: a dropped one gets no callback at
    // all, not even with false.
    EXPECT_FALSE(firstDone);
    EXPECT_EQ(m_tree->GetCount(), 0u);
}

TEST_F(FolderTreeTest, KeysAndDoubleClicksOpenAndCloseFolders) {
    MakeDirs({"top/one/inner", "top/two"});
    ASSERT_TRUE(m_tree->FillTree());
    ASSERT_TRUE(Select(Base() + "/top"));
    const wxTreeItemId top = m_tree->GetSelection();
    wxWindow& view = m_tree->View();
    const auto selectedPath = [&] { return m_tree->GetItemPath(m_tree->GetSelection()); };

    // Left closes an open folder, Right opens it, then goes to its first child.
    EXPECT_TRUE(test::SendKey(view, WXK_LEFT));
    EXPECT_FALSE(m_tree->IsExpanded(top));
    EXPECT_TRUE(test::SendKey(view, WXK_RIGHT));
    EXPECT_TRUE(m_tree->IsExpanded(top));
    // Right can move to the first child only once the children are listed.
    WaitForListing(top);
    EXPECT_TRUE(test::SendKey(view, WXK_RIGHT));
    EXPECT_EQ(selectedPath(), Base() + "/top/one");
    ASSERT_FALSE(m_selected.empty());
    EXPECT_EQ(m_tree->GetItemPath(m_selected.back()), Base() + "/top/one");

    // "+" and "-" open and close the selected folder; Left on a closed one goes up.
    const wxTreeItemId one = m_tree->GetSelection();
    EXPECT_TRUE(test::SendKey(view, '+'));
    WaitForListing(one);
    EXPECT_EQ(Children(one), std::vector<std::string>{"inner"});
    EXPECT_TRUE(test::SendKey(view, '-'));
    EXPECT_FALSE(m_tree->IsExpanded(one));
    EXPECT_TRUE(test::SendKey(view, WXK_LEFT));
    EXPECT_EQ(selectedPath(), Base() + "/top");

    // A double-click (or Enter) on a row opens or closes its folder.
    const auto activate = [&](const wxTreeItemId& item) {
        // Sends the view the activation event itself in place of real mouse input, with the row
        // translated to the view's own item.
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, &m_tree->View(),
                              m_tree->ViewItem(item));
        m_tree->View().HandleWindowEvent(event);
    };
    activate(one);
    EXPECT_TRUE(m_tree->IsExpanded(one));
    WaitForListing(one);
    // Activating a row does not select it, so the selection is still top. The first Right goes to
    // one, the second to inner, because both folders are open.
    EXPECT_TRUE(test::SendKey(view, WXK_RIGHT));
    EXPECT_TRUE(test::SendKey(view, WXK_RIGHT));
    EXPECT_EQ(selectedPath(), Base() + "/top/one/inner");
    activate(top);
    EXPECT_FALSE(m_tree->IsExpanded(top));
    EXPECT_TRUE(Children(top).empty());
    // The selection was below the closed folder: the folder takes it.
    EXPECT_EQ(selectedPath(), Base() + "/top");
}

TEST_F(FolderTreeTest, EachRowShowsItsButtonImageAndNameIndentedByDepth) {
    MakeDirs({"top/one/inner", "top/two"});
    ASSERT_TRUE(m_tree->FillTree());
    ASSERT_TRUE(Select(Base() + "/top"));
    const wxTreeItemId top = m_tree->GetSelection();
    // "/" counts as a text but has depth 0, hence the minus one: "/x/top" splits into three texts,
    // and top is at depth 2.
    const std::size_t depth = SplitItemTexts(Base() + "/top").size() - 1;
    const auto cell = [&](const wxTreeItemId& item, unsigned column) {
        wxVariant value;
        // Asks the model as the view does when it draws: column 0 holds the button state, column 1
        // the image and name.
        m_tree->View().GetModel()->GetValue(value, m_tree->ViewItem(item), column);
        return value;
    };
    const auto text = [&](const wxTreeItemId& item) {
        wxDataViewIconText iconText;
        iconText << cell(item, 1);
        return iconText.GetText();
    };
    const wxString indent = wxString::FromUTF8("\u2003");
    struct Case {
        wxTreeItemId item;
        std::size_t depth;
        wxString name;
        long button;  // 0: none, 1: closed, 2: open
    };
    // top is open, one is closed with inner below it, and two is empty, so each button state
    // occurs once.
    for (const Case& c :
         {Case{top, depth, "top", 2}, Case{m_tree->FindChildItem(top, "one"), depth + 1, "one", 1},
          Case{m_tree->FindChildItem(top, "two"), depth + 1, "two", 0}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_tree->ViewItem(c.item).IsOk());
        // One em space for each level, so a folder at depth 2 shows two of them before its name.
        EXPECT_EQ(text(c.item), wxString(indent[0], c.depth) + c.name);
        EXPECT_EQ(cell(c.item, 0).GetLong(), c.button);
    }
    // The view keeps a selection of its own, which has to follow the tree's.
    EXPECT_EQ(m_tree->View().GetSelection(), m_tree->ViewItem(top));
}

}  // namespace
}  // namespace brevanto
