// SPDX-License-Identifier: MIT
// Where a top-level window is kept between runs: its place and size when neither maximised nor
// minimised, and whether it was maximised. The settings hold it (app/Settings.h); the keeper
// puts a stored place on a window and follows the window's own.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>

#include <optional>

class wxTopLevelWindow;

namespace brevanto {

struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;

    bool operator==(const WindowPlace&) const = default;
};

// Follows a window's normal rectangle: what it is when the window is neither maximised nor
// minimised, so that a maximised window is kept with the place it goes back to. Make it after
// the window is laid out (its minimum size set) and let it end before the window does.
class WindowPlaceKeeper {
public:
    explicit WindowPlaceKeeper(wxTopLevelWindow& window);
    WindowPlaceKeeper(const WindowPlaceKeeper&) = delete;
    WindowPlaceKeeper& operator=(const WindowPlaceKeeper&) = delete;
    ~WindowPlaceKeeper();

    // Puts the window at `place`, before it is shown: its size no less than the window's minimum
    // and no more than the screen it lands on, then maximised if it was. A place off every
    // screen (one that has been unplugged, say) keeps the size but not the position: the window
    // is centred instead. Without a place the window keeps its size and is centred.
    void Apply(const std::optional<WindowPlace>& place);

    // Where the window is now, as Apply takes it.
    WindowPlace Current() const;

private:
    void OnSizeOrMove(wxEvent& event);
    void Follow();

    wxTopLevelWindow& m_window;
    wxRect m_normal;
};

}  // namespace brevanto
