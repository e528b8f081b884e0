// Text for the screen from the program's byte strings.
//
// Paths and the engine's texts are kept as bytes; they become wxString only to be shown. Bytes
// that are not UTF-8 (a file name from another system, say) are shown as U+FFFD instead of
// making the whole text vanish, as a strict conversion would.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <wx/string.h>

namespace brevanto {

wxString DisplayText(std::string_view bytes);

inline wxString DisplayPath(const std::filesystem::path& path) {
    return DisplayText(path.native());
}

// UTF-8 bytes as display text. Bytes that are not valid UTF-8 show as octal escapes (\351), so
// two different names never look the same.
wxString BytesForDisplay(std::string_view bytes);

// A path as display text; the path itself is kept as bytes by its owner.
wxString PathForDisplay(const std::filesystem::path& path);

// Display text back to UTF-8 bytes.
std::string TextToBytes(const wxString& text);

}  // namespace brevanto
