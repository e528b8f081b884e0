// SPDX-License-Identifier: MIT
// The main window: its controls at start, the criteria editor, keys and closing.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <map>

#include "MainWindowFixture.h"
#include "app/FileList.h"
#include "app/ResultsDialog.h"
#include "app/SplashWindow.h"

namespace brevanto::test {
namespace {

using MainWindowTest = MainWindowFixture;

// Reads every expectation back through control ids from a freshly opened window, before any input.
// Sizes are compared with bounds or with measured text instead of fixed pixel values, since fonts
// differ between desktops.
TEST_F(MainWindowTest, StartsIdleWithEveryControlInItsInitialState) {
    MainWindow& window = Open();
    EXPECT_EQ(window.GetTitle(), "Brevanto");

    // The ampersand marks the mnemonic letter and stays in the label that GetLabel returns, so
    // moving a mnemonic, for example from "A&dd" to "&Add", fails here as well as a changed
    // wording.
    const struct {
        int id;
        const char* label;
    } buttons[] = {{ids::AddFiles, "&Add files"}, {ids::Go, "&Go"}, {ids::AddCriterion, "A&dd"},
                   {ids::CancelRun, "Cance&l"},   {ids::Up, "&Up"}, {ids::Down, "Dow&n"}};
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.label);
        EXPECT_EQ(Get<wxButton>(window, button.id).GetLabel(), button.label);
    }
    EXPECT_EQ(Get<wxCheckBox>(window, ids::UseExplorer).GetLabel(), "Show Fo&lder Tree");
    EXPECT_EQ(Get<wxCheckBox>(window, ids::IncludeSubdirs).GetLabel(), "Include Su&bdirectories");
    EXPECT_EQ(Get<wxCheckBox>(window, ids::ShowReport).GetLabel(), "Show report on completion");
    EXPECT_EQ(Get<wxStaticText>(window, ids::ThisLabel).GetLabel(), "this");
    EXPECT_EQ(Get<wxStaticText>(window, ids::WithLabel).GetLabel(), "with");

    // Cancel and the gauge start hidden, while the directory tree is checked for being disabled,
    // so each needs its own kind of query.
    EXPECT_FALSE(Get<wxButton>(window, ids::CancelRun).IsShown());
    EXPECT_FALSE(Get<wxWindow>(window, ids::DirTree).IsEnabled());
    EXPECT_FALSE(Get<wxGauge>(window, ids::Progress).IsShown());

    wxChoice& kinds = CriteriaCombo(window);
    // These positions are the kind numbers that the other tests hand to SelectKind and
    // AddCriterion: 0 is Replace and 4 is "Add to end of file". Reordering the entries breaks
    // those tests too. The count is asserted first so that reading entry 4 is valid.
    ASSERT_EQ(kinds.GetCount(), 5u);
    EXPECT_EQ(kinds.GetString(0), "Replace");
    EXPECT_EQ(kinds.GetString(4), "Add to end of file");

    CommandList& criteria = CriteriaList(window);
    ASSERT_EQ(criteria.GetColumnCount(), 1u);
    // A loose lower bound that catches a list squeezed to almost nothing by the layout.
    EXPECT_GT(criteria.GetClientSize().x, 100);
    EXPECT_TRUE(criteria.HasFlag(wxDV_NO_HEADER));
    EXPECT_TRUE(criteria.HasFlag(wxDV_MULTIPLE));

    wxStatusBar* status = window.GetStatusBar();
    // Asserted, not just expected, because the pointer is dereferenced right below.
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetId(), ids::StatusBar);
    ASSERT_EQ(status->GetFieldsCount(), 4);
    EXPECT_EQ(status->GetStatusText(0), "0 files selected for editing");
    EXPECT_EQ(status->GetStatusText(1), "0 changes made in 0 files");
    EXPECT_EQ(status->GetStatusText(2), "Ready");
    // The counts' fields fit their texts; the activity's takes the rest; the gauge has its own.
    for (const int part : {0, 1}) {
        SCOPED_TRACE(part);
        // Together the two bounds want a field wider than its text by less than 40 pixels: a text
        // 150 pixels wide allows field widths from 151 to 189.
        EXPECT_GT(status->GetStatusWidth(part),
                  status->GetTextExtent(status->GetStatusText(part)).x);
        EXPECT_LT(status->GetStatusWidth(part),
                  status->GetTextExtent(status->GetStatusText(part)).x + 40);
    }
    // wxStatusBar reads a negative width as a share of the space left over by the fixed fields, so
    // -1 makes this field grow and shrink with the window.
    EXPECT_EQ(status->GetStatusWidth(2), -1);
    wxRect gaugeField;
    ASSERT_TRUE(status->GetFieldRect(3, gaugeField));
    // The gauge is still hidden here but already has a position. Only its top left corner is
    // tested against the field.
    EXPECT_TRUE(gaugeField.Contains(Get<wxGauge>(window, ids::Progress).GetRect().GetTopLeft()));

    wxMenuBar* menu = window.GetMenuBar();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuCount(), 3u);
    // Nothing is selected in either list.
    for (int id :
         {ids::DeleteSelectedFiles, ids::DeleteSelectedCriteria, ids::MoveUp, ids::MoveDown}) {
        EXPECT_FALSE(menu->IsEnabled(id)) << id;
    }
    for (int id : {ids::OpenFile, ids::SelectAllFiles, ids::DeleteAllFiles, ids::SelectAllCriteria,
                   ids::DeleteAllCriteria, ids::HelpIndex, ids::About}) {
        EXPECT_TRUE(menu->IsEnabled(id)) << id;
    }
    // The part after the tab is the accelerator, which wxWidgets takes from the item's text, so
    // losing it would also lose the F1 key.
    EXPECT_EQ(menu->GetLabel(ids::HelpIndex), "&Index\tF1");
}

// Creates the window by hand instead of through Open() so that it can look at the moment between
// OpenWindow() and Show().
TEST_F(MainWindowTest, TheSplashLeavesTheScreenBeforeTheWindowShows) {
    auto* window = Adopt(new MainWindow());
    ASSERT_TRUE(window->OpenWindow());
    // It is deleted only at idle time, but never painted again once the window is built.
    int splashes = 0;
    // The test holds no pointer to the splash, so it searches the global list of top-level windows
    // by type.
    for (wxWindow* top : wxTopLevelWindows) {
        if (dynamic_cast<SplashWindow*>(top) != nullptr) {
            ++splashes;
            EXPECT_FALSE(top->IsShown());
        }
    }
    // Without this count the loop could find no splash at all and its visibility check would pass
    // without having run.
    EXPECT_EQ(splashes, 1);
    window->Show();
    // Lets the recovering state end before the test does, instead of leaving it pending while the
    // window is torn down.
    EXPECT_TRUE(WaitFor([window] { return !Access::Recovering(*window); }));
}

// wxWidgets moves the focus with Tab in the order of the sibling windows, which is by default the
// order of their creation. The panel's child list therefore shows the tab order without sending
// any keys.
TEST_F(MainWindowTest, ControlsComeInTabOrder) {
    MainWindow& window = Open();
    // Focusable controls in the order Tab visits them.
    const std::vector<int> expected = {
        ids::FileTypes,      ids::Exclude,      ids::FromWhere,    ids::UseExplorer,
        ids::DirTree,        ids::AddFiles,     ids::FileList,     ids::CriteriaCombo,
        ids::ThisEdit,       ids::WithEdit,     ids::MatchCase,    ids::WholeWord,
        ids::RegularExpr,    ids::AddCriterion, ids::Preview,      ids::Go,
        ids::IncludeSubdirs, ids::IncludeVcs,   ids::UseGitignore, ids::FollowLinks,
        ids::CriteriaList,   ids::CancelRun,    ids::Up,           ids::Down,
        ids::ShowReport,     ids::EditBinary};
    std::vector<int> order;
    // The direct children of this one panel are compared, so a control moved into a nested panel
    // drops out of the list and fails the test.
    wxWindow* panel = window.FindWindow(ids::FileTypes)->GetParent();
    for (wxWindow* child : panel->GetChildren()) {
        // Labels and lines take no focus.
        if (dynamic_cast<wxStaticText*>(child) == nullptr &&
            dynamic_cast<wxStaticLine*>(child) == nullptr) {
            // Hidden and disabled controls are collected too, which is why CancelRun and DirTree
            // have a place in the expected order.
            order.push_back(child->GetId());
        }
    }
    EXPECT_EQ(order, expected);
}

// Adds all cases to the same window without clearing it, so each one must land behind the earlier
// ones both in the visible list and in the stored commands.
TEST_F(MainWindowTest, AddCriterionBuildsCommandsInOrder) {
    MainWindow& window = Open();
    using enum EditKind;
    // The display text and the command differ on purpose. A line break is shown as a backslash and
    // an n but stored as a real newline. For kinds other than Replace the first text is dropped:
    // "ignored" ends up as an empty operand. An empty replacement is allowed and shown as "".
    const struct {
        int kind;
        const char* thisText;
        const char* withText;
        const char* display;
        EditCommand command;
    } cases[] = {
        {0, "abc", "xyz", R"(Replace "abc" with "xyz")", {Replace, "abc", "xyz"}},
        {0, "abc", "", R"(Replace "abc" with "")", {Replace, "abc", ""}},
        {0,
         " a b ",
         "two\nlines",
         R"(Replace " a b " with "two\nlines")",
         {Replace, " a b ", "two\nlines"}},
        {1, "ignored", "// ", R"(Add to start of line "// ")", {AddLineStart, "", "// "}},
        {2, "", ";", R"(Add to end of line ";")", {AddLineEnd, "", ";"}},
        {3,
         "",
         "<!-- top -->",
         R"(Add to start of file "<!-- top -->")",
         {AddFileStart, "", "<!-- top -->"}},
        {4,
         "",
         "\u00e9t\u00e9",
         "Add to end of file \"\u00e9t\u00e9\"",
         {AddFileEnd, "", "\u00e9t\u00e9"}},
    };
    CommandList& list = CriteriaList(window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        // Converts explicitly from UTF-8 so that the accented case does not depend on the locale's
        // encoding.
        AddCriterion(window, c.kind, wxString::FromUTF8(c.thisText),
                     wxString::FromUTF8(c.withText));
        const long row = list.RowCount() - 1;
        EXPECT_EQ(list.CellText(row, 0).utf8_string(), c.display);
        // The image index equals the kind number, so the order of the images has to follow the
        // order of the choice's entries.
        EXPECT_EQ(list.RowImage(row), c.kind);
        EXPECT_EQ(Access::Commands(window).back(), c.command);
        // A successful add empties both edits; a refused one must leave them alone, as the next
        // test checks.
        EXPECT_TRUE(ThisEdit(window).IsEmpty());
        EXPECT_TRUE(WithEdit(window).IsEmpty());
    }
    // The checks in the loop look only at the last row and would miss a click that added the same
    // criterion twice. The totals catch that.
    ASSERT_EQ(list.RowCount(), static_cast<long>(std::size(cases)));
    EXPECT_EQ(Access::Commands(window).size(), std::size(cases));
}

// Replace needs the first text and the adding kinds need the second. Each refusal must show its
// message, add no row and leave both edits as they were.
TEST_F(MainWindowTest, AddCriterionRefusesMissingOperandsAndKeepsTheTexts) {
    MainWindow& window = Open();
    // In the second case the first edit holds text while its kind hides that edit. The hidden text
    // must not pass for the missing operand.
    const struct {
        int kind;
        const char* thisText;
        const char* withText;
        const char* message;
    } cases[] = {
        {0, "", "xyz", "You must have a string to Replace"},
        {1, "hidden text", "", "You must have a string to add"},
        {4, "", "", "You must have a string to add"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SelectKind(window, c.kind);
        ThisEdit(window).SetValue(c.thisText);
        WithEdit(window).SetValue(c.withText);
        // wxTEST_DIALOG runs the statement, answers the expected dialog and fails when it does not
        // appear.
        wxTEST_DIALOG(Click(window, ids::AddCriterion), ExpectMessageBox(c.message));
        EXPECT_EQ(CriteriaList(window).RowCount(), 0);
        EXPECT_EQ(ThisEdit(window).GetValue(), c.thisText);
        EXPECT_EQ(WithEdit(window).GetValue(), c.withText);
    }
}

TEST_F(MainWindowTest, AddWithNoCommandSelectedOnlyEmptiesTheEdits) {
    MainWindow& window = Open();
    // wxNOT_FOUND as the selection leaves the choice with no entry chosen.
    SelectKind(window, wxNOT_FOUND);
    ThisEdit(window).SetValue("a");
    WithEdit(window).SetValue("b");
    Click(window, ids::AddCriterion);  // no message box: the hook would fail on one
    EXPECT_EQ(CriteriaList(window).RowCount(), 0);
    EXPECT_TRUE(ThisEdit(window).IsEmpty());
    EXPECT_TRUE(WithEdit(window).IsEmpty());
}

// Measures both edits in the Replace layout first and uses those rectangles as the reference for
// every other kind.
TEST_F(MainWindowTest, LayoutSwitchLetsTheWithEditSpanBothPlaces) {
    MainWindow& window = Open();
    wxTextCtrl& thisEdit = ThisEdit(window);
    wxTextCtrl& withEdit = WithEdit(window);
    wxWindow& thisLabel = Get<wxStaticText>(window, ids::ThisLabel);
    wxWindow& withLabel = Get<wxStaticText>(window, ids::WithLabel);
    thisEdit.SetValue("search");
    withEdit.SetValue("text");

    SelectKind(window, 0);
    const wxRect a = thisEdit.GetRect();
    const wxRect b = withEdit.GetRect();
    ASSERT_TRUE(thisEdit.IsShown());
    ASSERT_TRUE(withLabel.IsShown());
    // The reference must be two separate places side by side; if they overlapped, the span checks
    // below would prove little.
    ASSERT_LT(a.GetRight(), b.GetLeft());

    // No selection at all must give the same wide layout as the four adding kinds.
    for (int kind : {1, 2, 3, 4, static_cast<int>(wxNOT_FOUND)}) {
        SCOPED_TRACE(kind);
        SelectKind(window, kind);
        EXPECT_FALSE(thisEdit.IsShown());
        EXPECT_FALSE(withLabel.IsShown());
        EXPECT_TRUE(thisLabel.IsShown());
        EXPECT_TRUE(withEdit.IsShown());
        const wxRect wide = withEdit.GetRect();
        // The wide edit takes its left edge from the first place and its right edge from the
        // second. With places at 10 to 109 and 150 to 249 it would run from 10 to 249.
        EXPECT_EQ(wide.GetLeft(), a.GetLeft());
        EXPECT_EQ(wide.GetRight(), b.GetRight());
        EXPECT_EQ(wide.GetTop(), b.GetTop());
        EXPECT_EQ(wide.GetHeight(), b.GetHeight());
    }
    // Going back to Replace must restore the exact rectangle, and neither text may be lost on the
    // way, even though one edit was hidden and the other resized.
    SelectKind(window, 0);
    EXPECT_TRUE(thisEdit.IsShown());
    EXPECT_EQ(withEdit.GetRect(), b);
    EXPECT_EQ(thisEdit.GetValue(), "search");
    EXPECT_EQ(withEdit.GetValue(), "text");
}

// Records which handler Enter chose instead of running it.
class EnterProbe : public MainWindow {
public:
    // The overrides do not call the base class, so no files are collected, no file is opened and
    // no message can interrupt the test.
    void OnAddFiles() override { calls.push_back("AddFiles"); }
    void OnOpenFile() override { calls.push_back("OpenFile"); }
    void OnAddCriterion() override { calls.push_back("AddCriterion"); }
    // Holds the handler names in call order. The test clears it before each key so that a case
    // sees only its own calls.
    std::vector<std::string> calls;
};

// Sends Enter to one control after another and compares the recorded calls. The focused control
// alone decides the handler.
TEST_F(MainWindowTest, EnterDependsOnTheFocusedControlAndNeverCloses) {
    EnterProbe& window = Open<EnterProbe>();
    const struct {
        int id;
        const char* handler;  // empty: nothing happens
    } cases[] = {
        {ids::FileTypes, "AddFiles"},
        {ids::FromWhere, "AddFiles"},
        {ids::IncludeSubdirs, "AddFiles"},
        {ids::UseExplorer, "AddFiles"},
        {ids::Exclude, "AddFiles"},
        {ids::IncludeVcs, "AddFiles"},
        {ids::UseGitignore, "AddFiles"},
        {ids::FollowLinks, "AddFiles"},
        {ids::FileList, "OpenFile"},
        {ids::CriteriaCombo, "AddCriterion"},
        {ids::ThisEdit, "AddCriterion"},
        {ids::WithEdit, "AddCriterion"},
        {ids::DirTree, ""},
        {ids::CriteriaList, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        window.calls.clear();
        // The key must count as handled even for the tree and the criteria list, where no handler
        // runs. Enter is swallowed there instead of travelling on.
        EXPECT_TRUE(SendKey(*window.FindWindow(c.id), WXK_RETURN));
        const std::vector<std::string> expected =
            *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
        // Comparing the whole list also catches a handler that runs twice or a second handler that
        // runs as well.
        EXPECT_EQ(window.calls, expected);
    }
    // While a run is active the criterion fields still add.
    Access::SetRunning(window, true);
    window.calls.clear();
    SendKey(ThisEdit(window), WXK_RETURN);
    EXPECT_EQ(window.calls, std::vector<std::string>{"AddCriterion"});
    Access::SetRunning(window, false);
    // Lets a close that was only queued take effect before the window's visibility is checked.
    PumpEvents();
    EXPECT_TRUE(window.IsShown());
}

// Uses the real window instead of the probe, so the path from the key to the new row is covered in
// one go.
TEST_F(MainWindowTest, EnterInTheCriterionFieldsAddsTheCriterion) {
    MainWindow& window = Open();
    SelectKind(window, 2);
    WithEdit(window).SetValue(";");
    SendKey(WithEdit(window), WXK_RETURN);
    ASSERT_EQ(CriteriaList(window).RowCount(), 1);
    EXPECT_EQ(CriteriaList(window).CellText(0, 0), R"(Add to end of line ";")");
    // Polls because a focus change may take effect only after pending events have been processed.
    EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == &CriteriaCombo(window); }))
        << "the focus goes to the criteria combo";
}

TEST_F(MainWindowTest, CtrlEnterPutsALineBreakIntoTheEdits) {
    MainWindow& window = Open();
    for (wxTextCtrl* edit : {&ThisEdit(window), &WithEdit(window)}) {
        edit->SetValue("ab");
        // SetValue does not promise to leave the insertion point at the end, and the line break
        // goes in wherever that point is.
        edit->SetInsertionPointEnd();
        EXPECT_TRUE(SendKey(*edit, WXK_RETURN, wxMOD_CONTROL));
        // Writing at the insertion point shows that it moved behind the new break: "ab", break,
        // "c". Had it stayed in front, the "c" would be on the first line.
        edit->WriteText("c");
        EXPECT_EQ(edit->GetValue(), "ab\nc");
    }
    // Plain Enter in these fields adds a criterion, so Enter with Ctrl must not do that as well.
    EXPECT_EQ(CriteriaList(window).RowCount(), 0);
}

TEST_F(MainWindowTest, GoWithoutCriteriaAsksForOne) {
    MainWindow& window = Open();
    wxTEST_DIALOG(Click(window, ids::Go),
                  ExpectMessageBox("You must have at least 1 edit criteria defined!"));
    // The refusal must leave no trace of a run: the running state is off, Go stays enabled and the
    // gauge stays hidden.
    EXPECT_FALSE(Access::Running(window));
    EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == &CriteriaCombo(window); }))
        << "the focus goes to the criteria combo";
    EXPECT_TRUE(Get<wxButton>(window, ids::Go).IsEnabled());
    EXPECT_FALSE(Get<wxGauge>(window, ids::Progress).IsShown());
}

TEST_F(MainWindowTest, RunLockedControlsAreTheSix) {
    MainWindow& window = Open();
    // Switches the running state on through Access, so the locking can be checked without
    // collecting any files.
    Access::SetRunning(window, true);
    for (int id : {ids::AddFiles, ids::Go, ids::FileList, ids::AddCriterion, ids::Down, ids::Up}) {
        EXPECT_FALSE(window.FindWindow(id)->IsEnabled()) << id;
    }
    // The criteria texts, the folder fields and the options stay usable during a run. Locking one
    // of them by mistake fails here.
    for (int id : {ids::FileTypes, ids::FromWhere, ids::CriteriaCombo, ids::ThisEdit, ids::WithEdit,
                   ids::CriteriaList, ids::IncludeSubdirs, ids::ShowReport}) {
        EXPECT_TRUE(window.FindWindow(id)->IsEnabled()) << id;
    }
    // Ends the run with the Cancel button instead of Access, so the unlocking is tested on the
    // path a user takes.
    Click(window, ids::CancelRun);
    for (int id : {ids::AddFiles, ids::Go, ids::FileList, ids::AddCriterion, ids::Down, ids::Up}) {
        EXPECT_TRUE(window.FindWindow(id)->IsEnabled()) << id;
    }
    EXPECT_EQ(window.GetStatusBar()->GetStatusText(0), "0 files selected for editing");
}

// Tries the same Close() twice, with and without an edit run, so that the run is the only
// difference between refusal and success.
TEST_F(MainWindowTest, CloseIsRefusedDuringAnEditRun) {
    MainWindow& window = Open();
    // Changes a field first, so that a close which saved its settings would have something new to
    // write.
    FromWhere(window).SetValue("/somewhere/else");
    Access::SetEditing(window, true);
    // Close() returns false when the close event is vetoed.
    wxTEST_DIALOG(EXPECT_FALSE(window.Close()),
                  ExpectMessageBox("Please wait until the file editing is done before closing."));
    // Destroying a top-level window is deferred, so the checks below would come too early without
    // handling the pending events.
    PumpEvents();
    EXPECT_FALSE(wxTopLevelWindows.IsEmpty());
    EXPECT_TRUE(window.IsShown());
    EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "nothing may be saved";

    Access::SetEditing(window, false);
    EXPECT_TRUE(window.Close());
    // The file appears now, which shows that its absence above came from the refusal and not from
    // a wrong path.
    EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
}

// A run that ends while the message that closing waits for it is up shows its report once the
// message is closed, not on top of it.
TEST_F(MainWindowTest, AReportDueWhileCloseIsRefusedComesAfterTheMessage) {
    MainWindow& window = Open();
    Access::SetEditing(window, true);
    // The hook's OnInvoked is called where the message box would be shown modally. Code placed in
    // it therefore runs while the message counts as open, which is the moment this test needs.
    class RefusalWhileTheRunEnds
        : public wxExpectModalBase<wxMessageDialog, RefusalWhileTheRunEnds> {
    public:
        // Takes the flag by reference because its value matters when the message comes up, not
        // when the expectation is built.
        RefusalWhileTheRunEnds(MainWindow& window, const bool& reportShown)
            : m_window(window), m_reportShown(reportShown) {}

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override {
            EXPECT_EQ(dlg->GetMessage(),
                      "Please wait until the file editing is done before closing.");
            Report report;
            report.lines.push_back({ReportStatus::Updated, "/d/a.txt"});
            // Ends the run first and then asks for the report, both while Close() is still waiting
            // for the message to return.
            Access::SetEditing(m_window, false);
            Access::ShowReport(m_window, std::move(report));
            EXPECT_FALSE(m_reportShown) << "the report opened on top of the message";
            // Stands for the user pressing OK; only after this return may the report appear.
            return wxID_OK;
        }

    private:
        MainWindow& m_window;
        const bool& m_reportShown;
    };
    Lines lines;
    bool reportShown = false;
    // The expectations are met in the order given, so the message has to come first and the report
    // second.
    wxTEST_DIALOG(EXPECT_FALSE(window.Close()), RefusalWhileTheRunEnds(window, reportShown),
                  ExpectReport(lines, &reportShown));
    EXPECT_EQ(lines, (Lines{{"/d/a.txt", "Updated"}}));
}

// Escape is sent twice: once with a collection running, which it must stop, and once with nothing
// running, when it must leave the window open.
TEST_F(MainWindowTest, EscapeStopsACollectionAndNeverClosesTheWindow) {
    MainWindow& window = Open();
    Access::SetRunning(window, true);
    EXPECT_TRUE(SendKey(FileTypes(window), WXK_ESCAPE));
    EXPECT_FALSE(Access::Running(window));

    FileTypes(window).SetValue("*.txt");
    EXPECT_TRUE(SendKey(FileTypes(window), WXK_ESCAPE));
    PumpEvents();
    // A closed top-level window can linger until idle time, so its visibility alone is not enough.
    // This asks whether its destruction has been scheduled.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&window));
    EXPECT_TRUE(window.IsShown());
    // Closing writes this file, as the test of the refused close shows, so its absence is further
    // evidence that no close happened.
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

TEST_F(MainWindowTest, LabelMnemonicsFocusTheControlAfterTheLabel) {
    MainWindow& window = Open();
    // The keys are taken (and not passed on to the menu bar) when a label has the mnemonic.
    const struct {
        int key;
        int focused;
    } cases[] = {{'T', ids::FileTypes},
                 {'E', ids::Exclude},
                 {'O', ids::FromWhere},
                 {'S', ids::FileList},
                 {'R', ids::CriteriaCombo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.key));
        // Each key is sent from the same edit, so the label is found from elsewhere in the window,
        // not only from its neighbour.
        EXPECT_TRUE(SendKey(ThisEdit(window), c.key, wxMOD_ALT));
        wxWindow* wanted = window.FindWindow(c.focused);
        EXPECT_TRUE(WaitFor([&] {
            wxWindow* focus = wxWindow::FindFocus();
            // Some controls are built from several windows and give the focus to an inner one, so
            // a focused child of the wanted control counts too.
            return focus == wanted || (focus != nullptr && focus->GetParent() == wanted);
        }));
    }
    // The menu bar's keys are left to it.
    for (const int key : {'F', 'C', 'H', 'Q'}) {
        SCOPED_TRACE(static_cast<char>(key));
        // False means that nobody in the window took the key, which leaves it free to open a menu.
        EXPECT_FALSE(SendKey(ThisEdit(window), key, wxMOD_ALT));
    }

    // While a run locks the file list, its label's key is left to the rest of the window.
    Access::SetRunning(window, true);
    PumpEvents();
    EXPECT_FALSE(SendKey(ThisEdit(window), 'S', wxMOD_ALT));
    Access::SetRunning(window, false);
}

// Alt with a letter does one thing: a button or a check box sharing its mnemonic with another
// shown one would only move the focus between them, and a label sharing a menu's would keep the
// menu from opening. Checked idle (Replace chosen, so its matching options show), while files
// are collected (Cancel shows) and while they are edited (Go reads Stop).
TEST_F(MainWindowTest, NoTwoControlsOrMenusShownShareAMnemonic) {
    MainWindow& window = Open();
    // Builds a map from the upper-case mnemonic to all labels using it, read from the live window
    // so that each state gives its own result. "Dow&n" is filed under N.
    const auto mnemonics = [&window] {
        std::map<wxUniChar, wxArrayString> found;
        const auto add = [&found](const wxString& label) {
            const int amp = label.Find('&');
            // Skips labels without an ampersand and those ending in one, which have no letter
            // after it. Find returns a signed -1 for no match, so that is ruled out before the
            // cast to an unsigned index.
            if (amp != wxNOT_FOUND && static_cast<std::size_t>(amp) + 1 < label.length()) {
                // Upper case on both sides, because Alt with a letter makes no difference between
                // "&d" and "&D".
                found[wxToupper(label[static_cast<std::size_t>(amp) + 1])].Add(label);
            }
        };
        const wxMenuBar& bar = *window.GetMenuBar();
        for (std::size_t i = 0; i < bar.GetMenuCount(); ++i) {
            add(bar.GetMenuLabel(i));
        }
        // Walks the window tree with an explicit stack, so controls inside nested panels are found
        // as well.
        std::vector<wxWindow*> pending{&window};
        while (!pending.empty()) {
            wxWindow* const at = pending.back();
            pending.pop_back();
            for (wxWindow* child : at->GetChildren()) {
                // A skipped child is not pushed, so everything inside a hidden panel is left out
                // with it. Top-level children are windows of their own with their own mnemonics.
                if (!child->IsShown() || child->IsTopLevel()) {
                    continue;
                }
                pending.push_back(child);
                // A label's mnemonic counts even while the control it names is disabled: the
                // toolkit still holds it for the label.
                const bool labelled = dynamic_cast<wxStaticText*>(child) != nullptr ||
                                      dynamic_cast<wxButton*>(child) != nullptr ||
                                      dynamic_cast<wxCheckBox*>(child) != nullptr;
                if (labelled && child->IsEnabled()) {
                    add(child->GetLabel());
                }
            }
        }
        return found;
    };
    for (const int state : {0, 1, 2}) {
        SCOPED_TRACE(state);
        // Clears the collecting state left by the previous round; otherwise state 2 would test
        // editing and collecting together.
        Access::SetRunning(window, false);
        if (state == 1) {
            Access::SetRunning(window, true);
        } else if (state == 2) {
            Access::SetEditing(window, true);
        }
        PumpEvents();
        for (const auto& [key, labels] : mnemonics()) {
            // Prints the labels that collide, since the count alone would not tell which control
            // to change.
            EXPECT_EQ(labels.size(), 1u) << wxJoin(labels, ',').utf8_string();
        }
    }
    Access::SetEditing(window, false);
}

TEST_F(MainWindowTest, HelpIsFoundInTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow. A failed EXPECT does not return early, so the last line
    // is still reached.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    const std::filesystem::path page = m_dir.Write("help.htm", "<html></html>");
    EXPECT_EQ(MainWindow::HelpFilePath(), page);
    std::filesystem::current_path(previous);
}

TEST_F(MainWindowTest, HelpWithoutABrowserSaysWhereThePageIs) {
    MainWindow& window = Open();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    const std::filesystem::path page = m_dir.Write("help.htm", "<html></html>");
    FakeOpener opener(m_dir);
    // An opener that finds no application for the page.
    const auto script = m_dir.Write("bin/xdg-open", "#!/bin/sh\nexit 3\n");
    // Without the execute permission the script could not be started, and its exit status would
    // never be seen.
    chmod(script.c_str(), 0755);
    // The opener runs as a separate process, so its failure arrives some time after the command.
    // The wait has a condition that never holds: it just gives the message up to two seconds to
    // appear while the hook is active.
    wxTEST_DIALOG(
        {
            SendMenuCommand(window, ids::HelpIndex);
            WaitFor([] { return false; }, std::chrono::seconds(2));
        },
        ExpectMessageBox(
            "No program could be found to show the help page. It is at:\n" + page.string(),
            wxICON_INFORMATION));
    std::filesystem::current_path(previous);
}

TEST_F(MainWindowTest, FileListShowsPathsAndKeepsTheirBytes) {
    MainWindow& window = Open();
    auto& list = Get<FileList>(window, ids::FileList);
    // The second name holds single bytes e9, which are not valid UTF-8, and the third holds the
    // same letters as proper UTF-8. File names on Linux are plain bytes, so both can occur.
    std::vector<std::string> paths = {"/a/one.htm", "/b/\xe9t\xe9.htm", "/c/\xc3\xa9t\xc3\xa9.htm"};
    Access::AppendFiles(window, paths);
    // A second call must append to the rows already there, not replace them.
    Access::AppendFiles(window, {"/d/four.htm"});
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.RowCount(), 4);
    // The path must come back byte for byte, since a path rebuilt from the displayed text could no
    // longer open the file.
    EXPECT_EQ(list.Path(1), paths[1]);
    // Each invalid byte is shown as one replacement character, so "\xe9t\xe9" becomes three
    // characters. The name and the folder are split at the last slash.
    const std::vector<std::pair<std::string, std::string>> rows = {{"one.htm", "/a"},
                                                                   {"\uFFFDt\uFFFD.htm", "/b"},
                                                                   {"\u00e9t\u00e9.htm", "/c"},
                                                                   {"four.htm", "/d"}};
    for (long row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list.CellText(row, FileList::NameColumn).utf8_string(), rows[row].first);
        EXPECT_EQ(list.CellText(row, FileList::FolderColumn).utf8_string(), rows[row].second);
    }
    // Nothing is selected here; the command works on the whole list and must empty the rows and
    // the stored paths together.
    SendMenuCommand(window, ids::DeleteAllFiles);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(MainWindowTest, GoEditsEveryFileWithEveryCriterionAndReports) {
    MainWindow& window = Open();
    const auto a = m_dir.Write("a.htm", "<p>old</p>\n");
    const auto b = m_dir.Write("b.htm", "nothing here\n");
    // Never created, so the run has to deal with a listed file that no longer exists.
    const auto gone = m_dir.path() / "gone.htm";
    Access::AppendFiles(window, {a, b, gone});
    // The two criteria are applied in this order, and the second one touches every line whether or
    // not the first found anything.
    AddCriterion(window, 0, "old", "new");
    AddCriterion(window, 2, "", ";");
    FromWhere(window).SetValue("/run/dir");

    std::vector<std::pair<std::string, std::string>> lines;
    // The run continues after the click returns and may even be over by then, so the first check
    // accepts either state. The wait needs both the end of editing and a filled report, because
    // the expected report dialog is what fills the lines.
    wxTEST_DIALOG(
        {
            Click(window, ids::Go);
            EXPECT_TRUE(Access::Editing(window) || !lines.empty());
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        // Adding to the lines of a missing file is an access error, shown while the run waits.
        ExpectMessageBox("An error has occurred while attempting file access on: " + gone.string() +
                         "\nNo such file or directory"),
        ExpectReport(lines));

    // The semicolon goes in front of the line break, and the replaced text keeps its surroundings.
    EXPECT_EQ(ReadFile(a), "<p>new</p>;\n");
    EXPECT_EQ(ReadFile(b), "nothing here;\n");
    EXPECT_EQ(window.GetStatusBar()->GetStatusText(1), "3 changes made in 3 files");
    EXPECT_EQ(window.GetStatusBar()->GetStatusText(2), "Ready");
    // The report keeps the order of the file list. b.htm counts as updated although "old" does not
    // occur in it, because the second criterion changed it, and the missing file gets a line of
    // its own.
    EXPECT_EQ(lines,
              (std::vector<std::pair<std::string, std::string>>{
                  {a.string(), "Updated"}, {b.string(), "Updated"}, {gone.string(), "Not found"}}));
    EXPECT_FALSE(FindControl<wxGauge>(window, ids::Progress).IsShown());
    // The same six controls that a run locks must be usable again, even though one file failed.
    for (int id : {ids::AddFiles, ids::Go, ids::FileList, ids::AddCriterion, ids::Down, ids::Up}) {
        EXPECT_TRUE(window.FindWindow(id)->IsEnabled()) << id;
    }
    // Go took the run's settings and moved them to the top of the recent lists.
    EXPECT_EQ(Access::Model(window).startFolder, "/run/dir");
    EXPECT_EQ(FromWhere(window).GetString(0), "/run/dir");
}

TEST_F(MainWindowTest, WithoutTheReportOptionGoShowsNoReport) {
    MainWindow& window = Open();
    const auto a = m_dir.Write("a.txt", "x\n");
    Access::AppendFiles(window, {a});
    AddCriterion(window, 3, "", "top");
    // SetValue sends no check box event, so the window has to look at the box's state itself for
    // this to have an effect.
    FindControl<wxCheckBox>(window, ids::ShowReport).SetValue(false);
    Click(window, ids::Go);  // a report would be an unexpected dialog
    EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
    // Handles what is still queued, so that a report opened late fails this test instead of
    // disturbing the next one.
    PumpEvents();
    // The added text becomes a line of its own in front of the old first line.
    EXPECT_EQ(ReadFile(a), "top\nx\n");
    // With a count of one, both nouns are in the singular, unlike "0 changes made in 0 files" at
    // the start.
    EXPECT_EQ(window.GetStatusBar()->GetStatusText(1), "1 change made in 1 file");
}

}  // namespace
}  // namespace brevanto::test
