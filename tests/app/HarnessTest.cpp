// SPDX-License-Identifier: MIT
// The test harness itself: the modal hook, waiting for posted calls, keys reaching a dialog.
#include <wx/sizer.h>
#include <wx/stdpaths.h>

#include "GuiTestSupport.h"

namespace brevanto::test {
namespace {

using HarnessTest = GuiTest;

// The box is answered from inside the wxTEST_DIALOG expression, so no window has to be clicked.
// The first expectation only supplies an answer; the second also compares message, caption and
// icon.
TEST_F(HarnessTest, MessageBoxIsAnsweredByTheModalHook) {
    int answer = 0;
    wxTEST_DIALOG(answer = wxMessageBox("Something failed", "Brevanto", wxOK | wxICON_ERROR),
                  wxExpectModal<wxMessageDialog>(wxOK));
    // wxMessageBox reports the button as a style flag, hence wxOK here and not the wxID_OK that
    // ExpectMessageBox answers with.
    EXPECT_EQ(answer, wxOK);
    wxTEST_DIALOG(wxMessageBox("Second line\ncheck", "Brevanto", wxOK | wxICON_ERROR),
                  ExpectMessageBox("Second line\ncheck"));
}

TEST_F(HarnessTest, ConfigurationIsKeptOutOfTheUsersHome) {
    // This object is shared by the whole process, so the layout set in the loop would reach later
    // tests if it were not put back at the end.
    wxStandardPaths& paths = wxStandardPaths::Get();
    for (const auto layout :
         {wxStandardPaths::FileLayout_Classic, wxStandardPaths::FileLayout_XDG}) {
        paths.SetFileLayout(layout);
        const wxString config = paths.GetUserConfigDir();
        EXPECT_NE(config.Find("brevanto-apptest-"), wxNOT_FOUND) << config;
    }
    paths.SetFileLayout(wxStandardPaths::FileLayout_Classic);
}

TEST_F(HarnessTest, EscapeReachesARunningDialog) {
    wxDialog dlg(nullptr, wxID_ANY, "Harness");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* ok = new wxButton(&dlg, wxID_OK, "OK");
    sizer->Add(ok);
    // With a Cancel button present, Escape acts as a click on it; without one the dialog would
    // fall back to its affirmative button, OK.
    sizer->Add(new wxButton(&dlg, wxID_CANCEL, "Cancel"));
    dlg.SetSizerAndFit(sizer);
    EXPECT_EQ(ShowModalAndDo(dlg, [&] { SendKey(*ok, WXK_ESCAPE); }), wxID_CANCEL);
    // The same dialog runs a second time, since ending a modal loop hides the dialog and does not
    // destroy it.
    EXPECT_EQ(ShowModalAndDo(dlg, [&] { Click(dlg, wxID_OK); }), wxID_OK);
}

TEST_F(HarnessTest, TemporaryDirectoryHoldsWrittenFiles) {
    const auto path = m_dir.Write("sub dir/a file.txt", "content");
    EXPECT_EQ(ReadFile(path), "content");
    EXPECT_EQ(path.parent_path().parent_path(), m_dir.path());
}

}  // namespace
}  // namespace brevanto::test
