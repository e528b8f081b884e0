// SPDX-License-Identifier: MIT
// The list of commands to perform: a view of the window's command list (a vector of
// EditCommand), each row its command's text and its kind's image.
#pragma once

#include <wx/listctrl.h>

#include <vector>

#include "engine/EditCommand.h"

namespace brevanto {

class CommandList : public wxListCtrl {
public:
    // Shows `commands`, which must outlive the list.
    CommandList(wxWindow* parent, wxWindowID id, const wxSize& size,
                const std::vector<EditCommand>& commands);

    // Shows the commands as they are now; call after each change to their number.
    void ShowCommands();

private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    void FitColumn();

    const std::vector<EditCommand>& m_commands;
};

}  // namespace brevanto
