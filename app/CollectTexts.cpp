// SPDX-License-Identifier: MIT
#include "app/CollectTexts.h"

namespace brevanto {

// Builds the status texts from counts, with CountText choosing the singular for exactly 1, so that
// 0 gives "0 files". The other functions put their own wording around its result.
std::string CountText(std::size_t count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

std::string FileCountText(std::size_t files) {
    return CountText(files, "file", "files") + " selected for editing";
}

std::string SubdirectoryCountText(std::size_t subdirectories) {
    return CountText(subdirectories, "subdirectory", "subdirectories") + " will be searched";
}

std::string CollectedText(std::size_t files, std::size_t subdirectories,
                          std::size_t unreadableFolders) {
    std::string text =
        FileCountText(files) + " (" + CountText(subdirectories, "subdirectory", "subdirectories");
    // With 12 files, 3 subdirectories and 1 unreadable the text is "12 files selected for editing
    // (3 subdirectories, 1 could not be read)".
    if (unreadableFolders > 0) {
        text += ", " + std::to_string(unreadableFolders) + " could not be read";
    }
    return text + ")";
}

}  // namespace brevanto
