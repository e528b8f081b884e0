// Byte strings (paths, file contents, operands) shown in the window.
#pragma once

#include <filesystem>
#include <string_view>

#include <wx/string.h>

namespace brevanto {

// UTF-8 bytes as display text. Bytes that are not valid UTF-8 show as octal escapes (\351), so
// two different names never look the same.
wxString BytesForDisplay(std::string_view bytes);

// A path as display text; the path itself is kept as bytes by its owner.
wxString PathForDisplay(const std::filesystem::path& path);

// Display text back to UTF-8 bytes.
std::string TextToBytes(const wxString& text);

}  // namespace brevanto
