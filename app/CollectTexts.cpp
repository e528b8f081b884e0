#include "app/CollectTexts.h"

namespace brevanto {

std::string FileCountText(std::size_t files) {
    return files == 1 ? std::string("1 file selected for editing")
                      : std::to_string(files) + " files selected for editing";
}

std::string SubdirectoryCountText(std::size_t subdirectories) {
    return subdirectories == 1
               ? std::string("1 subdirectory will be searched")
               : std::to_string(subdirectories) + " subdirectories will be searched";
}

std::string CollectedText(std::size_t files, std::size_t subdirectories) {
    return FileCountText(files) +
           (subdirectories == 1 ? std::string(" (1 subdirectory)")
                                : " (" + std::to_string(subdirectories) + " subdirectories)");
}

}  // namespace brevanto
