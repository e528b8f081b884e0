// SPDX-License-Identifier: MIT
#include "app/App.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/DisplayText.h"
#include "app/EditRunner.h"
#include "app/MainWindow.h"

namespace brevanto {

namespace {

// Takes the program from its raw arguments to a printed text or a running window. RunBrevanto
// parses all but the program name into g_startOptions and answers help and version without
// entering wx. Otherwise wxEntry starts wx, and OnInit reads the options from that global, so they
// must be stored first.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

// Read from the original arguments before wx starts.
StartOptions g_startOptions;

}  // namespace

bool App::OnInit() {
    // The base class would parse the command line itself; ours has been read already.
    const StartOptions& options = g_startOptions;
    SetAppName("Brevanto");
    SetVendorName("Tavelon");

    auto* window = new MainWindow();
    if (options.directory) {
        window->SetStartFolder(DisplayPath(*options.directory));
    }
    if (!window->OpenWindow()) {
        // The window was never shown, and a false return ends the program without OnExit being
        // called.
        delete window;
        return false;
    }
    SetTopWindow(window);
    window->Show();
    return true;
}

int App::OnExit() {
    // Blocks until no edit worker is left; the process ending would cut one off in the middle of
    // its work.
    EditRunner::WaitForWorkers();
    return wxApp::OnExit();
}

int RunBrevanto(int argc, char** argv) {
    g_startOptions = ParseCommandLine(Arguments(argc, argv));
    const StartOptions& options = g_startOptions;
    if (options.action == StartOptions::Action::ShowHelp) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.action == StartOptions::Action::ShowVersion) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    return wxEntry(argc, argv);
}

}  // namespace brevanto
