// SPDX-License-Identifier: MIT
// Keys, closing, help and About: the dialog-like behaviour of the main window.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <system_error>

#include "app/AboutDialog.h"
#include "app/CommandLine.h"
#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/MainWindow.h"
#include "app/OpenFile.h"
#include "app/ResultsDialog.h"

namespace brevanto {

void MainWindow::ShowError(const wxString& message) {
    wxMessageBox(message, "Brevanto", wxOK | wxICON_ERROR, this);
}

void MainWindow::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    // The window the key was pressed in: the focused control.
    auto* focus = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (focus == nullptr || focus == this) {
        focus = FindFocus();
    }
    if (enter && event.GetModifiers() == wxMOD_CONTROL) {
        // Ctrl+Enter: a line break in a criterion text.
        if (focus == m_thisEdit || focus == m_withEdit) {
            static_cast<wxTextCtrl*>(focus)->WriteText("\n");
            return;
        }
        event.Skip();
        return;
    }
    if (enter && !event.HasAnyModifiers()) {
        // A focused push button takes Enter itself.
        if (dynamic_cast<wxButton*>(focus) != nullptr) {
            event.Skip();
            return;
        }
        DispatchEnter(focus);
        return;
    }
    if (!event.HasAnyModifiers() && DeleteByKey(focus, key)) {
        return;
    }
    if (key == WXK_ESCAPE && !event.HasAnyModifiers()) {
        OnEscape();
        return;
    }
    if (key == WXK_F1 && !event.HasAnyModifiers()) {
        OnHelpIndex();
        return;
    }
    if (event.GetModifiers() == wxMOD_ALT && FocusByLabelMnemonic(key)) {
        return;
    }
    event.Skip();
}

bool MainWindow::FocusByLabelMnemonic(int key) {
    if (key >= WXK_START || key <= ' ') {
        return false;
    }
    const wxUniChar wanted = wxUniChar(static_cast<wxUniChar::value_type>(key));
    const wxWindowList& children = m_panel->GetChildren();
    for (auto it = children.begin(); it != children.end(); ++it) {
        auto* label = dynamic_cast<wxStaticText*>(*it);
        if (label == nullptr) {
            continue;
        }
        const wxString text = label->GetLabel();
        const int amp = text.Find('&');
        if (amp == wxNOT_FOUND || static_cast<size_t>(amp) + 1 >= text.length() ||
            wxToupper(text[static_cast<size_t>(amp) + 1]) != wxToupper(wanted)) {
            continue;
        }
        // The control the label names is the first one after it that can take the focus. While
        // it is disabled the key is left to whatever else has it (Go reads Stop during a run).
        for (auto next = std::next(it); next != children.end(); ++next) {
            if ((*next)->IsShown() && (*next)->AcceptsFocus()) {
                if (!(*next)->IsEnabled()) {
                    return false;
                }
                (*next)->SetFocus();
                return true;
            }
        }
        return false;
    }
    return false;
}

void MainWindow::DispatchEnter(wxWindow* focus) {
    wxWindow* parent = focus != nullptr ? focus->GetParent() : this;
    const auto isFileSelectionCombo = [this](const wxWindow* window) {
        return window != nullptr &&
               (window == m_fileTypes || window == m_fromWhere || window == m_exclude);
    };
    const auto isFileSelectionBox = [this](const wxWindow* window) {
        return window != nullptr &&
               (window == m_includeSubfolders || window == m_showFolderTree ||
                window == m_includeVcs || window == m_gitignore || window == m_followLinks);
    };
    if (isFileSelectionCombo(focus) || isFileSelectionCombo(parent) || isFileSelectionBox(focus)) {
        OnAddFiles();
    } else if (focus != nullptr && focus == m_fileList) {
        OnOpenFile();
    } else if (focus != nullptr &&
               (focus == m_commandKind || focus == m_thisEdit || focus == m_withEdit)) {
        // Also during a run, while the Add button itself is disabled.
        OnAddCriterion();
    }
    // Enter never ends the window.
}

void MainWindow::OnEscape() {
    // Escape never ends the window: the close button and File > Quit do, saving the settings.
    if (m_activity == Activity::Editing) {
        StopRun();
    } else if (m_activity == Activity::Collecting) {
        OnCancelRun();
    }
}

void MainWindow::OnCloseEvent(wxCloseEvent& event) {
    if (m_activity == Activity::Editing && m_job == Job::Preview && event.CanVeto()) {
        // A preview writes nothing, so nothing is lost by stopping it: the window closes once the
        // preview has ended (PreviewEnded), and the preview is not shown.
        m_closeAfterPreview = true;
        StopRun();
        event.Veto();
        return;
    }
    if (m_activity == Activity::Editing) {
        // Closing waits for the run: a file is never cut off in its write, and the run's end
        // (its report, an undo's outcome) is not lost from sight.
        if (event.CanVeto()) {
            // The run may end while the message is up: its report comes once it is closed, not
            // on top of it.
            m_closeRefusalShown = true;
            ShowError("Please wait until the file editing is done before closing.");
            m_closeRefusalShown = false;
            event.Veto();
            if (m_reportAfterRefusal) {
                const std::unique_ptr<Report> report = std::move(m_reportAfterRefusal);
                ShowReport(std::move(*report));
            }
            return;
        }
        // The session is ending and will not wait: the run stops after the file in progress
        // and finishes on its own (the program waits for it on its way out).
        m_editRunner.Stop();
        wxEndBusyCursor();
    }
    OnCancelRun();
    SaveSettings();
    Destroy();
}

std::filesystem::path MainWindow::HelpFilePath() {
    std::error_code error;
    const std::filesystem::path local = std::filesystem::current_path(error) / "help.htm";
    if (!error && std::filesystem::is_regular_file(local, error)) {
        return local;
    }
    // The copy installed with the program, or the one in the build tree.
    const std::filesystem::path exeDir =
        std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string())
            .parent_path();
    for (const auto& candidate :
         {exeDir / ".." / "share" / "brevanto" / "help.htm", exeDir / ".." / "res" / "help.htm"}) {
        if (std::filesystem::is_regular_file(candidate, error)) {
            return std::filesystem::weakly_canonical(candidate, error);
        }
    }
    return {};
}

void MainWindow::OnHelpIndex() {
    const std::filesystem::path help = HelpFilePath();
    if (help.empty()) {
        return;  // no help page: nothing is shown
    }
    // Without a program to show it, the user is told where the page is.
    wxWeakRef<MainWindow> window(this);
    OpenInDefaultApplication(help, [window, help] {
        if (window) {
            wxMessageBox(HelpPageMessage(help), "Brevanto", wxOK | wxICON_INFORMATION,
                         window.get());
        }
    });
}

wxString MainWindow::HelpPageMessage(const std::filesystem::path& page) {
    return "No program could be found to show the help page. It is at:\n" + DisplayPath(page);
}

void MainWindow::OnAbout() {
    AboutDialog about(this);
    about.ShowModal();
}

}  // namespace brevanto
