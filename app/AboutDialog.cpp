// SPDX-License-Identifier: MIT
#include "app/AboutDialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/CommandLine.h"
#include "app/Ids.h"
#include "app/Images.h"

namespace brevanto {

// Builds the About box and lets its button add or remove the file manager entries through the
// ShellIntegration it owns. The constructor creates the controls, measures and lays them out,
// binds the button and last sets its caption from what m_shell finds in place. From then on the
// caption is the state: a click reads it to choose between Register and Unregister, and it changes
// only when that call returns true.
AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About Brevanto", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_shell(ShellIntegration::UserDataHome(), ShellIntegration::RunningProgram()) {
    // The box never waits for the desktop database tool.
    m_shell.SetRefresh(StartDesktopDatabaseRefresh);
    auto* icon = new wxStaticBitmap(this, wxID_ANY,
                                    SvgImage("brevanto", ConvertDialogToPixels(wxSize(20, 20))));
    auto* name = new wxStaticText(this, wxID_ANY, wxString("Brevanto version ") + kVersion);
    name->SetFont(name->GetFont().Bold());
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(name);
    const int margin = ConvertDialogToPixels(wxSize(4, 0)).x;
    for (const char* line : {kAboutPurpose, kAboutCopyright, kAboutLicence}) {
        texts->Add(new wxStaticText(this, ids::AboutText, wxString::FromUTF8(line)), 0, wxTOP,
                   margin);
    }
    m_explorerButton = new wxButton(this, ids::ExplorerButton, kUnregisterCaption);
    // Wide enough for either caption.
    wxSize buttonSize = m_explorerButton->GetBestSize();
    m_explorerButton->SetLabel(kRegisterCaption);
    // IncTo keeps the larger width and height of the two, so a later change of caption needs no
    // new layout.
    buttonSize.IncTo(m_explorerButton->GetBestSize());
    m_explorerButton->SetMinSize(buttonSize);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetMinSize(ConvertDialogToPixels(wxSize(50, 14)));
    ok->SetDefault();
    SetAffirmativeId(wxID_OK);
    // There is no Cancel button, so Escape is answered by OK as well.
    SetEscapeId(wxID_OK);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(icon, 0, wxALIGN_TOP);
    top->Add(texts, 1, wxALIGN_TOP | wxLEFT, 2 * margin);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_explorerButton);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxLEFT, margin);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND | wxALL, 2 * margin);
    all->Add(buttons, 0, wxEXPAND | wxALL, 2 * margin);
    SetSizerAndFit(all);
    Centre();

    m_explorerButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExplorerButton(); });
    ok->SetFocus();
    OnInitDialog();
}

void AboutDialog::OnInitDialog() {
    m_explorerButton->SetLabel(m_shell.IsFolderVerbPresent() ? kUnregisterCaption
                                                             : kRegisterCaption);
}

void AboutDialog::OnExplorerButton() {
    // GetLabel returns the caption with its ampersand, so it can equal the constant; GetLabelText
    // would strip it.
    if (m_explorerButton->GetLabel() == kRegisterCaption) {
        if (m_shell.Register()) {
            m_explorerButton->SetLabel(kUnregisterCaption);
        }
    } else if (m_shell.Unregister()) {
        m_explorerButton->SetLabel(kRegisterCaption);
    }
}

}  // namespace brevanto
