// SPDX-License-Identifier: MIT
// Opening a file: the path reaches the opener as exactly one argument, whatever it contains.
#include "app/OpenFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "GuiTestSupport.h"
#include "app/DisplayText.h"

namespace brevanto::test {
namespace {

class OpenFileTest : public GuiTest {
protected:
    FakeOpener m_opener{m_dir};
};

TEST_F(OpenFileTest, PathReachesTheOpenerAsOneLiteralArgument) {
    for (const char* name : {"plain.txt", "with blanks and 'single' \"double\" quotes.txt",
                             "$HOME `id` $(id) ; & | > x.txt", "caf\xC3\xA9 *.txt"}) {
        SCOPED_TRACE(name);
        const auto file = m_dir.Write(name, "x");
        OpenInDefaultApplication(file);
        EXPECT_EQ(m_opener.RecordedArguments(), std::vector<std::string>{file.string()});
    }
}

TEST_F(OpenFileTest, MissingOpenerIsSilent) {
    setenv("PATH", (m_dir.path() / "nowhere").c_str(), 1);
    // A hook without expectations fails on any dialog, so no message box may appear.
    GTestModalHook noDialog(__FILE__, __LINE__, "MissingOpenerIsSilent");
    OpenInDefaultApplication(m_dir.path() / "a.txt");
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
}

TEST_F(OpenFileTest, FailureIsToldWhenAsked) {
    const auto file = m_dir.Write("help.htm", "x");
    // The stand-in opener succeeds, then one that finds no application, then none at all.
    bool failed = false;
    OpenInDefaultApplication(file, [&] { failed = true; });
    EXPECT_EQ(m_opener.RecordedArguments(), std::vector<std::string>{file.string()});
    WaitFor([&] { return failed; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(failed);

    const auto script = m_dir.Write("bin/xdg-open", "#!/bin/sh\nexit 3\n");
    chmod(script.c_str(), 0755);
    OpenInDefaultApplication(file, [&] { failed = true; });
    EXPECT_TRUE(WaitFor([&] { return failed; }));

    failed = false;
    setenv("PATH", (m_dir.path() / "nowhere").c_str(), 1);
    OpenInDefaultApplication(file, [&] { failed = true; });
    EXPECT_TRUE(WaitFor([&] { return failed; }));
}

// Open in the lists: when nothing could open the file, a message over the window says so.
TEST_F(OpenFileTest, OpenOrSayWhyTellsWhenNothingCouldOpenIt) {
    const auto file = m_dir.Write("a.txt", "x");
    const auto script = m_dir.Write("bin/xdg-open", "#!/bin/sh\nexit 3\n");
    chmod(script.c_str(), 0755);
    wxFrame* const owner = Adopt(new wxFrame(nullptr, wxID_ANY, "owner"));
    wxTEST_DIALOG(
        {
            OpenOrSayWhy(owner, file);
            WaitFor([] { return false; }, std::chrono::milliseconds(500));
        },
        ExpectMessageBox("No program could be found to open " + DisplayPath(file) + "."));
}

}  // namespace
}  // namespace brevanto::test
