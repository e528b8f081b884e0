// The pictures of the file statuses, as scalable images (crisp at any display scale).
#pragma once

#include <wx/bmpbndl.h>
#include <wx/vector.h>

namespace brevanto {

inline constexpr int kStatusImageSize = 16;

// Indexed by the status code: 0 Unchanged a navy triangle pointing right, 1 Updated a green
// tick, 2 Not found and 3 Read only the same maroon cross, 4 Binary (for now) Unchanged's triangle.
wxVector<wxBitmapBundle> StatusImages();

}  // namespace brevanto
