// SPDX-License-Identifier: MIT
// The program's pictures, drawn from the SVGs compiled in from res/.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

#include <wx/vector.h>

#include <string_view>

namespace brevanto {

// res/<name>.svg at `size` (scaled for the screen by the bundle).
wxBitmapBundle SvgImage(std::string_view name, const wxSize& size);

// The program icon at the sizes desktops ask for.
wxIconBundle AppIcons();

// The side of the lists' images, in pixels at the normal scale.
inline constexpr int kListImageSize = 16;

// The image of a command kind's rows (the criteria combo's index; EditKind's value), drawn for
// each scale the list is shown at; an empty bundle for other values.
wxBitmapBundle CommandKindImage(int kind);

// The image of a listed file.
wxBitmapBundle FileImage();

// The index of the file's image among the list images, after the five kinds'.
inline constexpr int kFileListImage = 5;

// List image `index`: a kind's (in kind order), or the file's at kFileListImage; an empty bundle
// for other values.
wxBitmapBundle ListImage(int index);

}  // namespace brevanto
