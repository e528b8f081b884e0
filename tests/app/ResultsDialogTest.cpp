// SPDX-License-Identifier: MIT
// The results report: its lines for one and several commands, its keys and its double-click.
#include "app/ResultsDialog.h"

#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/stattext.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/Ids.h"

namespace brevanto::test {
namespace {

using enum FileStatus;

// Drives the results dialog through its own controls and reads back what a user would see. Show
// hands over files with their statuses, Choose works the filter, and Lines turns the listed rows
// into Line values that can be compared in one go. The dialog's opener is replaced by one that
// notes paths in m_opened, so no application starts. Long lists reach the view in slices and
// copies finish later, so tests wait on ViewRowCount or CopyPending before they look at the view
// or the clipboard.
struct Line {
    std::string file;
    std::string status;
    int image;
    // Compares all three members, which lets EXPECT_EQ compare whole vectors of lines.
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this operator by the type's namespace and uses it to print the lines of a
// failed comparison.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << '{' << line.file << ", " << line.status << ", " << line.image << '}';
}

class ResultsDialogTest : public GuiTest {
protected:
    ResultsDialogTest() {
        // This runs in the constructor's body, when both the dialog and m_opened exist.
        m_dlg.SetOpener([this](const std::filesystem::path& path) { m_opened.push_back(path); });
    }

    // The statuses lie file by file, one per command, so their number is the number of files times
    // the number of commands. With 4 files and 12 statuses, the statuses of file 2 are entries 6
    // to 8.
    void Show(std::vector<std::string> files, std::vector<FileStatus> status) {
        m_dlg.SetResults(std::move(files), std::move(status));
    }

    // Picks entry `index` of the filter as a user would.
    static void Choose(wxChoice& choice, int index) {
        // SetSelection changes the control without sending an event, so the event a user's choice
        // would cause is built and sent here. The handler has run when Choose returns.
        choice.SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
        event.SetEventObject(&choice);
        event.SetInt(index);
        choice.HandleWindowEvent(event);
    }

    std::vector<Line> Lines() {
        RowList& list = FindControl<RowList>(m_dlg, ids::ResultsList);
        std::vector<Line> lines;
        // RowCount counts the report's lines at once, even those the view has not yet been told
        // of, so short reports can be read without waiting.
        for (long i = 0; i < list.RowCount(); ++i) {
            lines.push_back({list.CellText(i, 0).utf8_string(), list.CellText(i, 1).utf8_string(),
                             m_dlg.LineImage(i)});
        }
        return lines;
    }

    ResultsDialog m_dlg;
    std::vector<std::filesystem::path> m_opened;
};

TEST_F(ResultsDialogTest, LooksAsItShould) {
    EXPECT_EQ(m_dlg.GetTitle(), "Results");
    EXPECT_TRUE(m_dlg.HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(m_dlg.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(m_dlg.GetMinSize(), m_dlg.GetSize()) << "today's size is the least";
    RowList& list = FindControl<RowList>(m_dlg, ids::ResultsList);
    EXPECT_TRUE(list.HasFlag(wxDV_MULTIPLE)) << "several lines can be copied";
    ASSERT_EQ(list.GetColumnCount(), 2u);
    EXPECT_EQ(list.GetColumn(0)->GetTitle(), "File Name");
    EXPECT_EQ(list.GetColumn(1)->GetTitle(), "Status");
    EXPECT_NE(FindControl<wxButton>(m_dlg, wxID_OK).GetLabel().Find("OK"), wxNOT_FOUND);
    EXPECT_EQ(m_dlg.GetDefaultItem(), m_dlg.FindWindow(wxID_OK));
    for (const int id : {ids::ResultsOpen, ids::ResultsOpenFolder, ids::ResultsCopy}) {
        FindControl<wxButton>(m_dlg, id);
    }
}

TEST_F(ResultsDialogTest, StatusColumnIsNeverCutAndTheFileNameTakesTheRest) {
    // GTK's columns have their widths once they are on screen.
    m_dlg.Show();
    for (const wxSize size : {m_dlg.GetMinSize(), wxSize(1200, 900)}) {
        SCOPED_TRACE(size.x);
        m_dlg.SetSize(size);
        m_dlg.Layout();
        RowList& list = m_dlg.List();
        // GTK applies column widths as it lays the view out, a few turns of the loop later.
        const auto columnsWidth = [&] {
            return list.GetColumn(0)->GetWidth() + list.GetColumn(1)->GetWidth();
        };
        // The result is not checked here: if the widths never settle, the comparison at the end of
        // the loop fails and prints both numbers.
        WaitFor([&] { return columnsWidth() == list.GetClientSize().x; }, std::chrono::seconds(2));
        // Every status is measured, not just those in a report, because the column must have room
        // for whichever comes.
        for (unsigned code = 0; code < kReportStatusCount; ++code) {
            const wxString text(ReportStatusText(static_cast<ReportStatus>(code)).data());
            EXPECT_GT(list.GetColumn(1)->GetWidth(), list.GetTextExtent(text).x) << text;
        }
        EXPECT_EQ(columnsWidth(), list.GetClientSize().x);
    }
}

TEST_F(ResultsDialogTest, OneCommandShowsEachFilesCode) {
    Show({"/d/updated", "/d/same", "/d/read only", "/d/gone", "/d/odd"},
         {Updated, Unchanged, ReadOnly, NotFound, static_cast<FileStatus>(7)});
    // For a known status the image number is the status's own value. The value 7 is no FileStatus
    // and gives an empty text and no image, although image 7 does exist for "Not restored" in an
    // undo's report.
    const std::vector<Line> expected = {{"/d/updated", "Updated", 1},
                                        {"/d/same", "Unchanged", 0},
                                        {"/d/read only", "Read only", 3},
                                        {"/d/gone", "Not found", 2},
                                        {"/d/odd", "", -1}};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultsDialogTest, SeveralCommandsShowTheCombinedStatus) {
    // Three commands over four files, file-major.
    Show({"/a", "/b", "/c", "/d"}, {Unchanged, Updated, Unchanged,    // first file
                                    NotFound, Unchanged, Unchanged,   // second
                                    Unchanged, Unchanged, Unchanged,  // third
                                    ReadOnly, Unchanged, Updated});
    // Updated wins over the other statuses of its file wherever it stands: "/d" is read only for
    // the first command but updated by the third. Without an update, "Not found" wins over
    // Unchanged, as for "/b".
    const std::vector<Line> expected = {
        {"/a", "Updated", 1}, {"/b", "Not found", 2}, {"/c", "Unchanged", 0}, {"/d", "Updated", 1}};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultsDialogTest, EmptyHandOffGivesAnEmptyList) {
    // With no files, the number of commands cannot be had by dividing the statuses among them, so
    // this case needs care of its own.
    Show({}, {});
    EXPECT_TRUE(Lines().empty());
    Show({"/a"}, {Updated});
    Show({}, {});
    EXPECT_TRUE(Lines().empty()) << "a second report shows only its own run";
}

TEST_F(ResultsDialogTest, PathsThatAreNotUtf8AreStillListed) {
    Show({"/d/caf\xE9.txt"}, {Updated});
    // The stray byte shows as U+FFFD, as everywhere in the window.
    EXPECT_EQ(Lines(), (std::vector<Line>{{"/d/caf\xEF\xBF\xBD.txt", "Updated", 1}}));
}

TEST_F(ResultsDialogTest, ManyFilesAreListed) {
    std::vector<std::string> files;
    for (int i = 0; i < 100000; ++i) {
        files.push_back("/many/file" + std::to_string(i));
    }
    // Two statuses per file stand for two commands, so 200,000 statuses still make 100,000 lines.
    Show(files, std::vector<FileStatus>(files.size() * 2, Unchanged));
    RowList& list = m_dlg.List();
    EXPECT_EQ(list.RowCount(), 100000);
    EXPECT_EQ(list.CellText(99999, 0), "/many/file99999");
    EXPECT_EQ(list.CellText(99999, 1), "Unchanged");
}

TEST_F(ResultsDialogTest, ALargeReportIsFedToTheViewInSlicesAndListsEveryFileInOrder) {
    constexpr std::size_t kCount = 200000;
    constexpr std::array<FileStatus, 5> kStatuses = {Unchanged, Updated, NotFound, ReadOnly,
                                                     Binary};
    std::vector<std::string> files;
    std::vector<FileStatus> statuses;
    for (std::size_t i = 0; i < kCount; ++i) {
        files.push_back("/many/file" + std::to_string(i));
        // As 7 and 5 have no common factor, any five files in a row have all five statuses:
        // indices 0, 2, 4, 1, 3, then again from 0. Each status thus gets exactly 40,000 files,
        // spread over the whole list.
        statuses.push_back(kStatuses[i * 7 % kStatuses.size()]);
    }
    m_dlg.Show();
    Show(files, statuses);
    RowList& list = m_dlg.List();
    ASSERT_EQ(list.RowCount(), static_cast<long>(kCount));
    // This must come before anything that runs the event loop, as the slices would go on arriving
    // there.
    ASSERT_LT(list.ViewRowCount(), list.RowCount()) << "the view learns of the lines in slices";
    const auto copyEnabled = [&] {
        // Asks the button's update handler directly and reads its answer, so no turn of the event
        // loop is needed and the view stays behind.
        wxUpdateUIEvent event(ids::ResultsCopy);
        m_dlg.FindWindow(ids::ResultsCopy)->HandleWindowEvent(event);
        return event.GetEnabled();
    };
    EXPECT_TRUE(copyEnabled()) << "every line counts at once";

    // The list shows the files whose status `only` admits, in order, each with its status, and
    // Copy with no line selected takes the same lines.
    const auto expectListed = [&](const std::function<bool(FileStatus)>& only) {
        // The view has to catch up first, so that the comparison covers the finished list and not
        // one still being fed.
        ASSERT_TRUE(WaitFor([&] { return list.ViewRowCount() == list.RowCount(); }));
        std::string copied;
        long row = 0;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            if (!only(statuses[i])) {
                continue;
            }
            const std::string status(FileStatusText(statuses[i]));
            // A copied line has the status first, then a tab and the path, the reverse of the
            // columns' order.
            copied += status + '\t' + files[i] + '\n';
            // The counter goes up only on a mismatch, and only the first five are printed;
            // otherwise one misplaced line could bring many thousands of messages.
            if ((list.CellText(row, 0).utf8_string() != files[i] ||
                 list.CellText(row, 1).utf8_string() != status ||
                 m_dlg.LineImage(row) != static_cast<int>(statuses[i])) &&
                ++wrong <= 5) {
                ADD_FAILURE_AT(__FILE__, __LINE__) << "line " << row << " should show file " << i;
            }
            ++row;
        }
        // After the loop, row is the number of files the filter admits, so this catches surplus
        // lines at the end.
        EXPECT_EQ(list.RowCount(), row);
        Click(m_dlg, ids::ResultsCopy);
        // The copy is put together after the click returns; until it is done the clipboard still
        // holds what was there before.
        ASSERT_TRUE(WaitFor([&] { return !m_dlg.CopyPending(); }));
        wxTextDataObject data;
        // The locker keeps the clipboard open until the lambda ends and then closes it, so that
        // the next copy can open it.
        wxClipboardLocker locker;
        ASSERT_TRUE(!!locker && wxTheClipboard->GetData(data));
        // Compared as a plain truth value, because EXPECT_EQ would print both texts, each 200,000
        // lines long when nothing is filtered.
        EXPECT_TRUE(data.GetText().utf8_string() == copied) << "the copy differs";
    };
    expectListed([](FileStatus) { return true; });

    // A filter lists its lines afresh, in order too; the last line is right at once, before the
    // filter has looked at every line at idle time.
    wxChoice& filter = FindControl<wxChoice>(m_dlg, ids::ResultsFilter);
    Choose(filter, 2);  // Unchanged
    // 200,000 files over five statuses make 40,000 lines.
    EXPECT_EQ(static_cast<std::size_t>(list.RowCount()), kCount / kStatuses.size());
    // Unchanged falls on the indices divisible by 5, and the last of these below 200,000 is
    // 199,995.
    EXPECT_EQ(list.CellText(list.RowCount() - 1, 0), "/many/file" + std::to_string(kCount - 5));
    expectListed([](FileStatus status) { return status == Unchanged; });
    // Entry 0 is "All" and the statuses present follow in the summary's order: Updated, Unchanged,
    // Not found, Read only, Binary.
    Choose(filter, 4);  // Read only
    expectListed([](FileStatus status) { return status == ReadOnly; });
    Choose(filter, 0);
    expectListed([](FileStatus) { return true; });
    m_dlg.Hide();
}

TEST_F(ResultsDialogTest, DoubleClickOpensTheSelectedFileOnly) {
    Show({"/d/one", "/d/two"}, {Updated, Unchanged});
    // What is opened depends on the selection and not on the row the activation names, so this
    // does nothing.
    ActivateItem(m_dlg.List(), 0);
    EXPECT_TRUE(m_opened.empty()) << "nothing is selected";

    SelectOnly(m_dlg.List(), 1);
    ActivateItem(m_dlg.List(), 1);
    EXPECT_EQ(m_opened, (std::vector<std::filesystem::path>{"/d/two"}));
}

TEST_F(ResultsDialogTest, EnterAndEscapeCloseTheReportWithoutOpeningAFile) {
    // The 0 is no key but stands for a click on OK, which must end the dialog in the same way.
    for (const int key : {int{WXK_RETURN}, int{WXK_NUMPAD_ENTER}, int{WXK_ESCAPE}, 0}) {
        SCOPED_TRACE(key);
        ResultsDialog dlg;
        dlg.SetOpener([this](const std::filesystem::path& path) { m_opened.push_back(path); });
        dlg.SetResults({"/d/one", "/d/two"}, {Updated, Unchanged});
        const int result = ShowModalAndDo(dlg, [&] {
            // A line is selected so that Enter has a file it could open; without a selection the
            // check on m_opened would prove nothing.
            SelectOnly(dlg.List(), 0);
            if (key != 0) {
                SendKey(dlg.List(), key);
            } else {
                Click(dlg, wxID_OK);
            }
        });
        // Escape too gives wxID_OK: the report has nothing to cancel.
        EXPECT_EQ(result, wxID_OK);
    }
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(ResultsDialogTest, DoubleClickKeepsTheReportOpen) {
    m_dlg.SetResults({"/d/one"}, {Updated});
    bool stillOpen = false;
    ShowModalAndDo(m_dlg, [&] {
        SelectOnly(m_dlg.List(), 0);
        ActivateItem(m_dlg.List(), 0);
        // A close that was only queued gets its chance to take effect before the dialog is asked
        // whether it is still modal.
        PumpEvents();
        stillOpen = m_dlg.IsModal();
        // Nothing else ends the modal loop here, so without this call the test would hang.
        m_dlg.EndModal(wxID_OK);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(m_opened.size(), 1u);
}

TEST_F(ResultsDialogTest, SummaryCountsEachStatusPresentInAFixedOrder) {
    using enum ReportStatus;
    // The counts come in the summary's order, not the report's: the first case begins with
    // NotFound but is told as "3 updated" first. A status with no lines is left out, and each note
    // gets a line of its own below the counts.
    const struct {
        std::vector<ReportStatus> statuses;
        std::vector<std::string> notes;
        std::string expected;
    } cases[] = {
        {{NotFound, Unchanged, Updated, Unchanged, NotFound, Updated, Updated},
         {},
         "3 updated, 2 unchanged, 2 not found"},
        {{Binary, ReadOnly, Unchanged}, {}, "1 unchanged, 1 read only, 1 binary"},
        {{ChangedSince, Restored, Restored, NotRestored},
         {},
         "2 restored, 1 changed since, 1 not restored"},
        {{Updated, Unchanged},
         {"stopped after 2 of 100,000 files"},
         "1 updated, 1 unchanged\nstopped after 2 of 100,000 files"},
        {{}, {}, "No files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Report report;
        for (const ReportStatus status : c.statuses) {
            report.lines.push_back({status, "/f"});
        }
        report.notes = c.notes;
        // The same dialog takes every case, so each report must fully replace the one before it.
        m_dlg.SetReport(report);
        EXPECT_EQ(FindControl<wxStaticText>(m_dlg, ids::ResultsSummary).GetLabel().utf8_string(),
                  c.expected);
    }
    Report many;
    // Counts of a thousand and more are grouped with commas.
    many.lines.assign(19515, {Updated, "/f"});
    EXPECT_EQ(ReportSummary(many.lines), "19,515 updated");
}

TEST_F(ResultsDialogTest, UndoOutcomesHaveTheirTextsAndImages) {
    using enum ReportStatus;
    m_dlg.SetReport(
        {{{Restored, "/d/a"}, {ChangedSince, "/d/b"}, {NotRestored, "/d/c"}, {Binary, "/d/d"}},
         {}});
    // The outcomes of an undo have images 5 to 7, after those of the file statuses; Binary keeps
    // its 4 in either kind of report.
    const std::vector<Line> expected = {{"/d/a", "Restored", 5},
                                        {"/d/b", "Changed since", 6},
                                        {"/d/c", "Not restored", 7},
                                        {"/d/d", "Binary", 4}};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultsDialogTest, FilterShowsAllOrOneStatus) {
    Show({"/a", "/b", "/c", "/d"}, {Updated, NotFound, Updated, Unchanged});
    wxChoice& filter = FindControl<wxChoice>(m_dlg, ids::ResultsFilter);
    // All, then the statuses present in the summary's order.
    ASSERT_EQ(filter.GetCount(), 4u);
    EXPECT_EQ(filter.GetString(0), "All");
    EXPECT_EQ(filter.GetString(1), "Updated");
    EXPECT_EQ(filter.GetString(2), "Unchanged");
    EXPECT_EQ(filter.GetString(3), "Not found");
    EXPECT_EQ(filter.GetSelection(), 0);
    EXPECT_EQ(Lines().size(), 4u);

    SelectOnly(m_dlg.List(), 3);
    Choose(filter, 1);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"/a", "Updated", 1}, {"/c", "Updated", 1}}));
    EXPECT_EQ(m_dlg.List().SelectedRowCount(), 0) << "no line stays selected";
    // Entry 3 is "Not found". The choice starts from the whole report and not from the lines shown
    // before, which were all Updated.
    Choose(filter, 3);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"/b", "Not found", 2}}));
    Choose(filter, 0);
    EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(ResultsDialogTest, CopyPutsTheSelectedOrAllShownLinesOnTheClipboard) {
    Show({"/d/a", "/d/b c", "/d/caf\xE9"}, {Updated, NotFound, Updated});
    // Runs one way of copying and returns the clipboard's text. The three ways tried below,
    // button, key and menu, must all give the same kind of text.
    const auto copied = [&](const std::function<void()>& copy) {
        copy();
        EXPECT_TRUE(WaitFor([&] { return !m_dlg.CopyPending(); }));
        wxTextDataObject data;
        wxClipboardLocker locker;
        EXPECT_TRUE(!!locker && wxTheClipboard->GetData(data));
        return data.GetText().utf8_string();
    };
    const auto button = [&] { Click(m_dlg, ids::ResultsCopy); };
    EXPECT_EQ(copied(button), "Updated\t/d/a\nNot found\t/d/b c\nUpdated\t/d/caf\xEF\xBF\xBD\n");

    SelectOnly(m_dlg.List(), 1);
    m_dlg.List().SelectRow(2);
    const auto keys = [&] { SendKey(m_dlg.List(), 'C', wxMOD_CONTROL); };
    EXPECT_EQ(copied(keys), "Not found\t/d/b c\nUpdated\t/d/caf\xEF\xBF\xBD\n");

    // Under a filter, the lines it shows.
    SelectOnly(m_dlg.List(), -1);
    // With no line selected, Copy takes what the filter shows: entry 1 is "Updated", so the line
    // that was not found stays out.
    Choose(FindControl<wxChoice>(m_dlg, ids::ResultsFilter), 1);
    const auto menu = [&] { SendMenuCommand(m_dlg, ids::ResultsCopy); };
    EXPECT_EQ(copied(menu), "Updated\t/d/a\nUpdated\t/d/caf\xEF\xBF\xBD\n");
}

TEST_F(ResultsDialogTest, ACopyUnderWayIsDroppedWhenTheReportChanges) {
    {
        // The block closes the clipboard again before the dialog needs it. SetData takes ownership
        // of the data object.
        wxClipboardLocker locker;
        ASSERT_TRUE(!!locker);
        wxTheClipboard->SetData(new wxTextDataObject("before"));
    }
    // So many lines keep the copy from finishing within the click; a short report might be done
    // before it can be dropped.
    Show(std::vector<std::string>(100000, "/d/a"), std::vector<FileStatus>(100000, Updated));
    Click(m_dlg, ids::ResultsCopy);
    EXPECT_TRUE(m_dlg.CopyPending());
    m_dlg.SetReport({{{ReportStatus::Updated, "/d/b"}}, {}});
    EXPECT_FALSE(m_dlg.CopyPending());
    // Gives whatever is left of the old copy the chance to run, so that a late write would be seen
    // below.
    PumpEvents();
    wxTextDataObject data;
    wxClipboardLocker locker;
    ASSERT_TRUE(!!locker && wxTheClipboard->GetData(data));
    EXPECT_EQ(data.GetText(), "before") << "the old report's lines never reach the clipboard";
}

TEST_F(ResultsDialogTest, OpenAndOpenContainingFolderTakeTheFirstSelectedLine) {
    Show({"/d/one", "/e/f/two", "three"}, {Updated, Unchanged, Updated});
    Click(m_dlg, ids::ResultsOpen);
    Click(m_dlg, ids::ResultsOpenFolder);
    EXPECT_TRUE(m_opened.empty()) << "nothing is selected";

    SelectOnly(m_dlg.List(), 1);
    m_dlg.List().SelectRow(2);
    Click(m_dlg, ids::ResultsOpen);
    Click(m_dlg, ids::ResultsOpenFolder);
    SendMenuCommand(m_dlg, ids::ResultsOpenFolder);
    // "three" has no directory part, so its parent path is empty and "." is opened in its place,
    // the last entry expected below.
    SelectOnly(m_dlg.List(), 2);
    SendMenuCommand(m_dlg, ids::ResultsOpenFolder);
    EXPECT_EQ(m_opened, (std::vector<std::filesystem::path>{"/e/f/two", "/e/f", "/e/f", "."}));
}

TEST_F(ResultsDialogTest, OpenContainingFolderStartsTheOpenerWithTheFolder) {
    FakeOpener opener(m_dir);
    ResultsDialog dlg;
    const auto file = m_dir.Write("sub dir/$x 'q'.txt", "x");
    dlg.SetReport({{{ReportStatus::Updated, file.string()}}, {}});
    SelectOnly(dlg.List(), 0);
    Click(dlg, ids::ResultsOpenFolder);
    // The folder's name contains a blank and must still arrive as a single argument.
    EXPECT_EQ(opener.RecordedArguments(), std::vector<std::string>{file.parent_path().string()});
}

TEST_F(ResultsDialogTest, AStoppedRunListsTheFilesItDid) {
    // Two commands, three files; the run stopped after the second.
    m_dlg.SetReport(
        EditRunReport({"/a", "/b", "/c"}, {Updated, Unchanged, Unchanged, Unchanged}, 2));
    // Four statuses cover the first two files with two commands each: "/a" combines Updated and
    // Unchanged to "Updated". "/c" was never reached and has no status, so it gets no line at all.
    EXPECT_EQ(Lines(), (std::vector<Line>{{"/a", "Updated", 1}, {"/b", "Unchanged", 0}}));
}

}  // namespace
}  // namespace brevanto::test
