// Opening a file in the desktop's default application for its type.
#pragma once

#include <filesystem>

namespace brevanto {

// Starts the default application for `path` and returns at once. The path reaches the opener
// as one argument, never through a shell, so blanks, quotes or "$" in it are taken literally.
// Whether an application could be found is not reported: nothing is shown either way.
void OpenInDefaultApplication(const std::filesystem::path& path);

}  // namespace brevanto
