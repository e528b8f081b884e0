// SPDX-License-Identifier: MIT
// The window's size and place: resizing gives the lists the room, and where the window and the
// report were comes back at the next start. Drops of folders and files on the window.
#include <wx/display.h>
#include <wx/dnd.h>

#include "MainWindowFixture.h"
#include "app/FolderTree.h"
#include "app/ResultsDialog.h"

namespace brevanto::test {
namespace {

// Maximising needs a window manager, which the tests' display has none of: this window says it
// is maximised once asked to be, as a desktop would.
class MaximizingWindow : public MainWindow {
public:
    void Maximize(bool maximize) override {
        m_maximized = maximize;
        MainWindow::Maximize(maximize);
    }
    bool IsMaximized() const override { return m_maximized; }

private:
    bool m_maximized = false;
};

class WindowLayoutTest : public MainWindowFixture {
protected:
    static wxSize SizeOf(wxWindow& window, int id) { return window.FindWindow(id)->GetSize(); }

    // Resizes `window` and waits until the display has made it so.
    static void Resize(wxWindow& window, const wxSize& size) {
        window.SetSize(size);
        EXPECT_TRUE(WaitFor([&] { return window.GetSize() == size; }));
        window.Layout();
        PumpEvents();
    }

    static wxFileDropTarget& DropTarget(wxWindow& control) {
        auto* target = dynamic_cast<wxFileDropTarget*>(control.GetDropTarget());
        if (target == nullptr) {
            ADD_FAILURE() << "no file drop target";
            throw std::runtime_error("no drop target");
        }
        return *target;
    }

    static bool Drop(wxWindow& control, const std::vector<std::filesystem::path>& paths) {
        wxArrayString names;
        for (const auto& path : paths) {
            names.push_back(wxString(path.c_str(), *wxConvFileName));
        }
        return DropTarget(control).OnDropFiles(0, 0, names);
    }

    static std::vector<std::string> Listed(const MainWindow& window) {
        return Access::Files(window).Paths().Strings();
    }
};

TEST_F(WindowLayoutTest, ResizingGivesTheListsAndTheTreeTheRoomAndNeverShrinksBelowTheStart) {
    MainWindow& window = Open();
    EXPECT_TRUE(window.HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(window.HasFlag(wxMAXIMIZE_BOX));
    const wxSize start = window.GetSize();
    EXPECT_EQ(window.GetMinSize(), start);
    EXPECT_EQ(window.GetMaxSize(), wxDefaultSize);

    const int lists[] = {ids::FileList, ids::CriteriaList, ids::DirTree};
    std::vector<wxSize> before;
    for (const int id : lists) {
        before.push_back(SizeOf(window, id));
    }
    Resize(window, start + wxSize(400, 300));
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        SCOPED_TRACE(lists[i]);
        const wxSize after = SizeOf(window, lists[i]);
        EXPECT_GT(after.y, before[i].y + 50);
        EXPECT_GT(after.x, before[i].x + 50);
    }
    // Most of the new height goes to the files.
    EXPECT_GT(SizeOf(window, ids::FileList).y - before[0].y,
              SizeOf(window, ids::CriteriaList).y - before[1].y);

    window.SetSize(start - wxSize(100, 100));
    PumpEvents();
    EXPECT_EQ(window.GetSize(), start);
}

TEST_F(WindowLayoutTest, ThePlaceSizeAndMaximisedStateComeBackAtTheNextStart) {
    const wxRect screen = wxDisplay(0U).GetClientArea();
    wxRect normal;
    {
        auto& window = Open<MaximizingWindow>();
        normal = wxRect(screen.GetTopLeft() + wxPoint(40, 30), window.GetSize() + wxSize(120, 80));
        Resize(window, normal.GetSize());
        window.Move(normal.GetTopLeft());
        PumpEvents();
        window.Maximize(true);
        EXPECT_TRUE(window.Close());
        PumpEvents();
    }
    const std::optional<WindowPlace> stored = SettingsStore().Load().mainWindow;
    ASSERT_TRUE(stored);
    EXPECT_EQ(wxSize(stored->width, stored->height), normal.GetSize());
    EXPECT_TRUE(stored->maximized);

    auto& window = Open<MaximizingWindow>();
    EXPECT_TRUE(window.IsMaximized());
    EXPECT_EQ(window.GetSize(), normal.GetSize());
    // Closed again unmaximised, where it is now.
    window.Maximize(false);
    EXPECT_TRUE(window.Close());
    PumpEvents();
    const std::optional<WindowPlace> again = SettingsStore().Load().mainWindow;
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->maximized);
    EXPECT_EQ(wxSize(again->width, again->height), normal.GetSize());
}

TEST_F(WindowLayoutTest, APlaceOffEveryScreenKeepsTheSizeButNotThePosition) {
    const struct {
        int left;
        int top;
        int width;
        int height;
        bool centred;
    } cases[] = {
        // Unplugged screens to the right and above.
        {100000, 100, 1100, 700, true},
        {100, -100000, 1100, 700, true},
        // A little over the top left edge stays.
        {-20, -10, 1100, 700, false},
        // Smaller than the window can be: the least size.
        {50, 60, 10, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        WriteConfig(wxString::Format("WindowLeft=%u\nWindowTop=%u\nWindowWidth=%d\n"
                                     "WindowHeight=%d\nWindowMaximized=0\n",
                                     static_cast<unsigned>(c.left), static_cast<unsigned>(c.top),
                                     c.width, c.height)
                        .utf8_string());
        MainWindow& window = Open();
        const wxSize least = window.GetMinSize();
        wxSize expected(c.width, c.height);
        expected.IncTo(least);
        EXPECT_EQ(window.GetSize(), expected);
        const wxRect rect = window.GetRect();
        if (c.centred) {
            EXPECT_NE(wxDisplay::GetFromPoint(rect.GetTopLeft()), wxNOT_FOUND);
            EXPECT_NE(wxDisplay::GetFromPoint(rect.GetBottomRight()), wxNOT_FOUND);
        } else {
            EXPECT_EQ(rect.GetTopLeft(), wxPoint(c.left, c.top));
        }
        window.Destroy();
        PumpEvents();
    }
}

// The report: resized by the user (here, as the modal hook shows it), kept for the next one.
class ResizeReport : public wxExpectModalBase<ResultsDialog, ResizeReport> {
public:
    ResizeReport(wxSize grow, wxSize& shown) : m_grow(grow), m_shown(shown) {}

protected:
    int OnInvoked(ResultsDialog* dlg) const override {
        m_shown = dlg->GetSize();
        if (m_grow != wxSize()) {
            dlg->SetSize(dlg->GetSize() + m_grow);
        }
        return wxID_OK;
    }

private:
    wxSize m_grow;
    wxSize& m_shown;
};

TEST_F(WindowLayoutTest, TheReportKeepsItsSizeAcrossRunsAndStarts) {
    const auto file = m_dir.Write("a.txt", "x\n");
    const auto run = [&](MainWindow& window, wxSize grow) {
        wxSize shown;
        wxTEST_DIALOG(
            {
                Click(window, ids::Go);
                EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && shown != wxSize(); }));
            },
            ResizeReport(grow, shown));
        return shown;
    };
    wxSize first;
    {
        MainWindow& window = Open();
        Access::AppendFiles(window, {file});
        AddCriterion(window, 2, "", ";");
        first = run(window, wxSize(200, 150));
        EXPECT_EQ(run(window, wxSize()), first + wxSize(200, 150));
        EXPECT_TRUE(window.Close());
        PumpEvents();
    }
    MainWindow& window = Open();
    Access::AppendFiles(window, {file});
    AddCriterion(window, 2, "", ";");
    EXPECT_EQ(run(window, wxSize()), first + wxSize(200, 150));
}

// --- Drops -----------------------------------------------------------------------------------

TEST_F(WindowLayoutTest, AFolderDroppedOnTheWindowBecomesTheStartFolder) {
    const auto folder = m_dir.path() / "site";
    m_dir.Write("site/a.htm", "");
    MainWindow& window = Open();
    wxWindow& panel = *FromWhere(window).GetParent();
    EXPECT_TRUE(Drop(panel, {folder}));
    EXPECT_EQ(FromWhere(window).GetValue(), wxString::FromUTF8(folder.string()));
    EXPECT_EQ(Access::Model(window).startFolder, wxString::FromUTF8(folder.string()));
    EXPECT_TRUE(Listed(window).empty());

    // With the tree shown, the tree opens at it.
    Click(window, ids::UseExplorer);
    const auto other = m_dir.path() / "other";
    std::filesystem::create_directories(other);
    EXPECT_TRUE(Drop(panel, {other}));
    EXPECT_EQ(FromWhere(window).GetValue(), wxString::FromUTF8(other.string()));
    auto& tree = FindControl<FolderTree>(window, ids::DirTree);
    EXPECT_TRUE(WaitFor([&] {
        const wxTreeItemId selected = tree.GetSelection();
        return selected.IsOk() && tree.GetItemPath(selected) == other.string();
    }));

    // Nothing that exists, or a drop during a run: refused, nothing changes.
    EXPECT_FALSE(Drop(panel, {m_dir.path() / "missing"}));
    Access::SetRunning(window, true);
    EXPECT_FALSE(Drop(panel, {folder}));
    Access::SetRunning(window, false);
    EXPECT_EQ(FromWhere(window).GetValue(), wxString::FromUTF8(other.string()));
}

TEST_F(WindowLayoutTest, FilesDroppedOnTheListJoinItsEndInTheOrderDropped) {
    const auto b = m_dir.Write("b.txt", "");
    const auto a = m_dir.Write("a.htm", "");
    const auto odd = m_dir.Write(std::string("caf\xe9.txt"), "");  // not UTF-8
    const auto folder = m_dir.path() / "sub";
    std::filesystem::create_directories(folder);
    MainWindow& window = Open();
    const std::string startFolder = FromWhere(window).GetValue().utf8_string();
    Access::AppendFiles(window, {a.string()});
    wxWindow& list = FindControl(window, ids::FileList);

    // Whatever the file types say, in the order dropped, a file already listed listed again, as
    // Add files does; a missing one passed over.
    EXPECT_TRUE(Drop(list, {b, m_dir.path() / "missing", odd, a}));
    EXPECT_EQ(Listed(window),
              (std::vector<std::string>{a.string(), b.string(), odd.string(), a.string()}));
    EXPECT_EQ(window.GetStatusBar()->GetStatusText(0), "4 files selected for editing");
    EXPECT_EQ(FromWhere(window).GetValue().utf8_string(), startFolder);

    // Files and a folder: the files are added and the folder becomes the start folder.
    EXPECT_TRUE(Drop(list, {folder, b}));
    EXPECT_EQ(Listed(window).size(), 5u);
    EXPECT_EQ(Listed(window).back(), b.string());
    EXPECT_EQ(FromWhere(window).GetValue(), wxString::FromUTF8(folder.string()));

    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "adding files");
        (editing ? Access::SetEditing : Access::SetRunning)(window, true);
        EXPECT_FALSE(Drop(list, {a}));
        (editing ? Access::SetEditing : Access::SetRunning)(window, false);
        EXPECT_EQ(Listed(window).size(), 5u);
    }
}

}  // namespace
}  // namespace brevanto::test
