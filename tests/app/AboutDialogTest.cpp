// SPDX-License-Identifier: MIT
// The About box: its captions follow the folder verb, and button 1032 adds and removes the file
// manager entries with the sequences' stops. The entries go below the test's own data directory.
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/AboutDialog.h"
#include "app/Ids.h"
#include "app/MainWindow.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using test::Click;

class AboutDialogTest : public test::GuiTest {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override {
        test::GuiTest::TearDown();
        Clean();
    }

    // Everything the entries (or a test's obstacles) may have put in the data directory.
    void Clean() {
        std::error_code ignored;
        for (const char* dir : {"applications", "kio", "nautilus", "nemo"}) {
            fs::remove_all(ShellIntegration::UserDataHome() / dir, ignored);
        }
    }

    static wxString Caption(AboutDialog& dlg) {
        return test::FindControl<wxButton>(dlg, ids::ExplorerButton).GetLabel();
    }

    ShellIntegration m_shell{ShellIntegration::UserDataHome(), ShellIntegration::RunningProgram()};
};

TEST_F(AboutDialogTest, ShowsVersionPurposeCopyrightAndLicence) {
    AboutDialog dlg(nullptr);
    EXPECT_EQ(dlg.GetTitle(), "About Brevanto");
    EXPECT_FALSE(dlg.HasFlag(wxRESIZE_BORDER));
    std::vector<std::string> texts;
    for (wxWindow* child : dlg.GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(label->GetLabel().utf8_string());
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Brevanto version 1.3", "Makes the same text edits in many files at once.",
                         "Copyright \xC2\xA9 2026 Tavelon", "Released under the MIT License."}));
    auto& ok = test::FindControl<wxButton>(dlg, wxID_OK);
    EXPECT_EQ(ok.GetLabel(), "OK");
    EXPECT_EQ(dlg.GetDefaultItem(), &ok);
    EXPECT_EQ(Caption(dlg), "Add to &File Manager Menus");
    // Both captions fit the button, and every text fits the box.
    auto& button = test::FindControl<wxButton>(dlg, ids::ExplorerButton);
    button.SetLabel("Remove from &File Manager Menus");
    EXPECT_GE(button.GetSize().x, button.GetBestSize().x);
    EXPECT_GE(dlg.GetClientSize().x, dlg.GetSizer()->GetMinSize().x);
}

TEST_F(AboutDialogTest, RegisterThenUnregisterFlipsTheCaption) {
    {
        AboutDialog dlg(nullptr);
        ASSERT_EQ(Caption(dlg), "Add to &File Manager Menus");
        // Where the program happens to be started from does not matter.
        const fs::path startDir = fs::current_path();
        fs::current_path(m_dir.path());
        Click(dlg, ids::ExplorerButton);
        fs::current_path(startDir);
        EXPECT_EQ(Caption(dlg), "Remove from &File Manager Menus");
        for (const fs::path& file : {m_shell.DesktopEntryPath(), m_shell.ServiceMenuPath(),
                                     m_shell.NautilusScriptPath(), m_shell.NemoActionPath()}) {
            SCOPED_TRACE(file);
            EXPECT_TRUE(fs::is_regular_file(file));
        }
        // The entry starts the running program by its absolute path.
        ASSERT_TRUE(ShellIntegration::RunningProgram().is_absolute());
        EXPECT_NE(test::ReadFile(m_shell.DesktopEntryPath())
                      .find("\nExec=" + ShellIntegration::RunningProgram().string() + " %f\n"),
                  std::string::npos);
    }
    {
        AboutDialog reopened(nullptr);
        EXPECT_EQ(Caption(reopened), "Remove from &File Manager Menus");
        Click(reopened, ids::ExplorerButton);
        EXPECT_EQ(Caption(reopened), "Add to &File Manager Menus");
        for (const fs::path& file : {m_shell.DesktopEntryPath(), m_shell.ServiceMenuPath(),
                                     m_shell.NautilusScriptPath(), m_shell.NemoActionPath()}) {
            SCOPED_TRACE(file);
            EXPECT_FALSE(fs::exists(file));
        }
    }
    AboutDialog again(nullptr);
    EXPECT_EQ(Caption(again), "Add to &File Manager Menus");
}

TEST_F(AboutDialogTest, FolderVerbWithoutDriveVerb) {
    ASSERT_TRUE(m_shell.Register());
    fs::remove(m_shell.NautilusScriptPath());
    fs::remove(m_shell.NemoActionPath());
    {
        AboutDialog dlg(nullptr);
        ASSERT_EQ(Caption(dlg), "Remove from &File Manager Menus");
        Click(dlg, ids::ExplorerButton);
        // The folder verb is gone, the sequence stopped at the missing drive verb.
        EXPECT_FALSE(fs::exists(m_shell.DesktopEntryPath()));
        EXPECT_FALSE(fs::exists(m_shell.ServiceMenuPath()));
        EXPECT_EQ(Caption(dlg), "Remove from &File Manager Menus");
        // A second press stops at once.
        Click(dlg, ids::ExplorerButton);
        EXPECT_EQ(Caption(dlg), "Remove from &File Manager Menus");
        EXPECT_FALSE(fs::exists(m_shell.DesktopEntryPath()));
    }
    AboutDialog reopened(nullptr);
    EXPECT_EQ(Caption(reopened), "Add to &File Manager Menus");
}

TEST_F(AboutDialogTest, AddingStoppedAtTheDriveVerb) {
    // A plain file where the Nautilus folder has to be.
    std::ofstream(ShellIntegration::UserDataHome() / "nautilus") << "in the way";
    {
        AboutDialog dlg(nullptr);
        ASSERT_EQ(Caption(dlg), "Add to &File Manager Menus");
        Click(dlg, ids::ExplorerButton);
        EXPECT_TRUE(fs::is_regular_file(m_shell.DesktopEntryPath()));
        EXPECT_TRUE(fs::is_regular_file(m_shell.ServiceMenuPath()));
        EXPECT_FALSE(fs::exists(m_shell.NemoActionPath()));
        EXPECT_EQ(Caption(dlg), "Add to &File Manager Menus");
    }
    AboutDialog reopened(nullptr);
    EXPECT_EQ(Caption(reopened), "Remove from &File Manager Menus");
}

TEST_F(AboutDialogTest, EscapeAndOkCloseTheBox) {
    {
        AboutDialog dlg(nullptr);
        const int result = test::ShowModalAndDo(dlg, [&] { test::SendKey(dlg, WXK_ESCAPE); });
        EXPECT_EQ(result, wxID_OK);
    }
    AboutDialog dlg(nullptr);
    const int result = test::ShowModalAndDo(dlg, [&] { Click(dlg, wxID_OK); });
    EXPECT_EQ(result, wxID_OK);
}

// Expects the About box, run modally over `parent`, and closes it with OK.
class ExpectAboutBox : public wxExpectModalBase<AboutDialog, ExpectAboutBox> {
public:
    explicit ExpectAboutBox(wxWindow* parent) : m_parent(parent) {}

protected:
    int OnInvoked(AboutDialog* dlg) const override {
        EXPECT_EQ(dlg->GetParent(), m_parent);
        EXPECT_EQ(dlg->GetTitle(), "About Brevanto");
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "the About box"; }

private:
    wxWindow* m_parent;
};

TEST_F(AboutDialogTest, TheMainWindowsAboutCommandOpensTheBox) {
    auto* main = new MainWindow();
    ASSERT_TRUE(main->OpenWindow());
    wxTEST_DIALOG(test::SendMenuCommand(*main, ids::About), ExpectAboutBox(main));
    main->Destroy();
}

}  // namespace
}  // namespace brevanto
