// SPDX-License-Identifier: MIT
// The preview: what the builder keeps of a dry run, and the dialog's check boxes, Apply and
// Cancel, and its coloured differences.
#include "app/PreviewDialog.h"

#include <wx/dataview.h>
#include <wx/stc/stc.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "app/Ids.h"
#include "engine/UnifiedDiff.h"

namespace brevanto::test {
namespace {

using enum FileStatus;

// Tells `builder` that file `index` would change, as a dry run tells a file held whole: its diff
// in one part.
void TellChange(PreviewBuilder& builder, std::size_t index, const std::string& path,
                std::string_view oldText, std::string_view newText) {
    std::string diff;
    diff::AppendUnifiedDiff(diff, path, oldText, newText);
    builder.FileDiffPart(index, path, diff);
}

// A preview of three files, built as a dry run tells it: the second file changes in two places
// through two commands.
Preview ThreeFiles() {
    PreviewBuilder builder;
    const std::vector<FileStatus> one = {Updated, Unchanged};
    const std::vector<FileStatus> two = {Updated, Updated};
    TellChange(builder, 0, "/d/a.txt", "alpha 2025 beta\n", "alpha 2026 beta\n");
    builder.FileFinished(0, one);
    builder.FileFinished(1, std::vector<FileStatus>{Unchanged, Unchanged});
    TellChange(builder, 2, "/d/b.txt", "x\ny\nz\n", "x\nY!\nz\nend\n");
    builder.FileFinished(2, two);
    TellChange(builder, 3, "/d/c d.txt", "old", "new");
    builder.FileFinished(3, one);
    return builder.Take("4 changes would be made in 3 files");
}

TEST(PreviewBuilderTest, KeepsEachChangedFilesDiffAndItsChanges) {
    const Preview preview = ThreeFiles();
    EXPECT_EQ(preview.summary, "4 changes would be made in 3 files");
    ASSERT_EQ(preview.files.size(), 3u);
    EXPECT_EQ(preview.files[0].path, "/d/a.txt");
    // The count is the number of Updated statuses, not of hunks: the second file has two although
    // both its changes lie in a single hunk.
    EXPECT_EQ(preview.files[0].changes, 1u);
    EXPECT_EQ(preview.files[0].diff,
              "--- /d/a.txt\n+++ /d/a.txt\n@@ -1 +1 @@\n-alpha 2025 beta\n+alpha 2026 beta\n");
    EXPECT_EQ(preview.files[1].changes, 2u);
    EXPECT_FALSE(preview.files[1].diffCut);
    EXPECT_EQ(preview.files[2].path, "/d/c d.txt");
}

TEST(PreviewBuilderTest, AFileTooLargeToShowIsListedWithItsChangesAndSizes) {
    PreviewBuilder builder;
    // Only the sizes are told here, so the diff stays empty and the note carries them instead. The
    // changes are still counted from the statuses, two Updated of three.
    builder.FileChangeNotShown(4, "/d/big.log", 100, 112);
    const FileStatus statuses[] = {FileStatus::Updated, FileStatus::Unchanged, FileStatus::Updated};
    builder.FileFinished(4, statuses);
    const Preview preview = builder.Take({});
    ASSERT_EQ(preview.files.size(), 1u);
    EXPECT_EQ(preview.files[0].path, "/d/big.log");
    EXPECT_EQ(preview.files[0].changes, 2u);
    EXPECT_TRUE(preview.files[0].diff.empty());
    EXPECT_NE(preview.files[0].note.find("from 100 to 112 bytes"), std::string::npos);
}

// 100 lines, and the same lines each changed.
std::pair<std::string, std::string> HundredLinesChanged() {
    std::string oldText;
    std::string newText;
    for (int i = 0; i < 100; ++i) {
        // Both texts have the same line lengths and no line in common, so every line counts as
        // changed and the diff is far longer than the limits used below.
        oldText += "line " + std::to_string(i) + "\n";
        newText += "LINE " + std::to_string(i) + "\n";
    }
    return {oldText, newText};
}

TEST(PreviewBuilderTest, DiffsAreCutAtTheLimits) {
    const auto [oldText, newText] = HundredLinesChanged();
    PreviewBuilder builder(/*perFileLimit=*/500, /*totalLimit=*/800);
    for (std::size_t i = 0; i < 3; ++i) {
        TellChange(builder, i, "/f" + std::to_string(i), oldText, newText);
    }
    const Preview preview = builder.Take({});
    ASSERT_EQ(preview.files.size(), 3u);
    // Each file keeps what is left of the total, at most the per-file limit.
    const std::size_t first = preview.files[0].diff.size();
    const std::vector<std::size_t> limits = {500, 800 - first,
                                             800 - first - preview.files[1].diff.size()};
    EXPECT_LT(limits[2], 20u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PreviewFile& file = preview.files[i];
        EXPECT_TRUE(file.diffCut);
        EXPECT_LE(file.diff.size(), limits[i]);
        EXPECT_GT(file.diff.size() + 20, limits[i]) << "cut at the line end before the limit";
        if (!file.diff.empty()) {
            EXPECT_EQ(file.diff.back(), '\n');
        }
    }
}

// A file too large to be held tells its diff in parts: kept and cut as the same diff told whole,
// and counted by its FileFinished.
TEST(PreviewBuilderTest, ADiffToldInPartsIsKeptAndCutAsTheWholeOne) {
    const auto [oldText, newText] = HundredLinesChanged();
    const FileStatus statuses[] = {FileStatus::Updated, FileStatus::Updated};
    for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
        SCOPED_TRACE(part);
        PreviewBuilder whole(/*perFileLimit=*/500, /*totalLimit=*/1300);
        PreviewBuilder parts(/*perFileLimit=*/500, /*totalLimit=*/1300);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string path = "/f" + std::to_string(i);
            // The second file's diff fits whole.
            const std::string_view newContent =
                i == 1 ? std::string_view(newText).substr(0, 12) : newText;
            TellChange(whole, i, path, oldText.substr(0, i == 1 ? 12 : oldText.size()), newContent);
            whole.FileFinished(i, statuses);
            std::string diff;
            diff::AppendUnifiedDiff(diff, path, oldText.substr(0, i == 1 ? 12 : oldText.size()),
                                    newContent);
            for (std::size_t at = 0; at < diff.size(); at += part) {
                parts.FileDiffPart(i, path, std::string_view(diff).substr(at, part));
            }
            parts.FileFinished(i, statuses);
        }
        const Preview expected = whole.Take({});
        const Preview got = parts.Take({});
        ASSERT_EQ(got.files.size(), expected.files.size());
        EXPECT_FALSE(expected.files[1].diffCut);
        EXPECT_TRUE(expected.files[3].diffCut);
        for (std::size_t i = 0; i < got.files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.files[i].path, expected.files[i].path);
            EXPECT_EQ(got.files[i].diff, expected.files[i].diff);
            EXPECT_EQ(got.files[i].diffCut, expected.files[i].diffCut);
            EXPECT_EQ(got.files[i].changes, 2u);
        }
    }
}

// What a kept diff shows of a change cut in part: its first removed lines (after the context
// before them), the count of those left out (from the line that stands for them), and the lines
// after that line.
struct CutChange {
    std::vector<std::string> removed;
    std::size_t passed = 0;
    std::vector<std::string> after;
};

CutChange ReadCutChange(const std::string& diff) {
    CutChange change;
    bool noted = false;
    for (std::size_t start = diff.find("\n@@") + 1; start < diff.size();) {
        const std::size_t end = diff.find('\n', start);
        const std::string line = diff.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("@@") || (change.removed.empty() && line.starts_with(' '))) {
            continue;
        }
        if (!noted && line.starts_with("\\ ")) {
            noted = true;
            change.passed = std::stoul(line.substr(2));
        } else if (!noted && line.starts_with('-')) {
            change.removed.push_back(line);
        } else if (noted) {
            change.after.push_back(line);
        } else {
            ADD_FAILURE() << "before the note: " << line;
        }
    }
    EXPECT_TRUE(noted) << diff;
    return change;
}

// `count` lines "PREFIX N", N from 0.
std::string NumberedLines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += prefix + std::to_string(i) + "\n";
    }
    return text;
}

// A cut in the removed lines of a change still shows the change: the start of its removed lines,
// a line that counts the rest of them, and the start of its added lines, up to the limit, each
// side at least a line and cut at a line's end; the same whether the diff is told whole or in
// parts.
TEST(PreviewBuilderTest, ACutChangeKeepsTheStartOfBothItsSides) {
    const auto [oldText, newText] = HundredLinesChanged();
    std::string diff;
    diff::AppendUnifiedDiff(diff, "/f", oldText, newText);
    for (const std::size_t part : {std::size_t{1}, std::size_t{7}, diff.size()}) {
        SCOPED_TRACE(part);
        PreviewBuilder builder(/*perFileLimit=*/500, /*totalLimit=*/800);
        for (std::size_t at = 0; at < diff.size(); at += part) {
            builder.FileDiffPart(0, "/f", std::string_view(diff).substr(at, part));
        }
        const PreviewFile file = builder.Take({}).files.at(0);
        EXPECT_TRUE(file.diffCut);
        EXPECT_LE(file.diff.size(), 500u);
        EXPECT_EQ(file.diff.rfind("--- /f\n+++ /f\n@@ -1,100 +1,100 @@\n-line 0\n", 0), 0u);
        const CutChange change = ReadCutChange(file.diff);
        ASSERT_FALSE(change.removed.empty());
        EXPECT_EQ(change.removed.size() + change.passed, 100u);
        ASSERT_FALSE(change.after.empty());
        EXPECT_GE(change.after.size(), change.removed.size()) << "the added side has as much room";
        for (std::size_t i = 0; i < change.removed.size(); ++i) {
            EXPECT_EQ(change.removed[i], "-line " + std::to_string(i));
        }
        for (std::size_t i = 0; i < change.after.size(); ++i) {
            EXPECT_EQ(change.after[i], "+LINE " + std::to_string(i));
        }
    }
}

// The removed lines a change passes over end where the change does: at its added lines (the
// cut fell in them, and the removed ones took most of the room), at a context line (lines only
// removed), or at the end of the diff; what follows is kept up to the limit.
TEST(PreviewBuilderTest, TheRemovedLinesPassedOverEndWithTheirChange) {
    std::string longOld;
    std::string shortNew;
    for (int i = 0; i < 10; ++i) {
        longOld += "line " + std::to_string(i) + std::string(40, 'x') + "\n";
        shortNew += std::to_string(i) + "\n";
    }
    const struct {
        const char* name;
        std::string oldText;
        std::string newText;
        std::size_t limit;
        std::size_t removed;
        std::vector<std::string> after;
    } cases[] = {
        {"cut in the added lines",
         longOld + "end\n",
         shortNew + "end\n",
         470,
         10,
         {"+0", "+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8", "+9", " end"}},
        {"lines only removed",
         NumberedLines("line ", 100) + "a\nb\n",
         "a\nb\n",
         500,
         100,
         {" a", " b"}},
        {"lines removed at the end", "a\n" + NumberedLines("line ", 100), "a\n", 500, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewBuilder builder(c.limit, c.limit);
        TellChange(builder, 0, "/f", c.oldText, c.newText);
        builder.FileFinished(0, std::vector<FileStatus>{Updated});
        const PreviewFile file = builder.Take({}).files.at(0);
        EXPECT_LE(file.diff.size(), c.limit);
        EXPECT_FALSE(file.diffCut) << "what follows the change fits";
        const CutChange change = ReadCutChange(file.diff);
        ASSERT_FALSE(change.removed.empty());
        EXPECT_EQ(change.removed.size() + change.passed, c.removed);
        EXPECT_EQ(change.after, c.after);
    }
}

class PreviewDialogTest : public GuiTest {
protected:
    // Ticks or unticks row `row` as a click on its check box does: through the model, which
    // tells the list's handlers.
    static void Tick(PreviewDialog& dlg, long row, bool ticked) {
        PreviewList& list = dlg.List();
        list.GetModel()->ChangeValue(wxVariant(ticked), list.RowItem(row), PreviewList::kApply);
    }

    static void Select(PreviewDialog& dlg, long row) { SelectOnly(dlg.List(), row); }
};

TEST_F(PreviewDialogTest, ListsTheFilesTickedWithTheirChanges) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    EXPECT_EQ(dlg.GetTitle(), "Preview");
    EXPECT_TRUE(dlg.HasFlag(wxRESIZE_BORDER));
    const PreviewList& rows = dlg.List();
    ASSERT_EQ(rows.RowCount(), 3);
    for (long row = 0; row < 3; ++row) {
        EXPECT_TRUE(rows.Ticked(row));
    }
    EXPECT_EQ(dlg.List().GetColumn(1)->GetTitle(), "Changes");
    EXPECT_EQ(rows.CellText(1, PreviewList::kChanges), "2");
    EXPECT_EQ(rows.CellText(1, PreviewList::kPath), "/d/b.txt");
    EXPECT_EQ(dlg.TickedFiles(), (std::vector<std::string>{"/d/a.txt", "/d/b.txt", "/d/c d.txt"}));
    EXPECT_EQ(FindControl<wxButton>(dlg, wxID_OK).GetLabel(), "&Apply");
}

TEST_F(PreviewDialogTest, ApplyHandsBackTheTickedFilesOnly) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    EXPECT_EQ(dlg.SummaryText(), "4 changes would be made in 3 files");
    Tick(dlg, 1, false);
    EXPECT_EQ(dlg.SummaryText(),
              "4 changes would be made in 3 files; Apply makes 2 changes in the 2 files ticked");
    const int result = ShowModalAndDo(dlg, [&] { Click(dlg, wxID_OK); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg.TickedFiles(), (std::vector<std::string>{"/d/a.txt", "/d/c d.txt"}));
}

TEST_F(PreviewDialogTest, NothingTickedLeavesApplyOff) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    auto& apply = FindControl<wxButton>(dlg, wxID_OK);
    for (long row = 0; row < 3; ++row) {
        Tick(dlg, row, false);
    }
    EXPECT_FALSE(apply.IsEnabled());
    Tick(dlg, 2, true);
    EXPECT_TRUE(apply.IsEnabled());
    EXPECT_EQ(ShowModalAndDo(dlg, [&] { Click(dlg, wxID_CANCEL); }), wxID_CANCEL);
}

// Tick All and Untick All set every file at once, from any mix of ticks, the list is told of the
// rows in sight, and Apply and the summary follow; a file ticked again after Untick All is the
// one Apply hands back.
TEST_F(PreviewDialogTest, TickAllAndUntickAllSetEveryFile) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    const auto& apply = FindControl<wxButton>(dlg, wxID_OK);
    std::set<long> told;
    dlg.List().Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [&](wxDataViewEvent& event) {
        event.Skip();
        told.insert(dlg.List().ItemRow(event.GetItem()));
    });
    const char* const all = "4 changes would be made in 3 files";
    const char* const none =
        "4 changes would be made in 3 files; Apply makes 0 changes in the 0 files ticked";
    Tick(dlg, 1, false);
    const struct {
        int button;
        bool ticked;
        const char* summary;
    } cases[] = {{ids::PreviewUntickAll, false, none},
                 {ids::PreviewTickAll, true, all},
                 {ids::PreviewUntickAll, false, none}};
    const int result = ShowModalAndDo(dlg, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            told.clear();
            Click(dlg, c.button);
            EXPECT_EQ(told, (std::set<long>{0, 1, 2})) << "the rows in sight are redrawn";
            for (long row = 0; row < 3; ++row) {
                EXPECT_EQ(dlg.List().Ticked(row), c.ticked) << row;
            }
            EXPECT_EQ(apply.IsEnabled(), c.ticked);
            EXPECT_EQ(dlg.SummaryText(), c.summary);
        }
        Tick(dlg, 2, true);
        EXPECT_EQ(dlg.SummaryText(),
                  "4 changes would be made in 3 files; Apply makes 1 change in the 1 file ticked");
        Click(dlg, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg.TickedFiles(), std::vector<std::string>{"/d/c d.txt"});
}

// A long list is told to the view in slices after the dialog is shown; meanwhile every file is
// ticked and counted, fed to the view or not, Tick All and Untick All reach the files not fed
// yet, and Apply hands back the ticked files in list order.
TEST_F(PreviewDialogTest, WorksWhileItsRowsAreStillBeingFed) {
    constexpr long kFiles = 400000;
    Preview preview;
    preview.summary = "many changes";
    preview.files.resize(kFiles);
    for (long row = 0; row < kFiles; ++row) {
        PreviewFile& file = preview.files[static_cast<std::size_t>(row)];
        file.path = "/d/f" + std::to_string(row);
        file.changes = 2;
    }
    const std::string firstDiff = "--- /d/f0\n+++ /d/f0\n@@ -1 +1 @@\n-a\n+b\n";
    preview.files[0].diff = firstDiff;
    PreviewDialog dlg(nullptr, std::move(preview));
    PreviewList& list = dlg.List();
    ASSERT_EQ(list.RowCount(), kFiles);
    ASSERT_LT(list.ViewRowCount(), kFiles) << "the view is told of the rows later";
    EXPECT_TRUE(list.IsRowSelected(0));
    EXPECT_EQ(dlg.DiffView().GetText().utf8_string(), firstDiff) << "the first file is shown";
    EXPECT_EQ(dlg.SummaryText(), "many changes") << "every file is ticked";
    EXPECT_EQ(dlg.TickedFiles().size(), static_cast<std::size_t>(kFiles));

    const auto& apply = FindControl<wxButton>(dlg, wxID_OK);
    const int result = ShowModalAndDo(dlg, [&] {
        ASSERT_LT(list.ViewRowCount(), kFiles) << "still being fed";
        Tick(dlg, 1, false);
        EXPECT_EQ(dlg.SummaryText(),
                  "many changes; Apply makes 799998 changes in the 399999 files ticked");
        Click(dlg, ids::PreviewUntickAll);
        EXPECT_FALSE(list.Ticked(kFiles - 1));
        EXPECT_FALSE(apply.IsEnabled());
        Click(dlg, ids::PreviewTickAll);
        EXPECT_TRUE(list.Ticked(kFiles - 1));
        EXPECT_TRUE(apply.IsEnabled());
        EXPECT_EQ(dlg.SummaryText(), "many changes");
        Tick(dlg, 2, false);
        EXPECT_LT(list.ViewRowCount(), kFiles);
        Click(dlg, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    const std::vector<std::string> ticked = dlg.TickedFiles();
    ASSERT_EQ(ticked.size(), static_cast<std::size_t>(kFiles - 1));
    EXPECT_EQ(ticked[1], "/d/f1");
    EXPECT_EQ(ticked[2], "/d/f3");
    EXPECT_EQ(ticked.back(), "/d/f" + std::to_string(kFiles - 1));
}

TEST_F(PreviewDialogTest, ShowsTheSelectedFilesDiffColouredWithTheChangedPartMarked) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    wxStyledTextCtrl& view = dlg.DiffView();
    const auto text = [&] { return view.GetText().utf8_string(); };
    // rfind with start position 0 can match only at the very beginning, so this tests how the text
    // starts.
    EXPECT_EQ(text().rfind("--- /d/a.txt\n", 0), 0u) << "the first file is shown at once";
    EXPECT_TRUE(view.GetReadOnly());

    const std::string shown = text();
    // The view counts positions in bytes, and so does find on UTF-8 text, so the offsets can be
    // used directly. Each one points at the line's leading minus or plus sign.
    const auto removed = static_cast<int>(shown.find("-alpha"));
    const auto added = static_cast<int>(shown.find("+alpha"));
    EXPECT_EQ(view.GetStyleAt(removed + 2), wxSTC_DIFF_DELETED);
    EXPECT_EQ(view.GetStyleAt(added + 2), wxSTC_DIFF_ADDED);
    // "alpha 202" and " beta" are common; only the year's last digit is marked.
    const auto marked = [&](int pos) { return view.IndicatorAllOnFor(pos); };
    // The result is a bit set with one bit per indicator. Comparing for equality shows that
    // indicator 8 is on for removed text, or 9 for added text, and that no other one is.
    EXPECT_EQ(marked(removed + 1 + 9), 1 << 8);
    EXPECT_EQ(marked(added + 1 + 9), 1 << 9);
    for (const int pos : {removed + 1 + 8, removed + 1 + 10, added + 1, added + 1 + 10}) {
        EXPECT_EQ(marked(pos), 0) << pos;
    }

    Select(dlg, 1);
    EXPECT_EQ(text(), "--- /d/b.txt\n+++ /d/b.txt\n@@ -1,3 +1,4 @@\n x\n-y\n+Y!\n z\n+end\n");
    // "y" and "Y!" have no character in common, so both characters of the new line are marked.
    const auto y = static_cast<int>(text().find("+Y!"));
    EXPECT_EQ(marked(y + 1), 1 << 9);
    EXPECT_EQ(marked(y + 2), 1 << 9);
    EXPECT_EQ(marked(static_cast<int>(text().find("+end")) + 1), 0) << "an added line, no pair";
}

// Whether the focus of `dlg`, shown, goes where `wanted` says once `move` has moved it from
// `from`. The windows of tests run beside this one may take the display's focus, and a dialog
// without it is not told where its focus goes: a try that loses it is made again.
bool FocusMoves(wxDialog& dlg, wxWindow& from, const std::function<void()>& move,
                const std::function<bool(wxWindow&)>& wanted) {
    const auto focusIs = [&](const std::function<bool(wxWindow&)>& is) {
        wxWindow* focus = wxWindow::FindFocus();
        return focus != nullptr &&
               (is(*focus) || (focus->GetParent() != nullptr && is(*focus->GetParent())));
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        dlg.Raise();
        if (!WaitFor([&] { return dlg.IsActive(); }, std::chrono::seconds(1))) {
            continue;
        }
        from.SetFocus();
        if (!WaitFor([&] { return focusIs([&](wxWindow& w) { return &w == &from; }); },
                     std::chrono::seconds(1))) {
            continue;
        }
        move();
        const bool moved = WaitFor([&] { return focusIs(wanted); }, std::chrono::seconds(1));
        if (moved || dlg.IsActive()) {
            return moved;
        }
    }
    ADD_FAILURE() << "the dialog could not keep the display's focus";
    return false;
}

// The read-only diff view passes Tab and Shift+Tab on, as any control does: the keyboard goes on
// to the buttons under the list and back to the list.
TEST_F(PreviewDialogTest, TabMovesOnFromTheDiffView) {
    PreviewDialog dlg(nullptr, ThreeFiles());
    wxStyledTextCtrl& view = dlg.DiffView();
    const std::string diff = view.GetText().utf8_string();
    ShowModalAndDo(dlg, [&] {
        EXPECT_TRUE(FocusMoves(
            dlg, view, [&] { SendKey(view, WXK_TAB); },
            [&](wxWindow& window) {
                return dynamic_cast<wxButton*>(&window) != nullptr && window.GetParent() == &dlg;
            }))
            << "Tab goes on to the buttons";
        EXPECT_TRUE(FocusMoves(
            dlg, view, [&] { SendKey(view, WXK_TAB, wxMOD_SHIFT); },
            [&](wxWindow& window) { return &window == &dlg.List(); }))
            << "Shift+Tab goes back to the list";
        dlg.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(view.GetText().utf8_string(), diff) << "the view is left as it was";
}

// When every line of a file changes and the cut falls in the removed lines, the first changed
// lines are still shown red and green with their changed parts marked, and the lines left out
// are said.
TEST_F(PreviewDialogTest, ACutChangeShowsItsFirstLinesBothWaysMarked) {
    std::string oldText;
    std::string newText;
    for (int i = 0; i < 200; ++i) {
        const std::string item = wxString::Format("item %06d ", i).utf8_string();
        oldText += item + "foo\n";
        newText += item + "bar\n";
    }
    PreviewBuilder builder(/*perFileLimit=*/1000, /*totalLimit=*/1000);
    TellChange(builder, 0, "/f", oldText, newText);
    PreviewDialog dlg(nullptr, builder.Take({}));
    wxStyledTextCtrl& view = dlg.DiffView();
    const std::string text = view.GetText().utf8_string();
    const auto marked = [&](std::size_t pos) {
        return view.IndicatorAllOnFor(static_cast<int>(pos));
    };
    for (const auto& [line, style, indicator] :
         {std::tuple{"\n-item 000000 foo\n", wxSTC_DIFF_DELETED, 1 << 8},
          std::tuple{"\n-item 000001 foo\n", wxSTC_DIFF_DELETED, 1 << 8},
          std::tuple{"\n+item 000000 bar\n", wxSTC_DIFF_ADDED, 1 << 9},
          std::tuple{"\n+item 000001 bar\n", wxSTC_DIFF_ADDED, 1 << 9}}) {
        SCOPED_TRACE(line);
        const std::size_t start = text.find(line);
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(view.GetStyleAt(static_cast<int>(start) + 3), style);
        EXPECT_EQ(marked(start + 2), 0) << "the common start";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(marked(start + 2 + 12 + i), indicator) << "the changed word";
        }
    }
    EXPECT_LT(text.find("\n-item 000001 foo\n"), text.find(" more removed lines are not shown\n"));
    EXPECT_LT(text.find(" more removed lines are not shown\n"), text.find("\n+item 000000 bar\n"));
    EXPECT_TRUE(text.ends_with("\n(The rest of this file's differences is not shown.)\n"));
}

// A long line shows the first 4,000 bytes of its body, cut before a character, and a mark that
// says how much is left out; its changed part is marked as far as it is shown, the mark as the
// changed part where that starts in what is left out, and the lines after keep their marks.
TEST_F(PreviewDialogTest, ALongLineShowsItsStartAndAMark) {
    const std::string tail(10000, 'b');
    std::string euros;
    for (int i = 0; i < 2000; ++i) {
        euros += "\u20ac";
    }
    const struct {
        std::string oldLine;
        std::string newLine;
        std::size_t shown;  // bytes of the body
        const char* mark;   // after them
        std::size_t changeFrom;
        std::size_t changeTo;  // the part marked, in the body
        bool markChanged;
    } cases[] = {
        {std::string(100, 'a') + "foo" + tail, std::string(100, 'a') + "bar" + tail, 4000,
         " [... 6,103 more bytes]", 100, 103, false},
        {tail + "foo", tail + "bar", 4000, " [... 6,003 more bytes]", 0, 0, true},
        {euros + "x", euros + "y", 3999, " [... 2,002 more bytes]", 0, 0, true},
        {"x1", "x2", 2, "", 1, 2, false},
    };
    std::string oldText;
    std::string newText;
    for (const auto& c : cases) {
        oldText += c.oldLine + "\n";
        newText += c.newLine + "\n";
    }
    PreviewBuilder builder;
    TellChange(builder, 0, "/f", oldText, newText);
    PreviewDialog dlg(nullptr, builder.Take({}));
    wxStyledTextCtrl& view = dlg.DiffView();
    const std::string text = view.GetText().utf8_string();
    constexpr int kGoesOn = 1 << 10;
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
        const auto& c = cases[i];
        for (const auto& [line, body, changed] :
             {std::tuple{3 + i, c.oldLine, 1 << 8}, std::tuple{3 + count + i, c.newLine, 1 << 9}}) {
            SCOPED_TRACE(line);
            const auto start = static_cast<std::size_t>(view.PositionFromLine(line));
            const auto end = static_cast<std::size_t>(view.GetLineEndPosition(line));
            EXPECT_EQ(text.substr(start + 1, end - start - 1), body.substr(0, c.shown) + c.mark);
            for (std::size_t at = 0; at < c.shown; ++at) {
                const bool inChange = at >= c.changeFrom && at < c.changeTo;
                ASSERT_EQ(view.IndicatorAllOnFor(static_cast<int>(start + 1 + at)),
                          inChange ? changed : 0)
                    << at;
            }
            if (*c.mark != '\0') {
                EXPECT_EQ(view.IndicatorAllOnFor(static_cast<int>(start + 1 + c.shown)),
                          kGoesOn | (c.markChanged ? changed : 0));
            }
        }
    }
}

TEST_F(PreviewDialogTest, ACutDiffSaysSo) {
    PreviewBuilder builder(/*perFileLimit=*/40, /*totalLimit=*/40);
    TellChange(builder, 0, "/a", "one\ntwo\nthree\n", "ONE\nTWO\nTHREE\n");
    TellChange(builder, 1, "/b", "x", "y");
    PreviewDialog dlg(nullptr, builder.Take({}));
    EXPECT_NE(dlg.DiffView().GetText().Find("The rest of this file's differences is not shown."),
              wxNOT_FOUND);
    Select(dlg, 1);
    EXPECT_NE(dlg.DiffView().GetText().Find("differences are not shown"), wxNOT_FOUND);
}

}  // namespace
}  // namespace brevanto::test
