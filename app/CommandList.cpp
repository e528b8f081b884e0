// SPDX-License-Identifier: MIT
#include "app/CommandList.h"

#include "app/CommandText.h"
#include "app/DisplayText.h"
#include "app/Images.h"

namespace brevanto {

// Shows edit commands held elsewhere as a list with one column and one row per command. Only a
// reference is kept, so cells are made from the vector as it is when they are asked for, while the
// row count changes only when ShowCommands resets it.
CommandList::CommandList(wxWindow* parent, wxWindowID id, const wxSize& size,
                         const std::vector<EditCommand>& commands)
    : RowList(parent, id, size, wxDV_MULTIPLE | wxDV_NO_HEADER | wxBORDER_THEME),
      m_commands(commands) {
    // Loaded in kind order, so that a kind's value is its index in m_kindImages.
    for (int kind = 0; kind < kCriterionKindCount; ++kind) {
        m_kindImages.push_back(ListImage(kind));
    }
    AppendIconTextColumn("Commands", 0, wxDATAVIEW_CELL_INERT, -1, wxALIGN_LEFT, 0);
}

void CommandList::ShowCommands() {
    ResetRows(m_commands.size());
}

int CommandList::RowImage(long row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_commands.size()) {
        // No such row, and so no image; this also covers a row left over after the vector has
        // shrunk.
        return -1;
    }
    return static_cast<int>(m_commands[static_cast<std::size_t>(row)].kind);
}

wxVariant CommandList::CellValue(long row, unsigned /*column*/) const {
    const int image = RowImage(row);
    wxVariant value;
    value << wxDataViewIconText(
        DisplayText(CommandDisplayText(m_commands[static_cast<std::size_t>(row)])),
        image >= 0 && image < static_cast<int>(m_kindImages.size()) ? m_kindImages[image]
                                                                    : wxBitmapBundle());
    return value;
}

}  // namespace brevanto
