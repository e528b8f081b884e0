// SPDX-License-Identifier: MIT
// The pictures of the report's statuses, as scalable images (crisp at any display scale).
#pragma once

#include <wx/bmpbndl.h>
#include <wx/vector.h>

namespace brevanto {

inline constexpr int kStatusImageSize = 16;

// Indexed by ReportStatus: Unchanged a navy triangle pointing right, Updated a green tick,
// Not found and Read only the same maroon cross, Binary a grey box with "10", Restored a green
// arrow turning back, Changed since and Not restored the maroon cross.
wxVector<wxBitmapBundle> StatusImages();

}  // namespace brevanto
