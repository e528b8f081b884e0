// SPDX-License-Identifier: MIT
// The picture shown while the main window builds itself.
#pragma once

#include <wx/frame.h>

namespace brevanto {

// A borderless, topmost picture centred on the screen, with no taskbar entry. It takes no
// keys: Enter and Escape do nothing to it. Its owner destroys it.
class SplashWindow : public wxFrame {
public:
    SplashWindow();

    // Shows it and has it painted before the caller goes on with its work.
    void ShowNow();

private:
    void DrawTexts();
    void OnPaint(wxPaintEvent& event);

    wxBitmap m_picture;
};

}  // namespace brevanto
