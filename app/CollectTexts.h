// SPDX-License-Identifier: MIT
// The status bar texts of the file list and of a collection run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevanto {

// "1 file", "0 files", "12 files": the count and the noun in its singular or plural form.
std::string CountText(std::size_t count, std::string_view one, std::string_view many);

// "1 file selected for editing" / "%d files selected for editing".
std::string FileCountText(std::size_t files);

// "1 subdirectory will be searched" / "%d subdirectories will be searched".
std::string SubdirectoryCountText(std::size_t subdirectories);

// "%d files selected for editing (%d subdirectories)" and its singular forms; with folders that
// could not be read, "... (%d subdirectories, %d could not be read)".
std::string CollectedText(std::size_t files, std::size_t subdirectories,
                          std::size_t unreadableFolders = 0);

}  // namespace brevanto
