#include "app/CollectTexts.h"

namespace brevanto {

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

std::string CollectedText(std::size_t files, std::size_t subdirectories) {
    return FileCountText(files) + " (" +
           CountText(subdirectories, "subdirectory", "subdirectories") + ")";
}

}  // namespace brevanto
