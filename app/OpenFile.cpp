#include "app/OpenFile.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace brevanto {

void OpenInDefaultApplication(const std::filesystem::path& path) {
    // A failure to start the opener must not pop up wx's log window.
    wxLogNull quiet;
#if defined(__WXMSW__) || defined(__WXOSX__)
    wxLaunchDefaultApplication(wxString(path.native()));
#else
    const wxString file(path.c_str(), *wxConvFileName);
    const wchar_t* const argv[] = {L"xdg-open", file.wc_str(), nullptr};
    wxExecute(argv, wxEXEC_ASYNC);
#endif
}

}  // namespace brevanto
