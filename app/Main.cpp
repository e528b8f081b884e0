#include "app/EditorApp.h"

wxIMPLEMENT_APP_NO_MAIN(brevanto::CEditorApp);

int main(int argc, char** argv) {
    return brevanto::RunBrevanto(argc, argv);
}
