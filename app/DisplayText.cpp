// SPDX-License-Identifier: MIT
#include "app/DisplayText.h"

#include "engine/Utf8.h"

namespace brevanto {

std::string GroupedCount(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

wxString DisplayText(std::string_view bytes) {
    // Valid runs are decoded as they are, each stray byte becomes U+FFFD.
    wxString text;
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(at));
        if (length != 0) {
            at += length;
            continue;
        }
        text += wxString::FromUTF8(bytes.data() + runStart, at - runStart);
        text += wxUniChar(0xFFFD);
        ++at;
        runStart = at;
    }
    text += wxString::FromUTF8(bytes.data() + runStart, at - runStart);
    return text;
}

std::string TextToBytes(const wxString& text) {
    const wxScopedCharBuffer buffer = text.ToUTF8();
    return std::string(buffer.data(), buffer.length());
}

}  // namespace brevanto
