// SPDX-License-Identifier: MIT
// The About box: product name and version, what it does, its copyright and licence, and the button
// that adds or removes "Open Brevanto Here" in the desktop's file managers.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include "app/shell/ShellIntegration.h"

namespace brevanto {

// Captions of button 1032, compared and set exactly as written.
inline constexpr const char* kRegisterCaption = "Add to &File Manager Menus";
inline constexpr const char* kUnregisterCaption = "Remove from &File Manager Menus";

// The box's texts, one a line: name and version, what the program does, copyright, licence.
inline constexpr const char* kAboutPurpose = "Makes the same text edits in many files at once.";
inline constexpr const char* kAboutCopyright = "Copyright \u00A9 2026 Tavelon";
inline constexpr const char* kAboutLicence = "Released under the MIT License.";

class AboutDialog : public wxDialog {
public:
    // The entries go below the user's data directory and start the running program.
    explicit AboutDialog(wxWindow* parent);

private:
    // Sets the button's caption from whether the folder verb is in place. Run once the controls
    // exist, each time the box is built.
    void OnInitDialog();

    // Adds the entries when the caption is the register caption, else removes them; the caption
    // changes only when the whole sequence got through.
    void OnExplorerButton();

    ShellIntegration m_shell;
    wxButton* m_explorerButton = nullptr;
};

}  // namespace brevanto
