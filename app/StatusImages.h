// SPDX-License-Identifier: MIT
// The pictures of the report's statuses, as scalable images (crisp at any display scale).
#pragma once

#include <wx/bmpbndl.h>
#include <wx/vector.h>

namespace brevanto {

enum class ReportStatus : unsigned;

inline constexpr int kStatusImageSize = 16;

// The picture of one status, drawn for each scale it is shown at; an empty bundle for a code
// that is no status.
wxBitmapBundle StatusImage(ReportStatus status);

// The pictures of every status, indexed by ReportStatus: Unchanged a navy triangle pointing right,
// Updated a green tick, Not found and Read only the same maroon cross, Binary a grey box with "10",
// Restored a green arrow turning back, Changed since and Not restored the maroon cross.
wxVector<wxBitmapBundle> StatusImages();

}  // namespace brevanto
