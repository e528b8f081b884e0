// SPDX-License-Identifier: MIT
// Text for the screen from the program's byte strings.
//
// Paths and the engine's texts are kept as bytes; they become wxString only to be shown. Bytes
// that are not UTF-8 (a file name from another system, say) are shown as U+FFFD instead of
// making the whole text vanish, as a strict conversion would.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <wx/string.h>

namespace brevanto {

wxString DisplayText(std::string_view bytes);

// Appends `bytes` to `text` as DisplayText shows them, as UTF-8: each stray byte becomes U+FFFD.
// For text made off the window's thread (no wxString), such as a large copy for the clipboard.
void AppendDisplayUtf8(std::string& text, std::string_view bytes);

inline wxString DisplayPath(const std::filesystem::path& path) {
    return DisplayText(path.native());
}

// A count with its thousands grouped by commas, as the window shows counts: "19,515".
std::string GroupedCount(std::size_t count);

// Text typed into the window, as the program's UTF-8 bytes.
std::string TextToBytes(const wxString& text);

}  // namespace brevanto
