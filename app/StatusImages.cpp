#include "app/StatusImages.h"

namespace brevanto {

namespace {

// Drawn on a 16 x 16 grid; the colours are navy #000080, green #008000 and maroon #800000.
constexpr const char* kTriangle = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<path d="M5 2.5 L12.5 8 L5 13.5 Z" fill="#000080" stroke="#000080" stroke-width="1"
 stroke-linejoin="round"/>
</svg>)";

constexpr const char* kTick = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<path d="M2.5 8.5 L6.2 12.2 L13.5 3.8" fill="none" stroke="#008000" stroke-width="2.6"
 stroke-linecap="round" stroke-linejoin="round"/>
</svg>)";

constexpr const char* kCross = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<path d="M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5" fill="none" stroke="#800000"
 stroke-width="2.6" stroke-linecap="round"/>
</svg>)";

}  // namespace

wxVector<wxBitmapBundle> StatusImages() {
    const wxSize size(kStatusImageSize, kStatusImageSize);
    const wxBitmapBundle cross = wxBitmapBundle::FromSVG(kCross, size);
    wxVector<wxBitmapBundle> images;
    images.push_back(wxBitmapBundle::FromSVG(kTriangle, size));
    images.push_back(wxBitmapBundle::FromSVG(kTick, size));
    images.push_back(cross);
    images.push_back(cross);
    return images;
}

}  // namespace brevanto
