// SPDX-License-Identifier: MIT
// Entry point of the GUI tests: a fresh configuration directory, wx started once for the whole
// process, and every wx assertion reported as a test failure.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void ReportWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion failed in " << func.utf8_string() << ": " << cond.utf8_string()
        << (msg.empty() ? std::string() : " (" + msg.utf8_string() + ")");
}

// Every setting the program reads or writes goes below this directory, never the user's: both
// the XDG locations and the home directory (the classic dot-file location) point into it.
std::filesystem::path MakeFreshConfigHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brevanto-apptest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "cache");
    std::filesystem::create_directories(root / "state");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // Keeps GTK from reaching a session bus or an accessibility bus that Xvfb does not have.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (test discovery at build time) needs neither wx nor a display.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }

    const std::filesystem::path configRoot = MakeFreshConfigHome();
    wxApp::SetInstance(new TestApp);
    int result = 1;
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start (is there a display?)\n");
    } else if (wxTheApp->CallOnInit()) {
        wxSetAssertHandler(ReportWxAssert);
        // An active loop lets the tests yield, process posted calls and run modal dialogs.
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(configRoot, ignored);
    return result;
}
