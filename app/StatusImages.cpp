// SPDX-License-Identifier: MIT
#include "app/StatusImages.h"

#include "app/Images.h"
#include "app/ResultsDialog.h"

namespace brevanto {

// Maps each report status to its SVG picture and builds the list of them in which a picture's
// index is the status's numeric code. The four failure statuses share one picture, and a value
// outside the enumeration gets an empty bundle.
wxBitmapBundle StatusImage(ReportStatus status) {
    const wxSize size(kStatusImageSize, kStatusImageSize);
    switch (status) {
        case ReportStatus::Unchanged:
            return SvgImage("status-unchanged", size);
        case ReportStatus::Updated:
            return SvgImage("status-updated", size);
        case ReportStatus::Binary:
            return SvgImage("status-binary", size);
        case ReportStatus::Restored:
            return SvgImage("status-restored", size);
        case ReportStatus::NotFound:
        case ReportStatus::ReadOnly:
        case ReportStatus::ChangedSince:
        case ReportStatus::NotRestored:
            return SvgImage("status-failed", size);
    }
    return {};
}

wxVector<wxBitmapBundle> StatusImages() {
    wxVector<wxBitmapBundle> images;
    // The codes must run from 0 without gaps up to the count, or pictures and statuses would no
    // longer line up.
    for (unsigned code = 0; code < kReportStatusCount; ++code) {
        images.push_back(StatusImage(static_cast<ReportStatus>(code)));
    }
    return images;
}

}  // namespace brevanto
