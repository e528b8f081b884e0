// SPDX-License-Identifier: MIT
#include "app/OpenFile.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "app/DisplayText.h"

namespace brevanto {

namespace {

// The opener's process, told of its end on the window's thread; it deletes itself then.
class OpenerProcess : public wxProcess {
public:
    explicit OpenerProcess(std::function<void()> failed) : m_failed(std::move(failed)) {}

    void OnTerminate(int /*pid*/, int status) override {
        if (status != 0 && m_failed) {
            m_failed();
        }
        delete this;
    }

private:
    std::function<void()> m_failed;
};

}  // namespace

void OpenInDefaultApplication(const std::filesystem::path& path) {
    OpenInDefaultApplication(path, nullptr);
}

std::filesystem::path ContainingFolder(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

void OpenOrSayWhy(wxWindow* owner, const std::filesystem::path& path) {
    wxWeakRef<wxWindow> window(owner);
    OpenInDefaultApplication(path, [window, path] {
        if (window) {
            wxMessageBox("No program could be found to open " + DisplayPath(path) + ".", "Brevanto",
                         wxOK | wxICON_ERROR, window.get());
        }
    });
}

void OpenInDefaultApplication(const std::filesystem::path& path, std::function<void()> failed) {
    // A failure to start the opener must not pop up wx's log window.
    wxLogNull quiet;
#if defined(__WXMSW__) || defined(__WXOSX__)
    if (!wxLaunchDefaultApplication(wxString(path.native())) && failed) {
        failed();
    }
#else
    const wxString file(path.c_str(), *wxConvFileName);
    const wchar_t* const argv[] = {L"xdg-open", file.wc_str(), nullptr};
    auto* process = failed ? new OpenerProcess(std::move(failed)) : nullptr;
    if (wxExecute(argv, wxEXEC_ASYNC, process) == 0 && process != nullptr) {
        // Not started at all: the process object never hears of an end.
        process->OnTerminate(0, -1);
    }
#endif
}

}  // namespace brevanto
