// SPDX-License-Identifier: MIT
// Opening a file in the desktop's default application for its type.
#pragma once

#include <filesystem>
#include <functional>

class wxWindow;

namespace brevanto {

// Starts the default application for `path` and returns at once. The path reaches the opener
// as one argument, never through a shell, so blanks, quotes or "$" in it are taken literally.
// Whether an application could be found is not reported here (OpenOrSayWhy reports it).
void OpenInDefaultApplication(const std::filesystem::path& path);

// The same, and `failed` is called on the window's thread when the opener could not be
// started or said that it found no application (it ended with a non-zero status).
void OpenInDefaultApplication(const std::filesystem::path& path, std::function<void()> failed);

// The same, and when no application could be found, a message over `owner` (while it lasts)
// says so and names the file or folder.
void OpenOrSayWhy(wxWindow* owner, const std::filesystem::path& path);

// The folder that holds `file`: its parent, "." for a bare name.
std::filesystem::path ContainingFolder(const std::filesystem::path& file);

}  // namespace brevanto
