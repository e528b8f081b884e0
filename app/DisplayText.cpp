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

namespace {

// Calls `valid` with each longest run of valid UTF-8 in `bytes` (an empty one at the end included)
// and `stray` for each byte that starts no valid sequence, in order. ASCII is passed over eight
// bytes at a time.
template <typename Valid, typename Stray>
void SplitUtf8(std::string_view bytes, Valid valid, Stray stray) {
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        at = SkipAsciiWords(bytes, at);
        if (at == bytes.size()) {
            break;
        }
        const std::size_t length = Utf8SequenceLength(bytes.substr(at));
        if (length != 0) {
            at += length;
            continue;
        }
        valid(bytes.substr(runStart, at - runStart));
        stray();
        ++at;
        runStart = at;
    }
    valid(bytes.substr(runStart));
}

}  // namespace

wxString DisplayText(std::string_view bytes) {
    wxString text;
    SplitUtf8(
        bytes, [&](std::string_view run) { text += wxString::FromUTF8(run.data(), run.size()); },
        [&] { text += wxUniChar(0xFFFD); });
    return text;
}

void AppendDisplayUtf8(std::string& text, std::string_view bytes) {
    SplitUtf8(
        bytes, [&](std::string_view run) { text.append(run); }, [&] { text += "\xEF\xBF\xBD"; });
}

std::string TextToBytes(const wxString& text) {
    const wxScopedCharBuffer buffer = text.ToUTF8();
    return std::string(buffer.data(), buffer.length());
}

}  // namespace brevanto
