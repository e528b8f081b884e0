// SPDX-License-Identifier: MIT
// The lists' images: drawn from their SVGs at each scale a screen may have, not scaled bitmaps.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <string>
#include <vector>

#include "app/Images.h"
#include "app/ResultsDialog.h"
#include "app/StatusImages.h"

namespace brevanto::test {
namespace {

// True when something was drawn on `image`: a pixel that is not transparent.
bool HasPaintedPixels(const wxImage& image) {
    // GetAlpha gives a null pointer for an image without an alpha channel, so this check must come
    // before the loop. Such an image counts as unpainted, even if it has colours.
    if (!image.IsOk() || !image.HasAlpha()) {
        return false;
    }
    const int pixels = image.GetWidth() * image.GetHeight();
    for (int i = 0; i < pixels; ++i) {
        if (image.GetAlpha()[i] != 0) {
            return true;
        }
    }
    return false;
}

TEST(ImagesTest, EveryListAndStatusImageIsDrawnAtOneAndAHalfAndTwiceTheSize) {
    std::vector<wxBitmapBundle> images;
    // The bound is inclusive, because kFileListImage is itself a valid index. The count expected
    // below takes indexes 0 to 5, six images, before the statuses are added.
    for (int index = 0; index <= kFileListImage; ++index) {
        images.push_back(ListImage(index));
    }
    const wxVector<wxBitmapBundle> statuses = StatusImages();
    images.insert(images.end(), statuses.begin(), statuses.end());
    ASSERT_EQ(images.size(), 6u + kReportStatusCount);
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        ASSERT_TRUE(images[i].IsOk());
        EXPECT_EQ(images[i].GetDefaultSize(), wxSize(16, 16));
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(scale);
            // For a default size of 16 by 16 the expected sizes are 16, 24 and 32 pixels a side.
            const wxSize size = images[i].GetPreferredBitmapSizeAtScale(scale);
            EXPECT_EQ(size, wxSize(wxRound(16 * scale), wxRound(16 * scale)));
            const wxBitmap bitmap = images[i].GetBitmap(size);
            EXPECT_EQ(bitmap.GetSize(), size);
            // A blank bitmap would pass the size checks as well, so its pixels are looked at too.
            EXPECT_TRUE(HasPaintedPixels(bitmap.ConvertToImage()));
        }
    }
    // Indexes just outside the range must give an empty bundle: 5 and -1 for the command kinds,
    // one past the last for the list images.
    EXPECT_FALSE(CommandKindImage(5).IsOk());
    EXPECT_FALSE(CommandKindImage(-1).IsOk());
    EXPECT_FALSE(ListImage(kFileListImage + 1).IsOk());
}

}  // namespace
}  // namespace brevanto::test
