// SPDX-License-Identifier: MIT
#include "app/StatusImages.h"

#include "app/Images.h"

namespace brevanto {

wxVector<wxBitmapBundle> StatusImages() {
    const wxSize size(kStatusImageSize, kStatusImageSize);
    const wxBitmapBundle failed = SvgImage("status-failed", size);
    wxVector<wxBitmapBundle> images;
    images.push_back(SvgImage("status-unchanged", size));
    images.push_back(SvgImage("status-updated", size));
    images.push_back(failed);
    images.push_back(failed);
    images.push_back(SvgImage("status-binary", size));
    images.push_back(SvgImage("status-restored", size));
    images.push_back(failed);
    images.push_back(failed);
    return images;
}

}  // namespace brevanto
