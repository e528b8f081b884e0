// SPDX-License-Identifier: MIT
#include "app/CommandList.h"

#include "app/CommandText.h"
#include "app/DisplayText.h"

namespace brevanto {

CommandList::CommandList(wxWindow* parent, wxWindowID id, const wxSize& size,
                         const std::vector<EditCommand>& commands)
    : wxListCtrl(parent, id, wxDefaultPosition, size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxBORDER_THEME),
      m_commands(commands) {
    InsertColumn(0, "Criteria", wxLIST_FORMAT_LEFT, size.x);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumn();
    });
}

void CommandList::ShowCommands() {
    SetItemCount(static_cast<long>(m_commands.size()));
    Refresh();
}

wxString CommandList::OnGetItemText(long item, long /*column*/) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_commands.size()) {
        return {};
    }
    return DisplayText(CommandDisplayText(m_commands[static_cast<std::size_t>(item)]));
}

int CommandList::OnGetItemImage(long item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_commands.size()) {
        return -1;
    }
    // The first images of the shared image list are the kinds', in kind order.
    return static_cast<int>(m_commands[static_cast<std::size_t>(item)].kind);
}

void CommandList::FitColumn() {
    SetColumnWidth(0, GetClientSize().x);
}

}  // namespace brevanto
