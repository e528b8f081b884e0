// SPDX-License-Identifier: MIT
#include "app/Images.h"

#include <wx/imaglist.h>
#include <wx/window.h>

#include <array>
#include <string>

#include "res/EmbeddedImages.h"

namespace brevanto {

wxBitmapBundle SvgImage(std::string_view name, const wxSize& size) {
    const std::string text(res::EmbeddedImage(name));
    return wxBitmapBundle::FromSVG(text.c_str(), size);
}

wxIconBundle AppIcons() {
    const wxBitmapBundle bundle = SvgImage("brevanto", wxSize(128, 128));
    wxIconBundle icons;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        wxIcon icon;
        icon.CopyFromBitmap(bundle.GetBitmap(wxSize(side, side)));
        icons.AddIcon(icon);
    }
    return icons;
}

namespace {

constexpr std::array<std::string_view, 6> kNames = {
    "kind-replace", "kind-line-start", "kind-line-end", "kind-file-start", "kind-file-end", "file"};

}  // namespace

wxBitmapBundle ListImage(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kNames.size()) {
        return {};
    }
    return SvgImage(kNames[static_cast<std::size_t>(index)], wxSize(16, 16));
}

std::unique_ptr<wxImageList> MakeListImages(const wxWindow& window) {
    const wxSize size = window.FromDIP(wxSize(16, 16));
    auto images = std::make_unique<wxImageList>(size.x, size.y, true, 6);
    for (std::string_view name : kNames) {
        images->Add(SvgImage(name, wxSize(16, 16)).GetBitmap(size));
    }
    return images;
}

}  // namespace brevanto
