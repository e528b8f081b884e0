#include "app/DisplayText.h"

#include <wx/strconv.h>

#include <string>

namespace brevanto {

wxString BytesForDisplay(std::string_view bytes) {
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty()) {
        static const wxMBConvUTF8 lenient(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL);
        text = wxString(bytes.data(), lenient, bytes.size());
    }
    return text;
}

wxString PathForDisplay(const std::filesystem::path& path) {
    return BytesForDisplay(path.native());
}

std::string TextToBytes(const wxString& text) {
    const wxScopedCharBuffer buffer = text.ToUTF8();
    return std::string(buffer.data(), buffer.length());
}

}  // namespace brevanto
