// SPDX-License-Identifier: MIT
#include "app/SplashWindow.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "app/CommandLine.h"
#include "app/Images.h"

namespace brevanto {

namespace {
const wxSize kPictureSize(401, 247);
}

SplashWindow::SplashWindow()
    : wxFrame(nullptr, wxID_ANY, "Brevanto", wxDefaultPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP | wxBORDER_RAISED) {
    m_picture = SvgImage("splash", kPictureSize).GetBitmapFor(this);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(FromDIP(kPictureSize));
    DrawTexts();
    Centre(wxBOTH);
    Bind(wxEVT_PAINT, &SplashWindow::OnPaint, this);
}

void SplashWindow::DrawTexts() {
    // Drawn into the picture once: fitting a font to a pixel height measures text many times,
    // too slow for each paint (the window may still be asked to paint while the main window
    // shows for the first time).
    wxMemoryDC dc(m_picture);
    const wxSize size = GetClientSize();
    dc.SetTextForeground(*wxWHITE);

    wxFont title = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    title.SetPixelSize(wxSize(0, size.y * 17 / 100));
    title.MakeBold();
    dc.SetFont(title);
    dc.DrawText("Brevanto", size.x * 7 / 100, size.y * 15 / 100);

    wxFont text = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    text.SetPixelSize(wxSize(0, size.y * 6 / 100));
    dc.SetFont(text);
    dc.DrawText("The same edits in many files at once", size.x * 7 / 100, size.y * 45 / 100);
    dc.DrawText(wxString("Version ") + kVersion, size.x * 7 / 100, size.y * 86 / 100);
}

void SplashWindow::ShowNow() {
    Show();
    Raise();
    Update();
    // The window appears only once the windowing system has mapped it.
    if (wxTheApp != nullptr) {
        wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);
    }
}

void SplashWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(m_picture, 0, 0);
}

}  // namespace brevanto
