// SPDX-License-Identifier: MIT
#include "app/Images.h"

#include <array>
#include <cstddef>
#include <string>

#include "app/CommandText.h"
#include "res/EmbeddedImages.h"

namespace brevanto {

// Every picture comes from an embedded SVG looked up by name in SvgImage, which puts the text in a
// std::string so that FromSVG gets a null-terminated one.
wxBitmapBundle SvgImage(std::string_view name, const wxSize& size) {
    const std::string text(res::EmbeddedImage(name));
    return wxBitmapBundle::FromSVG(text.c_str(), size);
}

wxIconBundle AppIcons() {
    const wxBitmapBundle bundle = SvgImage("brevanto", wxSize(128, 128));
    wxIconBundle icons;
    // Each size is drawn from the same SVG bundle, so the 256 icon is not a stretched 128 bitmap.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        wxIcon icon;
        icon.CopyFromBitmap(bundle.GetBitmap(wxSize(side, side)));
        icons.AddIcon(icon);
    }
    return icons;
}

wxBitmapBundle CommandKindImage(int kind) {
    static constexpr std::array<std::string_view, 5> kNames = {
        "kind-replace", "kind-line-start", "kind-line-end", "kind-file-start", "kind-file-end"};
    // Kinds 0 to 4 index the names; -1 or 5 gives an empty bundle instead of a read outside the
    // array.
    if (kind < 0 || static_cast<std::size_t>(kind) >= kNames.size()) {
        return {};
    }
    return SvgImage(kNames[static_cast<std::size_t>(kind)], wxSize(kListImageSize, kListImageSize));
}

wxBitmapBundle FileImage() {
    return SvgImage("file", wxSize(kListImageSize, kListImageSize));
}

wxBitmapBundle ListImage(int index) {
    return index == kFileListImage ? FileImage() : CommandKindImage(index);
}

}  // namespace brevanto
