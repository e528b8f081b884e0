// SPDX-License-Identifier: MIT
#include "engine/Encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/Utf8.h"

namespace brevanto::detail {

namespace {

using fileio::ByteBuffer;
using fileio::Rewrite;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kUtf32LeMark = std::string_view("\xFF\xFE\0\0", 4);

constexpr const char* kOddLengthMessage = "UTF-16 text with an odd number of bytes";
constexpr const char* kUnpairedMessage = "UTF-16 text with an unpaired surrogate";
constexpr const char* kNotUtf8Message =
    "Edited text is not valid UTF-8 and cannot be written "
    "as UTF-16";

// A UTF-16 file's text decoded, and its edited content encoded back: kept per thread, as the
// other edit buffers are.
struct Buffers {
    ByteBuffer decoded;
    ByteBuffer encoded;
};
thread_local Buffers t_buffers;

bool StartsWith(std::string_view content, std::string_view prefix) {
    return content.substr(0, prefix.size()) == prefix;
}

// The code point of the valid UTF-8 sequence of `length` bytes at `bytes`.
char32_t DecodeUtf8(const unsigned char* bytes, std::size_t length) {
    switch (length) {
        case 1:
            return bytes[0];
        case 2:
            return (char32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
        case 3:
            return (char32_t{bytes[0] & 0x0Fu} << 12) | (char32_t{bytes[1] & 0x3Fu} << 6) |
                   (bytes[2] & 0x3Fu);
        default:
            return (char32_t{bytes[0] & 0x07u} << 18) | (char32_t{bytes[1] & 0x3Fu} << 12) |
                   (char32_t{bytes[2] & 0x3Fu} << 6) | (bytes[3] & 0x3Fu);
    }
}

// The length a UTF-8 sequence that starts with `lead` must have, 0 for a byte that starts none.
std::size_t ExpectedLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// The code unit at `in`, two bytes in the given order.
char32_t UnitAt(const unsigned char* in, bool bigEndian) {
    return bigEndian ? (char32_t{in[0]} << 8) | in[1] : (char32_t{in[1]} << 8) | in[0];
}

bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Whether the eight bytes at `in` have none of the bits of the eight bytes of `mask` set.
bool NoneOf(const unsigned char* in, const unsigned char (&mask)[8]) {
    std::uint64_t word = 0;
    std::uint64_t bits = 0;
    std::memcpy(&word, in, sizeof word);
    std::memcpy(&bits, mask, sizeof bits);
    return (word & bits) == 0;
}

// The bits that are clear in four ASCII code units of each byte order, and in eight ASCII bytes.
constexpr unsigned char kAsciiLe[8] = {0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF};
constexpr unsigned char kAsciiBe[8] = {0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80};
constexpr unsigned char kAscii[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Decodes the whole code units of UTF-16 `bytes` (no mark; an odd last byte is left) as UTF-8 at
// `out + written`, which has room for three bytes per unit (a unit gives at most three bytes, a
// surrogate pair of two units four); `written` grows by the bytes written. Unless `last`, a high
// surrogate that is the last unit is left for the piece that follows. Returns the bytes decoded.
std::size_t DecodeUnits(std::string_view bytes, bool bigEndian, bool last, char* out,
                        std::size_t& written) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    std::size_t size = written;
    std::size_t i = 0;
    const unsigned char(&ascii)[8] = bigEndian ? kAsciiBe : kAsciiLe;
    const std::size_t lowByte = bigEndian ? 1 : 0;
    for (; i < units; ++i) {
        // Runs of ASCII go four units at a time.
        while (i + 4 <= units && NoneOf(in + 2 * i, ascii)) {
            for (std::size_t k = 0; k < 4; ++k) {
                out[size + k] = static_cast<char>(in[2 * (i + k) + lowByte]);
            }
            size += 4;
            i += 4;
        }
        if (i == units) {
            break;
        }
        char32_t c = UnitAt(in + 2 * i, bigEndian);
        if (IsSurrogate(c)) {
            if (c <= 0xDBFF && i + 1 == units && !last) {
                break;
            }
            const char32_t low = i + 1 < units ? UnitAt(in + 2 * i + 2, bigEndian) : 0;
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                throw EncodingError(kUnpairedMessage);
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out[size++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[size++] = static_cast<char>(0xC0 | (c >> 6));
            out[size++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[size++] = static_cast<char>(0xE0 | (c >> 12));
            out[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[size++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[size++] = static_cast<char>(0xF0 | (c >> 18));
            out[size++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[size++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    written = size;
    return 2 * i;
}

// A whole UTF-16 text `bytes` (no mark) as UTF-8 into `out`, which has room for three bytes per
// unit. Returns the bytes written.
std::size_t DecodeUtf16Into(std::string_view bytes, bool bigEndian, char* out) {
    CheckUtf16Length(bytes.size());
    std::size_t size = 0;
    DecodeUnits(bytes, bigEndian, true, out, size);
    return size;
}

// UTF-16 `bytes` (no mark) as UTF-8, in the decoding buffer.
std::string_view DecodeUtf16(std::string_view bytes, bool bigEndian) {
    char* const out = t_buffers.decoded.Reserve(bytes.size() / 2 * 3);
    return {out, DecodeUtf16Into(bytes, bigEndian, out)};
}

}  // namespace

TextForm FormOf(std::string_view content) {
    if (StartsWith(content, kUtf16LeMark) && !StartsWith(content, kUtf32LeMark)) {
        return TextForm::Utf16Le;
    }
    if (StartsWith(content, kUtf16BeMark)) {
        return TextForm::Utf16Be;
    }
    if (std::memchr(content.data(), '\0', content.size()) != nullptr) {
        return TextForm::Binary;
    }
    return StartsWith(content, kUtf8Mark) ? TextForm::Utf8Bom : TextForm::Bytes;
}

std::size_t MarkLength(TextForm form) {
    switch (form) {
        case TextForm::Utf8Bom:
            return kUtf8Mark.size();
        case TextForm::Utf16Le:
        case TextForm::Utf16Be:
            return kUtf16LeMark.size();
        case TextForm::Bytes:
        case TextForm::Binary:
            break;
    }
    return 0;
}

void CheckUtf16Length(std::size_t size) {
    if (size % 2 != 0) {
        throw EncodingError(kOddLengthMessage);
    }
}

std::string_view Utf16Decoder::Decode(std::string_view bytes, bool last, ByteBuffer& out) {
    if (last) {
        CheckUtf16Length(m_heldSize + bytes.size());
    }
    char* const start = out.Reserve((bytes.size() / 2 + 2) * 3);
    std::size_t written = 0;
    if (m_heldSize > 0) {
        // The held bytes start a unit, or a pair, that four bytes complete.
        char head[4];
        const std::size_t taken = std::min(bytes.size(), sizeof head - m_heldSize);
        std::memcpy(head, m_held, m_heldSize);
        std::memcpy(head + m_heldSize, bytes.data(), taken);
        const std::size_t headSize = m_heldSize + taken;
        const std::size_t decoded = DecodeUnits(std::string_view(head, headSize), m_bigEndian,
                                                last && taken == bytes.size(), start, written);
        if (decoded < m_heldSize) {
            // Only when this piece ended first (the head is short): all of it waits.
            m_heldSize = headSize - decoded;
            std::memmove(m_held, head + decoded, m_heldSize);
            return {start, written};
        }
        bytes.remove_prefix(decoded - m_heldSize);
        m_heldSize = 0;
    }
    const std::size_t decoded = DecodeUnits(bytes, m_bigEndian, last, start, written);
    m_heldSize = bytes.size() - decoded;  // an odd byte, a high surrogate, or both
    std::memcpy(m_held, bytes.data() + decoded, m_heldSize);
    return {start, written};
}

std::size_t Utf16Encoder::Append(std::string_view utf8, char* out) {
    std::size_t size = 0;
    // First complete the sequence the last piece ended in (it needs 1 to 3 more bytes).
    if (m_pendingSize > 0) {
        const std::size_t expected = ExpectedLength(m_pending[0]);
        const std::size_t take =
            std::min({expected - m_pendingSize, utf8.size(), sizeof m_pending - m_pendingSize});
        std::memcpy(m_pending + m_pendingSize, utf8.data(), take);
        m_pendingSize += take;
        utf8.remove_prefix(take);
        if (m_pendingSize < expected) {
            return 0;
        }
        size += PutSequence(m_pending, m_pendingSize, out);
        m_pendingSize = 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t at = 0;
    const std::size_t lowByte = m_bigEndian ? 1 : 0;
    while (at < utf8.size()) {
        // Runs of ASCII go eight bytes at a time.
        while (at + 8 <= utf8.size() && NoneOf(in + at, kAscii)) {
            for (std::size_t k = 0; k < 8; ++k) {
                out[size + 2 * k + lowByte] = static_cast<char>(in[at + k]);
                out[size + 2 * k + 1 - lowByte] = 0;
            }
            size += 16;
            at += 8;
        }
        if (at == utf8.size()) {
            break;
        }
        if (in[at] < 0x80) {
            size += PutUnit(in[at++], out + size);
            continue;
        }
        const std::size_t expected = ExpectedLength(in[at]);
        if (expected == 0) {
            throw EncodingError(kNotUtf8Message);
        }
        if (at + expected > utf8.size()) {
            m_pendingSize = utf8.size() - at;
            std::memcpy(m_pending, in + at, m_pendingSize);
            break;
        }
        size += PutSequence(in + at, expected, out + size);
        at += expected;
    }
    return size;
}

void Utf16Encoder::Finish() const {
    if (m_pendingSize > 0) {
        throw EncodingError(kNotUtf8Message);
    }
}

std::size_t Utf16Encoder::PutSequence(const unsigned char* bytes, std::size_t length,
                                      char* out) const {
    const std::string_view sequence(reinterpret_cast<const char*>(bytes), length);
    if (Utf8SequenceLength(sequence) != length) {
        throw EncodingError(kNotUtf8Message);
    }
    const char32_t c = DecodeUtf8(bytes, length);
    if (c < 0x10000) {
        return PutUnit(c, out);
    }
    PutUnit(0xD800 + ((c - 0x10000) >> 10), out);
    return 2 + PutUnit(0xDC00 + ((c - 0x10000) & 0x3FF), out + 2);
}

std::size_t Utf16Encoder::PutUnit(char32_t unit, char* out) const {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out[0] = m_bigEndian ? high : low;
    out[1] = m_bigEndian ? low : high;
    return 2;
}

std::size_t WalkUtf16(std::string_view bytes, bool bigEndian, std::size_t& text) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    std::size_t i = 0;
    const unsigned char(&ascii)[8] = bigEndian ? kAsciiBe : kAsciiLe;
    while (i < units && text > 0) {
        if (i + 4 <= units && text >= 4 && NoneOf(in + 2 * i, ascii)) {
            i += 4;
            text -= 4;
            continue;
        }
        const char32_t c = UnitAt(in + 2 * i, bigEndian);
        std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        std::size_t width = 1;
        if (IsSurrogate(c)) {
            if (i + 1 == units) {
                break;
            }
            length = 4;
            width = 2;
        }
        if (length > text) {
            break;
        }
        text -= length;
        i += width;
    }
    return 2 * i;
}

std::optional<Rewrite> EditUtf16(std::string_view content, bool bigEndian,
                                 const TextEditor& editText) {
    const std::string_view mark = content.substr(0, kUtf16LeMark.size());
    const std::string_view text = DecodeUtf16(content.substr(mark.size()), bigEndian);
    const std::optional<Rewrite> rewrite = editText(text);
    if (!rewrite) {
        return std::nullopt;
    }
    // The file is written whole: its mark, the text before the change and the changed tail.
    const std::string_view head = text.substr(0, rewrite->offset);
    char* const out = t_buffers.encoded.Reserve(mark.size() + Utf16Encoder::MaxSize(head.size()) +
                                                Utf16Encoder::MaxSize(rewrite->tail.size()));
    std::memcpy(out, mark.data(), mark.size());
    Utf16Encoder encoder(bigEndian);
    std::size_t size = mark.size();
    size += encoder.Append(head, out + size);
    size += encoder.Append(rewrite->tail, out + size);
    encoder.Finish();
    return Rewrite{0, std::string_view(out, size)};
}

}  // namespace brevanto::detail

namespace brevanto {

std::optional<std::string> Utf16TextAsUtf8(std::string_view content) {
    const detail::TextForm form = detail::FormOf(content);
    if (form != detail::TextForm::Utf16Le && form != detail::TextForm::Utf16Be) {
        return std::nullopt;
    }
    const std::string_view bytes = content.substr(detail::MarkLength(form));
    std::string text(bytes.size() / 2 * 3, '\0');
    try {
        text.resize(detail::DecodeUtf16Into(bytes, form == detail::TextForm::Utf16Be, text.data()));
    } catch (const detail::EncodingError&) {
        return std::nullopt;
    }
    return text;
}

}  // namespace brevanto
