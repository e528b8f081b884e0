// SPDX-License-Identifier: MIT
#include "app/App.h"

// Supplies the application object but no main, which follows here.
wxIMPLEMENT_APP_NO_MAIN(brevanto::App);

int main(int argc, char** argv) {
    return brevanto::RunBrevanto(argc, argv);
}
