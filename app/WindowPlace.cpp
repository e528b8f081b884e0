// SPDX-License-Identifier: MIT
#include "app/WindowPlace.h"

#include <wx/display.h>
#include <wx/toplevel.h>

namespace brevanto {

// Remembers a window's last normal rectangle by listening to its size and move events, and
// converts between that and a storable place. Apply and the event handler refresh m_normal, which
// Current falls back on while the window is maximised or minimised. The window must outlive the
// keeper, whose destructor unbinds from it.
WindowPlaceKeeper::WindowPlaceKeeper(wxTopLevelWindow& window)
    : m_window(window), m_normal(window.GetRect()) {
    m_window.Bind(wxEVT_SIZE, &WindowPlaceKeeper::OnSizeOrMove, this);
    m_window.Bind(wxEVT_MOVE, &WindowPlaceKeeper::OnSizeOrMove, this);
}

WindowPlaceKeeper::~WindowPlaceKeeper() {
    m_window.Unbind(wxEVT_SIZE, &WindowPlaceKeeper::OnSizeOrMove, this);
    m_window.Unbind(wxEVT_MOVE, &WindowPlaceKeeper::OnSizeOrMove, this);
}

void WindowPlaceKeeper::Apply(const std::optional<WindowPlace>& place) {
    if (!place) {
        m_window.Centre(wxBOTH);
        Follow();
        return;
    }
    // On a screen when either corner is: a window a little over a screen's edge stays where
    // the user put it.
    const wxRect stored(place->x, place->y, place->width, place->height);
    int screen = wxDisplay::GetFromPoint(stored.GetTopLeft());
    if (screen == wxNOT_FOUND) {
        screen = wxDisplay::GetFromPoint(stored.GetBottomRight());
    }
    // With neither corner on a screen, display 0 supplies the size limit.
    const wxRect area =
        wxDisplay(static_cast<unsigned>(screen == wxNOT_FOUND ? 0 : screen)).GetClientArea();
    wxSize size = stored.GetSize();
    size.DecTo(area.GetSize());
    // Applied last, so the minimum wins: width 3000 on a 1920 area becomes 1920, but 2000 if that
    // is the minimum.
    size.IncTo(m_window.GetMinSize());
    m_window.SetSize(size);
    if (screen != wxNOT_FOUND) {
        m_window.Move(stored.GetTopLeft());
    } else {
        m_window.Centre(wxBOTH);
    }
    // Recorded before maximising, so the rectangle to go back to is the normal one.
    m_normal = m_window.GetRect();
    if (place->maximized) {
        m_window.Maximize(true);
    }
}

WindowPlace WindowPlaceKeeper::Current() const {
    const bool maximized = m_window.IsMaximized();
    const wxRect normal = maximized || m_window.IsIconized() ? m_normal : m_window.GetRect();
    return {normal.x, normal.y, normal.width, normal.height, maximized};
}

void WindowPlaceKeeper::OnSizeOrMove(wxEvent& event) {
    // Without Skip the window's own size handling, such as its layout, would not see the event.
    event.Skip();
    Follow();
}

void WindowPlaceKeeper::Follow() {
    if (!m_window.IsMaximized() && !m_window.IsIconized() && !m_window.IsFullScreen()) {
        m_normal = m_window.GetRect();
    }
}

}  // namespace brevanto
