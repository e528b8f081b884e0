// SPDX-License-Identifier: MIT
// The list of commands to perform: a view of the window's command list (a vector of
// EditCommand), each row its command's text and its kind's image.
#pragma once

#include <vector>

#include "app/RowList.h"
#include "engine/EditCommand.h"

namespace brevanto {

class CommandList : public RowList {
public:
    // Shows `commands`, which must outlive the list.
    CommandList(wxWindow* parent, wxWindowID id, const wxSize& size,
                const std::vector<EditCommand>& commands);

    // Shows the commands as they are now, with nothing selected; call after each change to
    // their number.
    void ShowCommands();

    // The kind of the command on `row`, which is also its image among the list images.
    int RowImage(long row) const;

protected:
    wxVariant CellValue(long row, unsigned column) const override;

private:
    const std::vector<EditCommand>& m_commands;
    std::vector<wxBitmapBundle> m_kindImages;  // in kind order
};

}  // namespace brevanto
