// SPDX-License-Identifier: MIT
// The application: reads the command line and runs the main window.
#pragma once

#include <wx/app.h>

namespace brevanto {

class App : public wxApp {
public:
    bool OnInit() override;
    // Lets edit runs that were told to stop finish the file in progress.
    int OnExit() override;
};

// The program's entry point: answers --help and --version without a display, else runs the
// window. Returns the exit status.
int RunBrevanto(int argc, char** argv);

}  // namespace brevanto
