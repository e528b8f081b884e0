// SPDX-License-Identifier: MIT
// The program's pictures, drawn from the SVGs compiled in from res/.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

#include <memory>
#include <string_view>

class wxImageList;
class wxWindow;

namespace brevanto {

// res/<name>.svg at `size` (scaled for the screen by the bundle).
wxBitmapBundle SvgImage(std::string_view name, const wxSize& size);

// The program icon at the sizes desktops ask for.
wxIconBundle AppIcons();

// The index of the file's image among the list images, after the five kinds'.
inline constexpr int kFileListImage = 5;

// List image `index` (a kind's, in kind order, or kFileListImage) at 16x16, scaled for the screen.
wxBitmapBundle ListImage(int index);

// The six 16x16 list images: the five criterion kinds in kind order, then a file.
std::unique_ptr<wxImageList> MakeListImages(const wxWindow& window);

}  // namespace brevanto
