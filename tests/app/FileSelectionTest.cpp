// SPDX-License-Identifier: MIT
// File selection in the main window, driven through its controls: Add files and Cancel, the
// commands on the two lists with their keys, double-clicks and menus, and the directory tree.
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "app/CollectTexts.h"
#include "app/CommandList.h"
#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/Ids.h"
#include "app/ListCommands.h"
#include "app/MainWindow.h"

namespace brevanto::test {
namespace {

namespace fs = std::filesystem;

// Drives a real main window by clicks, keys and menu commands and compares what the lists, the
// status bar, the stored settings and the folder tree hold afterwards. Each test calls Open first,
// because the helpers work on the window it sets. A search for files runs on a worker, and the
// tree and the view of a long list fill up over later turns of the event loop, so tests wait for
// these before reading their results. Menus are turned into lists of MenuItemState, which compare
// by value with the expected ones.
struct MenuItemState {
    int id;
    wxString label;
    bool enabled;
    bool operator==(const MenuItemState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failed comparison of two menus would print the raw bytes of the items.
void PrintTo(const MenuItemState& item, std::ostream* out) {
    *out << item.id << " \"" << item.label.utf8_string() << "\" "
         << (item.enabled ? "enabled" : "grayed");
}

// The main window with its context menus recorded instead of shown.
class WatchedMainWindow : public MainWindow {
public:
    // Takes the place of the popup, which would wait for a user. The items are copied out, so
    // nothing refers to the menu once the call returns, and the list is cleared first, so it
    // describes the latest menu alone.
    void ShowContextMenu(wxMenu& menu, const wxPoint& screenPoint) override {
        shownAt = screenPoint;
        shownItems.clear();
        for (const wxMenuItem* item : menu.GetMenuItems()) {
            if (!item->IsSeparator()) {
                // GetItemLabel keeps the mnemonic ampersand and the shortcut after the tab, so the
                // expected labels must spell out both, as in "&Help\tF1".
                shownItems.push_back({item->GetId(), item->GetItemLabel(), item->IsEnabled()});
            }
        }
    }

    // Stays as it was when no menu is asked for. A test that expects no menu must therefore clear
    // it beforehand.
    std::vector<MenuItemState> shownItems;
    wxPoint shownAt;
};

// Adds to the general window fixture the steps these tests repeat: finding the controls, running a
// search to its end, filling the lists and reading menus. The helpers dereference m_window, so
// none of them may be called before Open.
class FileSelectionTest : public MainWindowFixture {
protected:
    // Opens the window; `beforeOpen` may change the settings it starts with.
    WatchedMainWindow& Open(const std::function<void(WatchedMainWindow&)>& beforeOpen = {}) {
        // The qualified name is needed, since this class's own Open hides the one it calls.
        m_window = &MainWindowFixture::Open<WatchedMainWindow>([&](WatchedMainWindow& window) {
            // Set before the callback runs, so that tests start without the tree unless their
            // callback turns it on again, as the start-up test at the end does.
            Access::Model(window).showFolderTree = false;
            if (beforeOpen) {
                beforeOpen(window);
            }
        });
        return *m_window;
    }

    FileList& Files() { return FindControl<FileList>(*m_window, ids::FileList); }
    CommandList& Criteria() { return FindControl<CommandList>(*m_window, ids::CriteriaList); }
    FolderTree& Tree() { return FindControl<FolderTree>(*m_window, ids::DirTree); }
    // Waits until the tree has opened at the start folder, or found that it cannot.
    bool WaitForTree() {
        return WaitFor([&] { return !Tree().IsOpeningPath(); });
    }
    wxString Status(int part) { return m_window->GetStatusBar()->GetStatusText(part); }
    std::vector<fs::path> Paths() {
        // Held in a local so that both iterators below come from the same vector; two calls to
        // Strings could give two separate ones.
        const std::vector<std::string> paths = Files().Paths().Strings();
        return {paths.begin(), paths.end()};
    }

    bool Shown(int id) { return m_window->FindWindow(id)->IsShown(); }
    // The six controls a run disables, all enabled (true) or all disabled (false); else a
    // failure.
    void ExpectRunControls(bool enabled) {
        for (int id :
             {ids::AddFiles, ids::Go, ids::FileList, ids::AddCriterion, ids::Down, ids::Up}) {
            EXPECT_EQ(m_window->FindWindow(id)->IsEnabled(), enabled) << "control " << id;
        }
    }

    // Add files with these inputs, then waits until the run has ended.
    void AddFiles(const wxString& types, const fs::path& from, bool subdirs) {
        EnterText(*m_window, ids::FileTypes, types);
        EnterText(*m_window, ids::FromWhere, wxString::FromUTF8(from.string()));
        FindControl<wxCheckBox>(*m_window, ids::IncludeSubdirs).SetValue(subdirs);
        Click(*m_window, ids::AddFiles);
        // The click disables the button at once, so this wait cannot pass before the run has
        // begun. The button may come back while the worker is still finishing, hence the second
        // wait; the last pump delivers events still queued for the window.
        ASSERT_TRUE(WaitFor([&] { return m_window->FindWindow(ids::AddFiles)->IsEnabled(); }));
        ASSERT_TRUE(WaitFor([&] { return !Access::CollectWorkerRunning(*m_window); }));
        PumpEvents();
    }

    // Adds a command through the editor: for Replace `text` is what to find and `replacement`
    // its replacement, for the other kinds the text to add.
    void AddCommand(int kind, const wxString& text, const wxString& replacement = wxString()) {
        if (kind == 0) {
            AddCriterion(*m_window, kind, text, replacement);
        } else {
            // The Add kinds read their text from the second entry, so it goes where Replace has
            // its replacement and the first entry stays empty.
            AddCriterion(*m_window, kind, wxString(), text);
        }
    }

    // The row text of an "Add to start of line" command adding `text`.
    static wxString LineStart(const wxString& text) {
        return "Add to start of line \"" + text + "\"";
    }

    // Reads the cells of column 0, that is, what the user sees. The commands behind the rows are a
    // separate list, compared through Access::Commands.
    std::vector<wxString> CriteriaTexts() {
        std::vector<wxString> texts;
        for (long i = 0; i < Criteria().RowCount(); ++i) {
            texts.push_back(Criteria().CellText(i, 0));
        }
        return texts;
    }

    // Puts made-up paths into the list without a search, so none of them has to exist on disk.
    // Numbering starts at 0 on each call: a second call adds the same names again.
    void FillFileList(std::size_t count) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            paths.push_back("/data/file" + std::to_string(i) + ".txt");
        }
        Access::AppendFiles(*m_window, std::move(paths));
    }

    // The event is handled before this returns, so a test can look at the recorded menu right
    // away. As a command event it also travels up to the parent windows when the control itself
    // does not handle it.
    void SendContextMenu(wxWindow& target, const wxPoint& at) {
        wxContextMenuEvent event(wxEVT_CONTEXT_MENU, target.GetId(), at);
        event.SetEventObject(&target);
        target.HandleWindowEvent(event);
    }

    std::vector<MenuItemState> MenuBarStates(const wxString& title) {
        wxMenuBar* bar = m_window->GetMenuBar();
        // The title must be that of a menu in the bar. For an unknown one FindMenu answers -1,
        // which is not an index GetMenu can use.
        wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu(title)));
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, menu);
        open.SetEventObject(menu);
        // Opening a menu by hand sends this event, so whatever sets the enabled states at that
        // moment has run before they are read below.
        m_window->HandleWindowEvent(open);
        std::vector<MenuItemState> states;
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            if (!item->IsSeparator()) {
                states.push_back({item->GetId(), item->GetItemLabel(), item->IsEnabled()});
            }
        }
        return states;
    }

    WatchedMainWindow* m_window = nullptr;
};

// --- Add files -------------------------------------------------------------------------------

TEST_F(FileSelectionTest, AddFilesCollectsTheMatchesWithItsTextsAndAddsAgainOnASecondRun) {
    // Two files in the start folder match, b.HTML only if case is ignored, and c.txt matches
    // neither pattern. The folders sub and sub/deeper hold one match each, which makes 4 files and
    // 2 subdirectories.
    m_dir.Write("a.htm", "");
    m_dir.Write("b.HTML", "");
    m_dir.Write("c.txt", "");
    m_dir.Write("sub/d.htm", "");
    m_dir.Write("sub/deeper/e.html", "");
    Open();
    // Stands for the result of an earlier edit. The run must put it back to zero, which could not
    // be seen if the field had been left untouched here.
    m_window->GetStatusBar()->SetStatusText("3 changes made in 2 files", 1);

    AddFiles("*.htm; *.html", m_dir.path(), true);
    // The order counts as well: a folder's own files come before those of the folders below it.
    const std::vector<fs::path> once{m_dir.path() / "a.htm", m_dir.path() / "b.HTML",
                                     m_dir.path() / "sub/d.htm",
                                     m_dir.path() / "sub/deeper/e.html"};
    EXPECT_EQ(Paths(), once);
    EXPECT_EQ(Status(0), "4 files selected for editing (2 subdirectories)");
    EXPECT_EQ(Status(1), "0 changes made in 0 files");
    EXPECT_FALSE(Shown(ids::CancelRun));
    ExpectRunControls(true);
    // The folder and the patterns of the run have become the first entries of their drop-down
    // lists.
    EXPECT_EQ(FromWhere(*m_window).GetString(0), wxString::FromUTF8(m_dir.path().string()));
    EXPECT_EQ(FindControl<wxComboBox>(*m_window, ids::FileTypes).GetString(0), "*.htm; *.html");
    EXPECT_EQ(Access::Model(*m_window).fileTypes, "*.htm; *.html");
    EXPECT_TRUE(Access::Model(*m_window).includeSubfolders);

    // Files already listed are not filtered out, so 4 and 4 make 8. The number of subdirectories
    // is that of the latest run, still 2, and not a sum.
    AddFiles("*.htm; *.html", m_dir.path(), true);
    std::vector<fs::path> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Paths(), twice);
    EXPECT_EQ(Status(0), "8 files selected for editing (2 subdirectories)");
}

TEST_F(FileSelectionTest, AddFilesWithoutSubdirectoriesAndWithAMissingDirectory) {
    m_dir.Write("one.txt", "");
    m_dir.Write("sub/two.txt", "");
    Open();
    // With subdirectories off, sub/two.txt is not found, and sub does not count as a visited
    // subdirectory either.
    AddFiles("*.txt", m_dir.path(), false);
    EXPECT_EQ(Paths(), std::vector<fs::path>{m_dir.path() / "one.txt"});
    EXPECT_EQ(Status(0), "1 file selected for editing (0 subdirectories)");

    AddFiles("*.txt", m_dir.path() / "missing", true);
    EXPECT_EQ(Paths().size(), 1u);
    // A missing start folder adds nothing and says why, in place of the count.
    EXPECT_EQ(Status(0), "Cannot read the start folder: No such file or directory");
    // The same file is added once more, giving 2, and the count takes the place of the error text.
    // An earlier failure does not stick.
    AddFiles("*.txt", m_dir.path(), false);
    EXPECT_EQ(Status(0), "2 files selected for editing (0 subdirectories)");
}

TEST_F(FileSelectionTest, CancelStopsARunAndNothingOfItArrivesAfterwards) {
    // 30 folders with 100 files each, 3000 in all, give the worker something to do while the test
    // clicks Cancel.
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 100; ++f) {
            m_dir.Write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "");
        }
    }
    Open();
    // These three are there before the run, so the number to return to after Cancel is 3 and not
    // 0.
    FillFileList(3);
    EnterText(*m_window, ids::FileTypes, "*.txt");
    EnterText(*m_window, ids::FromWhere, wxString::FromUTF8(m_dir.path().string()));
    FindControl<wxCheckBox>(*m_window, ids::IncludeSubdirs).SetValue(true);
    // Clicked directly, because the AddFiles helper would wait for the end of the run and leave
    // nothing to cancel.
    Click(*m_window, ids::AddFiles);

    // While the run goes on: Cancel shown, the six disabled, a second start ignored.
    EXPECT_TRUE(Shown(ids::CancelRun));
    ExpectRunControls(false);
    SendKey(FileTypes(*m_window), WXK_RETURN);  // Enter in a file-selection control
    Click(*m_window, ids::CancelRun);

    // Back to the plain count, without the part on subdirectories that a finished search adds.
    EXPECT_EQ(Status(0), "3 files selected for editing");
    EXPECT_FALSE(Shown(ids::CancelRun));
    ExpectRunControls(true);
    // The stopped worker ends on its own; nothing it found or said reaches the window.
    ASSERT_TRUE(WaitFor([&] { return !Access::CollectWorkerRunning(*m_window); }));
    // Anything the worker posted before it ended is delivered here. The count and the text are
    // checked again after it, since a late message could change them only now.
    PumpEvents();
    EXPECT_EQ(Files().Count(), 3u);
    EXPECT_EQ(Status(0), "3 files selected for editing");

    // The next run is not stopped by the last one's Cancel.
    AddFiles("f0.txt", m_dir.path() / "d0", false);
    // One match appended after the three old entries. Had the stop request outlived its run, this
    // file would be missing.
    EXPECT_EQ(Paths().back(), m_dir.path() / "d0/f0.txt");
}

// --- The file list ---------------------------------------------------------------------------

TEST_F(FileSelectionTest, DeletingSelectedFilesByKeyOrMenuLeavesTheSameListAndText) {
    Open();
    // Both ways must give the same result. Each pass empties the list first, so it starts from the
    // same 5 files; removing rows 1 and 3 leaves file0, file2 and file4.
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Delete key" : "menu command");
        SendMenuCommand(*m_window, ids::DeleteAllFiles);
        FillFileList(5);
        Files().SelectRow(1);
        Files().SelectRow(3);
        if (byKey) {
            SendKey(Files(), WXK_DELETE);
        } else {
            SendMenuCommand(*m_window, ids::DeleteSelectedFiles);
        }
        EXPECT_EQ(Paths(),
                  (std::vector<fs::path>{"/data/file0.txt", "/data/file2.txt", "/data/file4.txt"}));
        EXPECT_EQ(Status(0), "3 files selected for editing");
        EXPECT_TRUE(Files().SelectedRows().empty());
    }

    // Other keys do nothing.
    Files().SelectRow(0);
    SendKey(Files(), 'D');
    EXPECT_EQ(Paths().size(), 3u);

    SendMenuCommand(*m_window, ids::DeleteAllFiles);
    EXPECT_TRUE(Paths().empty());
    EXPECT_EQ(Status(0), "0 files selected for editing");

    FillFileList(1);
    // With nothing selected the command must leave the list alone, so the one file is still
    // counted. The text also changes to the singular "file" for exactly 1, while 0 takes the
    // plural.
    SendMenuCommand(*m_window, ids::DeleteSelectedFiles);  // nothing selected
    EXPECT_EQ(Status(0), "1 file selected for editing");
    SendMenuCommand(*m_window, ids::SelectAllFiles);
    SendMenuCommand(*m_window, ids::DeleteSelectedFiles);
    EXPECT_TRUE(Paths().empty());
    EXPECT_EQ(Status(0), "0 files selected for editing");
}

TEST_F(FileSelectionTest, DeletingFromALargeListKeepsTheRestInOrder) {
    Open();
    constexpr std::size_t kCount = 200000;
    // The path that FillFileList gave to row i, so the expected lists can be worked out without
    // asking the control.
    const auto file = [](std::size_t i) {
        return fs::path("/data/file" + std::to_string(i) + ".txt");
    };

    // A scattered selection made item by item, and the same rows left unselected after Select
    // All: the control keeps these two kinds of selection differently.
    for (const bool fromSelectAll : {false, true}) {
        SCOPED_TRACE(fromSelectAll ? "select all, then unselect" : "select one by one");
        SendMenuCommand(*m_window, ids::DeleteAllFiles);
        FillFileList(kCount);
        if (fromSelectAll) {
            SendMenuCommand(*m_window, ids::SelectAllFiles);
        }
        for (std::size_t i = 0; i < kCount; ++i) {
            // Rows 3, 13, 23 and so on are one in ten. The first pass selects just these 20000, so
            // 180000 files remain. The second starts from everything selected and unselects the
            // same rows, so 180000 are deleted and 20000 remain.
            if ((i % 10 == 3) != fromSelectAll) {
                Files().SelectRow(static_cast<long>(i));
            } else if (fromSelectAll) {
                Files().SelectRow(static_cast<long>(i), false);
            }
        }
        std::vector<fs::path> expected;
        for (std::size_t i = 0; i < kCount; ++i) {
            if ((i % 10 == 3) == fromSelectAll) {
                expected.push_back(file(i));
            }
        }
        // Checked before the deletion: with a wrong selection the comparisons after it would say
        // nothing about deleting.
        ASSERT_EQ(static_cast<std::size_t>(Files().SelectedRowCount()), kCount - expected.size());

        SendMenuCommand(*m_window, ids::DeleteSelectedFiles);
        EXPECT_EQ(Paths(), expected);
        EXPECT_EQ(static_cast<std::size_t>(Files().RowCount()), expected.size());
        EXPECT_EQ(Files().SelectedRowCount(), 0);
        EXPECT_EQ(Files().FirstSelectedRow(), -1);
        EXPECT_EQ(Status(0), wxString::Format("%zu files selected for editing", expected.size()));
    }

    // A contiguous range, with the focus on a row that stays.
    SendMenuCommand(*m_window, ids::DeleteAllFiles);
    FillFileList(kCount);
    // Rows 1000 to 20999, which is 20000 rows. The focus is then put on row 500, above the block,
    // so the deletion does not renumber it.
    for (long i = 1000; i < 21000; ++i) {
        Files().SelectRow(i);
    }
    Files().SetCurrentRow(500);
    // Finding the first selected row leaves the selection and the focus as they were.
    EXPECT_EQ(Files().FirstSelectedRow(), 1000);
    EXPECT_EQ(Files().SelectedRowCount(), 20000);
    // The rows on both sides of each end of the block, to catch a range that is off by one.
    for (const long row : {999L, 1000L, 20999L, 21000L}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Files().IsRowSelected(row), row >= 1000 && row < 21000);
    }
    EXPECT_EQ(Files().CurrentRow(), 500);
    SendKey(Files(), WXK_DELETE);
    ASSERT_EQ(Files().Count(), kCount - 20000);
    // The rows before the gap keep their numbers, and the row that was 21000 moves up by 20000 to
    // 1000.
    EXPECT_EQ(fs::path(Files().Path(999)), file(999));
    EXPECT_EQ(fs::path(Files().Path(1000)), file(21000));
    EXPECT_EQ(Files().SelectedRowCount(), 0);
    EXPECT_EQ(Files().CurrentRow(), 500);

    SendMenuCommand(*m_window, ids::SelectAllFiles);
    EXPECT_EQ(static_cast<std::size_t>(Files().SelectedRowCount()), kCount - 20000);
    // Of the 180000 rows left, all selected, the first 1000 are unselected again. That leaves
    // 179000, the same as 200000 - 21000, and row 1000 becomes the first selected one.
    for (long i = 0; i < 1000; ++i) {
        Files().SelectRow(i, false);
    }
    EXPECT_EQ(Files().FirstSelectedRow(), 1000);
    EXPECT_EQ(static_cast<std::size_t>(Files().SelectedRowCount()), kCount - 21000);
    EXPECT_FALSE(Files().IsRowSelected(999));
    SendMenuCommand(*m_window, ids::SelectAllFiles);
    SendKey(Files(), WXK_DELETE);
    EXPECT_EQ(Files().Count(), 0u);
    EXPECT_EQ(Status(0), "0 files selected for editing");

    // Nothing stays selected for the files added next.
    FillFileList(10);
    EXPECT_EQ(Files().SelectedRowCount(), 0);
}

TEST_F(FileSelectionTest, ALargeAddIsListedAtOnceAndShownInOrderWhileCommandsActOnItAll) {
    Open();
    // The prefix becomes the folder of the paths, so rows from different batches can be told apart
    // after a deletion.
    const auto batch = [](const std::string& prefix, std::size_t count) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            paths.push_back("/data/" + prefix + "/file" + std::to_string(i) + ".txt");
        }
        return paths;
    };
    constexpr std::size_t kLarge = 200000;
    Access::AppendFiles(*m_window, batch("small", 3));
    Files().SelectRow(1);

    // The list counts every file at once and keeps its selection; the view learns of the rows
    // over the next turns of the event loop.
    Access::AppendFiles(*m_window, batch("large", kLarge));
    ASSERT_EQ(Files().Count(), kLarge + 3);
    EXPECT_EQ(Files().RowCount(), static_cast<long>(kLarge + 3));
    // The steps that follow are about a view that lags behind the list. Were it already complete
    // they would prove nothing, so the test stops here instead of going on.
    ASSERT_LT(Files().ViewRowCount(), Files().RowCount());
    EXPECT_EQ(Files().SelectedRows(), std::vector<long>{1});

    // Delete acts on the whole list, the rows not shown yet included.
    SendKey(Files(), WXK_DELETE);
    // Only row 1 of the 200003 was selected, so 200002 remain: two small files, then the large
    // batch. Row 1 is now small/file2.txt, and the last index, 200001, holds large/file199999.txt.
    // The deletion also brings the view level with the list, with no turn of the event loop
    // between.
    ASSERT_EQ(Files().Count(), kLarge + 2);
    EXPECT_EQ(Files().ViewRowCount(), Files().RowCount());
    EXPECT_EQ(Files().Path(1), "/data/small/file2.txt");
    EXPECT_EQ(Files().Path(kLarge + 1), "/data/large/file" + std::to_string(kLarge - 1) + ".txt");
    EXPECT_EQ(Status(0), wxString::FromUTF8(FileCountText(kLarge + 2)));

    // Select All selects every row, those not shown yet included.
    Access::AppendFiles(*m_window, batch("more", kLarge));
    ASSERT_LT(Files().ViewRowCount(), Files().RowCount());
    SendMenuCommand(*m_window, ids::SelectAllFiles);
    // 400002 rows by now, the 200002 left over and the 200000 just added. Counting only what the
    // view knows would give fewer.
    EXPECT_EQ(Files().SelectedRowCount(), Files().RowCount());

    // Left to the event loop, the view ends with every row, in list order.
    SendMenuCommand(*m_window, ids::DeleteAllFiles);
    Access::AppendFiles(*m_window, batch("fed", kLarge));
    // Nothing but the event loop runs here, so the view has to catch up without a command to push
    // it.
    ASSERT_TRUE(WaitFor([&] { return Files().ViewRowCount() == Files().RowCount(); }));
    for (const std::size_t row : {std::size_t{0}, kLarge / 2, kLarge - 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Files().CellText(static_cast<long>(row), FileList::NameColumn),
                  "file" + std::to_string(row) + ".txt");
    }
    EXPECT_EQ(Files().SelectedRowCount(), 0);
}

TEST_F(FileSelectionTest, OpeningGivesTheFirstSelectedFileToTheDesktop) {
    // Takes the place of the desktop's opener and lets the test read back what it was handed. It
    // is set up before the window opens and lasts until the test ends.
    const FakeOpener opener(m_dir);

    Open();
    SendMenuCommand(*m_window, ids::OpenFile);  // nothing selected: nothing happens
    FillFileList(4);
    Files().SelectRow(2);
    Files().SelectRow(3);
    // Rows 2 and 3 are selected and the double-click lands on 3, yet file2.txt is expected: the
    // first selected row decides, not the clicked one.
    ActivateItem(Files(), 3);  // a double-click on the later one
    const std::vector<std::string> args = opener.RecordedArguments();
    // front() on an empty vector is undefined, so the test must not go on without a recording.
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "/data/file2.txt");

    // The file manager is handed the folder.
    SendMenuCommand(*m_window, ids::OpenContainingFolder);
    // Again taken from the first selected file, as its folder alone. The recording holds just this
    // one argument, so the earlier opening is no longer in it.
    EXPECT_EQ(opener.RecordedArguments(), std::vector<std::string>{"/data"});
}

TEST_F(FileSelectionTest, TheFileListShowsNameAndFolderAndTheSelectedPathAsItsTip) {
    // A file directly in the start folder shows ".", one below it the relative part, and a slash
    // at the end of the start makes no difference. /data/site2 begins with the same letters as
    // /data/site but is another folder, so it is shown in full. Starting at "/" or with no start
    // folder also gives full paths.
    const struct {
        const char* path;
        const char* start;
        const char* folder;
    } cases[] = {
        {"/data/site/a.htm", "/data/site", "."},
        {"/data/site/pages/b.htm", "/data/site", "pages"},
        {"/data/site/pages/deep/c.htm", "/data/site/", "pages/deep"},
        {"/data/site2/d.htm", "/data/site", "/data/site2"},
        {"/other/e.htm", "/data/site", "/other"},
        {"/f.htm", "/data", "/"},
        {"/usr/g.htm", "/", "/usr"},
        {"/usr/h.htm", "", "/usr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderColumnText(c.path, c.start), c.folder);
    }

    // The start folder is set before the window opens, and the Folder column is worked out against
    // it: /data/sub becomes "sub", while /elsewhere lies outside and stays as it is.
    Open([](WatchedMainWindow& window) { Access::Model(window).startFolder = "/data"; });
    Access::AppendFiles(*m_window, {"/data/a.txt", "/data/sub/b.txt", "/elsewhere/c.txt"});
    ASSERT_EQ(Files().GetColumnCount(), 2u);
    EXPECT_EQ(Files().GetColumn(FileList::NameColumn)->GetTitle(), "Name");
    EXPECT_EQ(Files().GetColumn(FileList::FolderColumn)->GetTitle(), "Folder");
    EXPECT_EQ(Files().CellText(1, FileList::NameColumn), "b.txt");
    EXPECT_EQ(Files().CellText(1, FileList::FolderColumn), "sub");
    EXPECT_EQ(Files().CellText(2, FileList::FolderColumn), "/elsewhere");

    SelectOnly(Files(), 1);
    EXPECT_EQ(Files().GetToolTipText(), "/data/sub/b.txt");
    // Deleting the selected row leaves no selection, so the tip must go too; otherwise it would
    // name a file that is no longer listed.
    SendMenuCommand(*m_window, ids::DeleteSelectedFiles);
    EXPECT_TRUE(Files().GetToolTipText().empty());
}

// --- The criteria list -----------------------------------------------------------------------

TEST_F(FileSelectionTest, MovingACriterionMovesOnlyTheFirstSelectedAndKeepsItsParts) {
    Open();
    AddCommand(0, "a", "b");
    AddCommand(1, "x");
    AddCommand(2, "y");
    AddCommand(4, "z");
    // Rows 1 to 3 of the four are selected, x, y and z. Row 0, the Replace, is not.
    for (long i : {1, 2, 3}) {
        Criteria().SelectRow(i);
    }

    SendMenuCommand(*m_window, ids::MoveUp);
    EXPECT_EQ(CriteriaTexts(),
              (std::vector<wxString>{LineStart("x"), R"(Replace "a" with "b")",
                                     R"(Add to end of line "y")", R"(Add to end of file "z")"}));
    // The selection goes with the moved command: row 1 has become row 0, and rows 2 and 3 keep
    // theirs.
    EXPECT_EQ(Criteria().SelectedRows(), (std::vector<long>{0, 2, 3}));
    using enum EditKind;
    // Compared apart from the row texts. A move that swapped only the texts would leave the
    // commands in their old order.
    EXPECT_EQ(Access::Commands(*m_window), (std::vector<EditCommand>{{AddLineStart, "", "x"},
                                                                     {Replace, "a", "b"},
                                                                     {AddLineEnd, "", "y"},
                                                                     {AddFileEnd, "", "z"}}));
    // The image moves along with the row: the command now on top is of kind 1 and shows image 1.
    EXPECT_EQ(Criteria().RowImage(0), 1);

    // At the top Up does nothing; the Down button moves the first selected one.
    Click(*m_window, ids::Up);
    EXPECT_EQ(Criteria().CellText(0, 0), LineStart("x"));
    // Row 0, the first selected, changes places with row 1. The selection turns from 0, 2, 3 into
    // 1, 2, 3, and the Replace is on top again.
    Click(*m_window, ids::Down);
    EXPECT_EQ(CriteriaTexts()[1], LineStart("x"));
    EXPECT_EQ(Criteria().SelectedRows(), (std::vector<long>{1, 2, 3}));

    SelectOnly(Criteria(), 3);
    SendMenuCommand(*m_window, ids::MoveDown);  // at the bottom: nothing
    EXPECT_EQ(CriteriaTexts()[3], R"(Add to end of file "z")");
}

TEST_F(FileSelectionTest, CriteriaAreDeletedByKeyDoubleClickAndMenu) {
    Open();
    for (int i = 0; i < 6; ++i) {
        AddCommand(1, wxString::Format("row%d", i));
    }
    Criteria().SelectRow(0);
    Criteria().SelectRow(5);
    // Takes out both ends, row0 and row5. What remains is numbered anew from 0, so in the next
    // step rows 1 and 2 are the texts row2 and row3.
    SendKey(Criteria(), WXK_DELETE);
    EXPECT_EQ(CriteriaTexts(), (std::vector<wxString>{LineStart("row1"), LineStart("row2"),
                                                      LineStart("row3"), LineStart("row4")}));

    // A double-click deletes every selected criterion, not only the clicked one.
    Criteria().SelectRow(1);
    Criteria().SelectRow(2);
    ActivateItem(Criteria(), 2);
    EXPECT_EQ(CriteriaTexts(), (std::vector<wxString>{LineStart("row1"), LineStart("row4")}));
    EXPECT_EQ(Access::Commands(*m_window).size(), 2u);

    SendMenuCommand(*m_window, ids::SelectAllCriteria);
    EXPECT_EQ(Criteria().SelectedRows(), (std::vector<long>{0, 1}));
    SendMenuCommand(*m_window, ids::DeleteSelectedCriteria);
    EXPECT_TRUE(CriteriaTexts().empty());

    // The list is empty at this point; Delete All needs a command to remove.
    AddCommand(3, "again");
    SendMenuCommand(*m_window, ids::DeleteAllCriteria);
    EXPECT_EQ(Criteria().RowCount(), 0);
    EXPECT_TRUE(Access::Commands(*m_window).empty());
}

// --- Menus -----------------------------------------------------------------------------------

TEST_F(FileSelectionTest, ContextMenusDependOnWhereAndWhatIsSelected) {
    Open();
    FillFileList(2);
    // These two end both list menus checked below, and over the tree they are the whole menu.
    const std::vector<MenuItemState> helpItems{{ids::HelpIndex, "&Help\tF1", true},
                                               {ids::About, "&About...", true}};

    SendContextMenu(Files(), wxPoint(40, 50));
    EXPECT_EQ(m_window->shownAt, wxPoint(40, 50));
    // Without a selection only Delete Selected Files is grayed. The two Open entries stay enabled,
    // though they have no file to act on yet.
    std::vector<MenuItemState> files{
        {ids::OpenFile, "Open", true},
        {ids::OpenContainingFolder, "Open Containing &Folder", true},
        {ids::DeleteSelectedFiles, "&Delete Selected Files\tDelete", false},
        {ids::SelectAllFiles, "&Select All Files\tCtrl+A", true},
        {ids::DeleteAllFiles, "Delete &All Files", true}};
    files.insert(files.end(), helpItems.begin(), helpItems.end());
    EXPECT_EQ(m_window->shownItems, files);

    Files().SelectRow(1);
    SendContextMenu(Files(), wxDefaultPosition);  // from the keyboard: at the mouse
    // The default position is what wxWidgets passes for a menu called up by key. The comparison
    // reads the mouse position a second time, so the pointer must not move in between.
    EXPECT_EQ(m_window->shownAt, wxGetMousePosition());
    // Index 2 is Delete Selected Files, the one entry that a selection changes.
    files[2].enabled = true;
    EXPECT_EQ(m_window->shownItems, files);

    struct Case {
        std::vector<long> selected;
        bool deleteEnabled;
        bool moveEnabled;
    };
    for (int i = 0; i < 3; ++i) {
        AddCommand(1, "row");
    }
    // Three rows in three states. The middle row alone can go up or down, so everything is
    // enabled. With rows 0 to 2 selected there is something to delete, but both moves are grayed.
    for (const Case& c :
         {Case{{}, false, false}, Case{{1}, true, true}, Case{{0, 1, 2}, true, false}}) {
        SCOPED_TRACE(c.selected.size());
        Criteria().UnselectAll();
        for (long i : c.selected) {
            Criteria().SelectRow(i);
        }
        SendContextMenu(Criteria(), wxPoint(1, 2));
        std::vector<MenuItemState> criteria{
            {ids::DeleteSelectedCriteria, "&Delete Selected Criteria", c.deleteEnabled},
            {ids::MoveUp, "Move &Up", c.moveEnabled},
            {ids::MoveDown, "Move Do&wn", c.moveEnabled},
            {ids::SelectAllCriteria, "&Select All Criteria", true},
            {ids::DeleteAllCriteria, "Delete &All Criteria", true}};
        criteria.insert(criteria.end(), helpItems.begin(), helpItems.end());
        EXPECT_EQ(m_window->shownItems, criteria);

        // The Criteria menu of the bar must agree with the context menu. Its items are read by
        // index in the same order, hence the check that there are exactly five.
        const std::vector<MenuItemState> bar = MenuBarStates("&Criteria");
        ASSERT_EQ(bar.size(), 5u);
        EXPECT_EQ(bar[0].enabled, c.deleteEnabled);
        EXPECT_EQ(bar[1].enabled, c.moveEnabled);
        EXPECT_EQ(bar[2].enabled, c.moveEnabled);
        EXPECT_TRUE(bar[3].enabled);
        EXPECT_TRUE(bar[4].enabled);
    }

    SendContextMenu(Tree(), wxPoint(5, 5));
    EXPECT_EQ(m_window->shownItems, helpItems);

    // A text field keeps its own menu.
    m_window->shownItems.clear();
    SendContextMenu(FromWhere(*m_window), wxPoint(5, 5));
    EXPECT_TRUE(m_window->shownItems.empty());
}

TEST_F(FileSelectionTest, TheFileMenuGraysDeleteSelectedWithoutASelection) {
    Open();
    FillFileList(3);
    // Opens the File menu anew on each call and returns the state of the one item. On the way it
    // expects the items above that one to be enabled; it returns on reaching it, so items further
    // down are not looked at.
    const auto deleteSelected = [&] {
        for (const MenuItemState& item : MenuBarStates("&File")) {
            if (item.id == ids::DeleteSelectedFiles) {
                return item.enabled;
            }
            EXPECT_TRUE(item.enabled) << item.label.utf8_string();
        }
        // Reports the failure without leaving the function. FAIL() returns without a value, which
        // does not compile in a lambda that returns bool.
        ADD_FAILURE() << "no Delete Selected Files item";
        return false;
    };
    EXPECT_FALSE(deleteSelected());
    Files().SelectRow(2);
    EXPECT_TRUE(deleteSelected());

    // The control's own selection calls, as a click or a key makes them, the focused row
    // unselected among them.
    Files().SetCurrentRow(0);
    Files().Unselect(Files().RowItem(2));
    EXPECT_FALSE(deleteSelected());
    Files().Select(Files().RowItem(1));
    EXPECT_TRUE(deleteSelected()) << "a selected row that is not the focused one";
    Files().UnselectAll();
    EXPECT_FALSE(deleteSelected());

    // A large list whose rows the view is still being told of.
    constexpr std::size_t kLarge = 200000;
    FillFileList(kLarge);
    // Checked so that the states below really are read while the view does not know all rows yet.
    ASSERT_LT(Files().ViewRowCount(), Files().RowCount());
    EXPECT_FALSE(deleteSelected());
    SendMenuCommand(*m_window, ids::SelectAllFiles);
    EXPECT_TRUE(deleteSelected());
    SendMenuCommand(*m_window, ids::DeleteSelectedFiles);
    EXPECT_FALSE(deleteSelected()) << "after Delete";

    FillFileList(kLarge);
    ASSERT_LT(Files().ViewRowCount(), Files().RowCount());
    // The list was emptied just before and holds 200000 files again, so this is its last row, the
    // one the view would reach last.
    Files().SelectRow(static_cast<long>(kLarge - 1));
    EXPECT_TRUE(deleteSelected()) << "a row far down, told to the view by its selection";
    SendKey(Files(), WXK_DELETE);
    EXPECT_FALSE(deleteSelected()) << "after the Delete key";
    // A selected row is needed first; otherwise the item would be gray before Delete All Files as
    // well as after it.
    Files().SelectRow(7);
    SendMenuCommand(*m_window, ids::DeleteAllFiles);
    EXPECT_FALSE(deleteSelected()) << "after Delete All Files";

    // A new Add files selects nothing.
    FillFileList(kLarge);
    EXPECT_FALSE(deleteSelected());
    SendMenuCommand(*m_window, ids::SelectAllFiles);
    // The second batch arrives while the 200000 files before it are selected. Adding must not
    // clear that selection, nor wait for the view to catch up.
    FillFileList(kLarge);
    ASSERT_LT(Files().ViewRowCount(), Files().RowCount());
    EXPECT_TRUE(deleteSelected()) << "the earlier rows stay selected";
}

// --- The directory tree ----------------------------------------------------------------------

TEST_F(FileSelectionTest, UseExplorerFillsTheTreeAtWorkingDirAndPutsWorkingDirBack) {
    fs::create_directories(m_dir.path() / "Site/Pages");
    // The folder on disk is "Site", the typed one "site". The tree has to find it without regard
    // to case, and its own path then carries the spelling on disk.
    const wxString typed = wxString::FromUTF8((m_dir.path() / "site").string());  // other case
    Open([&](WatchedMainWindow& window) { Access::Model(window).startFolder = typed; });
    // Open has switched the tree off, so it is disabled and has no items until the box is clicked.
    EXPECT_FALSE(Tree().IsEnabled());
    EXPECT_EQ(Tree().GetCount(), 0u);

    Click(*m_window, ids::UseExplorer);
    EXPECT_TRUE(Tree().IsEnabled());
    // Opening a path goes on after the click has returned; the selection can be relied on only
    // once it has ended.
    ASSERT_TRUE(WaitForTree());
    ASSERT_TRUE(Tree().GetSelection().IsOk());
    EXPECT_EQ(Tree().GetItemPath(Tree().GetSelection()), (m_dir.path() / "Site").string());
    // Switching never changes the start directory.
    EXPECT_EQ(Access::Model(*m_window).startFolder, typed);
    EXPECT_EQ(FromWhere(*m_window).GetValue(), typed);

    // Selecting a folder takes it as the start directory at once.
    ASSERT_TRUE(WaitFor([&] { return !Tree().IsListing(Tree().GetSelection()); }));
    const wxTreeItemId pages = Tree().FindChildItem(Tree().GetSelection(), "Pages");
    ASSERT_TRUE(pages.IsOk());
    Tree().SelectItem(pages);
    const wxString pagesPath = wxString::FromUTF8((m_dir.path() / "Site/Pages").string());
    EXPECT_EQ(Access::Model(*m_window).startFolder, pagesPath);
    EXPECT_EQ(FromWhere(*m_window).GetValue(), pagesPath);

    // Text typed since survives switching the tree off, and the tree opens at it again.
    fs::create_directories(m_dir.path() / "Other");
    const wxString other = wxString::FromUTF8((m_dir.path() / "Other").string());
    // Typing changes the entry while the tree still has Pages selected, so the two differ.
    // Switching the tree off must then keep the typed text and not write the tree's folder over
    // it.
    EnterText(*m_window, ids::FromWhere, other);
    Click(*m_window, ids::UseExplorer);
    EXPECT_FALSE(Tree().IsEnabled());
    EXPECT_EQ(Tree().GetCount(), 0u);
    EXPECT_EQ(FromWhere(*m_window).GetValue(), other);
    EXPECT_EQ(Access::Model(*m_window).startFolder, other);
    Click(*m_window, ids::UseExplorer);
    ASSERT_TRUE(WaitForTree());
    ASSERT_TRUE(Tree().GetSelection().IsOk());
    EXPECT_EQ(Tree().GetItemPath(Tree().GetSelection()), (m_dir.path() / "Other").string());
    EXPECT_EQ(FromWhere(*m_window).GetValue(), other);

    // Add files opens the tree at a folder typed meanwhile.
    EnterText(*m_window, ids::FromWhere, pagesPath);
    Click(*m_window, ids::AddFiles);
    // The search and the opening of the tree end independently of each other, so each has its own
    // wait before the selection is read.
    ASSERT_TRUE(WaitFor([&] { return !Access::CollectWorkerRunning(*m_window); }));
    ASSERT_TRUE(WaitForTree());
    EXPECT_EQ(Tree().GetItemPath(Tree().GetSelection()), (m_dir.path() / "Site/Pages").string());
}

TEST_F(FileSelectionTest, AStartDirectoryTheTreeCannotShowStaysAsItIs) {
    const wxString missing = wxString::FromUTF8((m_dir.path() / "missing").string());
    Open([&](WatchedMainWindow& window) { Access::Model(window).startFolder = missing; });
    Click(*m_window, ids::UseExplorer);
    // This also ends when the folder is not found, which is the case here.
    ASSERT_TRUE(WaitForTree());
    // Nothing is selected; the tree's own choice of an item when idle changes nothing.
    PumpEvents();
    PumpEvents();
    EXPECT_EQ(Access::Model(*m_window).startFolder, missing);
    EXPECT_EQ(FromWhere(*m_window).GetValue(), missing);
    // Only "/", not opened, with its expand button.
    ASSERT_EQ(Tree().GetCount(), 1u);
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = Tree().GetFirstChild(Tree().GetRootItem(), cookie);
    EXPECT_FALSE(Tree().IsExpanded(root));
    // The item claims children although the count above shows that none are in the tree. That is
    // what gives it an expand button before its folder has been listed.
    EXPECT_TRUE(Tree().ItemHasChildren(root));
}

TEST_F(FileSelectionTest, TheStoredUseExplorerSettingAppliesAtStartUp) {
    fs::create_directories(m_dir.path() / "start");
    const wxString start = wxString::FromUTF8((m_dir.path() / "start").string());
    Open([&](WatchedMainWindow& window) {
        // Runs after Open has set the same field to false, so this value is the one the window
        // starts with.
        Access::Model(window).showFolderTree = true;
        Access::Model(window).startFolder = start;
    });
    EXPECT_TRUE(FindControl<wxCheckBox>(*m_window, ids::UseExplorer).IsChecked());
    EXPECT_TRUE(Tree().IsEnabled());
    // No click on the box here: the window itself has begun opening the tree at the stored folder.
    ASSERT_TRUE(WaitForTree());
    ASSERT_TRUE(Tree().GetSelection().IsOk());
    EXPECT_EQ(Tree().GetItemPath(Tree().GetSelection()), (m_dir.path() / "start").string());
    EXPECT_EQ(FromWhere(*m_window).GetValue(), start);
}

}  // namespace
}  // namespace brevanto::test
