// The results report: its lines for one and several commands, its keys and its double-click.
#include "app/ResultsDialog.h"

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/Ids.h"

namespace brevanto::test {
namespace {

using enum FileStatus;

struct Line {
    std::string file;
    std::string status;
    int image;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << '{' << line.file << ", " << line.status << ", " << line.image << '}';
}

class ResultsDialogTest : public GuiTest {
protected:
    ResultsDialogTest() {
        m_dlg.SetOpener([this](const std::filesystem::path& path) { m_opened.push_back(path); });
    }

    void Show(std::vector<std::string> files, std::vector<FileStatus> status) {
        m_dlg.SetResults(std::move(files), std::move(status));
    }

    std::vector<Line> Lines() {
        wxListCtrl& list = FindControl<wxListCtrl>(m_dlg, ids::ResultsList);
        std::vector<Line> lines;
        for (long i = 0; i < list.GetItemCount(); ++i) {
            wxListItem item;
            item.SetId(i);
            item.SetMask(wxLIST_MASK_IMAGE);
            list.GetItem(item);
            lines.push_back({list.GetItemText(i, 0).utf8_string(),
                             list.GetItemText(i, 1).utf8_string(), item.GetImage()});
        }
        return lines;
    }

    ResultsDialog m_dlg;
    std::vector<std::filesystem::path> m_opened;
};

TEST_F(ResultsDialogTest, LooksAsItShould) {
    EXPECT_EQ(m_dlg.GetTitle(), "Brevanto - Results");
    EXPECT_EQ(m_dlg.GetMinSize(), m_dlg.GetMaxSize()) << "the report has a fixed size";
    wxListCtrl& list = FindControl<wxListCtrl>(m_dlg, ids::ResultsList);
    EXPECT_TRUE(list.InReportView());
    EXPECT_TRUE(list.HasFlag(wxLC_SINGLE_SEL));
    ASSERT_EQ(list.GetColumnCount(), 2);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    list.GetColumn(0, column);
    EXPECT_EQ(column.GetText(), "File Name");
    list.GetColumn(1, column);
    EXPECT_EQ(column.GetText(), "Status");
    // The status column is at least 75 pixels and wide enough for its texts; the file name
    // takes the rest.
    EXPECT_GE(list.GetColumnWidth(1), 75);
    EXPECT_GT(list.GetColumnWidth(1), list.GetTextExtent("Unchanged").x);
    EXPECT_EQ(list.GetColumnWidth(0) + list.GetColumnWidth(1), list.GetClientSize().x);
    EXPECT_NE(FindControl<wxButton>(m_dlg, wxID_OK).GetLabel().Find("OK"), wxNOT_FOUND);
    EXPECT_EQ(m_dlg.GetDefaultItem(), m_dlg.FindWindow(wxID_OK));
}

TEST_F(ResultsDialogTest, OneCommandShowsEachFilesCode) {
    Show({"/d/updated", "/d/same", "/d/read only", "/d/gone", "/d/odd"},
         {Updated, Unchanged, ReadOnly, NotFound, static_cast<FileStatus>(7)});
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
    const std::vector<Line> expected = {
        {"/a", "Updated", 1}, {"/b", "Not found", 2}, {"/c", "Unchanged", 0}, {"/d", "Updated", 1}};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultsDialogTest, EmptyHandOffGivesAnEmptyList) {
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
    Show(files, std::vector<FileStatus>(files.size() * 2, Unchanged));
    wxListCtrl& list = m_dlg.List();
    EXPECT_EQ(list.GetItemCount(), 100000);
    EXPECT_EQ(list.GetItemText(99999, 0), "/many/file99999");
    EXPECT_EQ(list.GetItemText(99999, 1), "Unchanged");
}

TEST_F(ResultsDialogTest, DoubleClickOpensTheSelectedFileOnly) {
    Show({"/d/one", "/d/two"}, {Updated, Unchanged});
    ActivateItem(m_dlg.List(), 0);
    EXPECT_TRUE(m_opened.empty()) << "nothing is selected";

    SelectOnly(m_dlg.List(), 1);
    ActivateItem(m_dlg.List(), 1);
    EXPECT_EQ(m_opened, (std::vector<std::filesystem::path>{"/d/two"}));
}

TEST_F(ResultsDialogTest, EnterAndEscapeCloseTheReportWithoutOpeningAFile) {
    for (const int key : {int{WXK_RETURN}, int{WXK_NUMPAD_ENTER}, int{WXK_ESCAPE}, 0}) {
        SCOPED_TRACE(key);
        ResultsDialog dlg;
        dlg.SetOpener([this](const std::filesystem::path& path) { m_opened.push_back(path); });
        dlg.SetResults({"/d/one", "/d/two"}, {Updated, Unchanged});
        const int result = ShowModalAndDo(dlg, [&] {
            SelectOnly(dlg.List(), 0);
            if (key != 0) {
                SendKey(dlg.List(), key);
            } else {
                Click(dlg, wxID_OK);
            }
        });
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
        PumpEvents();
        stillOpen = m_dlg.IsModal();
        m_dlg.EndModal(wxID_OK);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(m_opened.size(), 1u);
}

}  // namespace
}  // namespace brevanto::test
