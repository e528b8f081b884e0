#include "app/AboutDialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/CommandLine.h"
#include "app/Ids.h"
#include "app/Images.h"

namespace brevanto {

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About Brevanto", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_shell(ShellIntegration::UserDataHome(), ShellIntegration::RunningProgram()) {
    // The box never waits for the desktop database tool.
    m_shell.SetRefresh(StartDesktopDatabaseRefresh);
    // The arrangement of the original box (209 x 100 dialog units): the icon and the label at the
    // top left, button 1032 at the top right, OK at the bottom right.
    auto* icon = new wxStaticBitmap(this, wxID_ANY,
                                    SvgImage("brevanto", ConvertDialogToPixels(wxSize(20, 20))));
    auto* label = new wxStaticText(this, wxID_ANY, wxString("Brevanto version ") + kVersion);
    m_explorerButton = new wxButton(this, ids::ExplorerButton, kUnregisterCaption);
    // Wide enough for either caption.
    wxSize buttonSize = ConvertDialogToPixels(wxSize(76, 14));
    buttonSize.IncTo(m_explorerButton->GetBestSize());
    m_explorerButton->SetMinSize(buttonSize);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetMinSize(ConvertDialogToPixels(wxSize(50, 14)));
    ok->SetDefault();
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_OK);

    const int margin = ConvertDialogToPixels(wxSize(4, 0)).x;
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(icon, 0, wxALIGN_TOP);
    top->Add(label, 1, wxALIGN_TOP | wxLEFT | wxTOP, margin);
    top->Add(m_explorerButton, 0, wxALIGN_TOP | wxLEFT | wxTOP, margin);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxEXPAND | wxALL, margin);
    all->AddStretchSpacer();
    all->Add(ok, 0, wxALIGN_RIGHT | wxALL, margin);
    SetSizer(all);

    wxSize size = ConvertDialogToPixels(wxSize(209, 100));
    size.IncTo(all->GetMinSize());
    SetClientSize(size);
    SetMinClientSize(size);
    SetMaxClientSize(size);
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
    if (m_explorerButton->GetLabel() == kRegisterCaption) {
        if (m_shell.Register()) {
            m_explorerButton->SetLabel(kUnregisterCaption);
        }
    } else if (m_shell.Unregister()) {
        m_explorerButton->SetLabel(kRegisterCaption);
    }
}

}  // namespace brevanto
