// SPDX-License-Identifier: MIT
// How the bytes of a file are read as text for editing. Internal to the engine.
//
// No encoding is guessed: a file is edited byte for byte (ASCII, UTF-8, Latin-1 and any other
// 8-bit text alike) unless it starts with a byte order mark or holds a NUL byte.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/FileIo.h"

namespace brevanto::detail {

enum class TextForm {
    Bytes,    // no mark and no NUL byte: edited byte for byte
    Utf8Bom,  // UTF-8 after its three-byte mark, which stays the file's first bytes
    Utf16Le,  // UTF-16 after its two-byte mark, edited as UTF-8 and written back
    Utf16Be,
    Binary,  // a NUL byte and no UTF-16 mark: binary data, UTF-16 without a mark, UTF-32
};

// The form of `content`: one look at its first bytes and one memchr over it. A content that
// starts with FF FE 00 00 is UTF-32 LE (binary), not UTF-16 LE text that starts with U+0000.
TextForm FormOf(std::string_view content);

// The length of the byte order mark the form keeps in front of its text.
std::size_t MarkLength(TextForm form);

// A file whose text cannot be converted, or an edit whose result cannot be written back in the
// file's encoding; what() is the file's error message.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EncodingError when `size`, the bytes of a UTF-16 text after its mark, is odd. A whole
// text is checked for it before any of it is decoded.
void CheckUtf16Length(std::size_t size);

// UTF-16 text (without its mark) given in pieces, decoded to UTF-8. A piece may end inside a code
// unit or between the two units of a surrogate pair: those bytes wait for the next piece.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : m_bigEndian(bigEndian) {}

    // The UTF-8 text of the bytes held from the piece before and `bytes`, written in `out` (the
    // view lasts until its next use). `last`: no piece follows. Throws EncodingError for an
    // unpaired surrogate, and at the last piece for an odd number of bytes in all.
    std::string_view Decode(std::string_view bytes, bool last, fileio::ByteBuffer& out);

private:
    bool m_bigEndian;
    char m_held[3] = {};
    std::size_t m_heldSize = 0;
};

// UTF-8 text given in pieces, encoded as UTF-16 in one byte order. A piece may end inside a
// character: its bytes wait for the next piece.
class Utf16Encoder {
public:
    explicit Utf16Encoder(bool bigEndian) : m_bigEndian(bigEndian) {}

    // The most bytes Append writes for `size` bytes of UTF-8.
    static constexpr std::size_t MaxSize(std::size_t size) { return 2 * size + 4; }

    // Encodes the bytes held from the piece before and `utf8` at `out`, which has room for
    // MaxSize(utf8.size()); returns the bytes written. Throws EncodingError for text that is not
    // valid UTF-8.
    std::size_t Append(std::string_view utf8, char* out);

    // The text is complete: throws EncodingError when it ended inside a character.
    void Finish() const;

private:
    std::size_t PutSequence(const unsigned char* bytes, std::size_t length, char* out) const;
    std::size_t PutUnit(char32_t unit, char* out) const;

    bool m_bigEndian;
    unsigned char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};

// Walks valid UTF-16 `bytes` (without the mark) a character at a time while the character's
// UTF-8 length fits in `text`, which is lessened by it: returns the UTF-16 bytes walked. It stops
// early before a surrogate pair cut at the end of `bytes`, or a character longer than what is
// left of `text` (`text` then names a place inside it).
std::size_t WalkUtf16(std::string_view bytes, bool bigEndian, std::size_t& text);

// The rewrite of a UTF-16 text. `editText` is given the text without its mark, decoded to
// UTF-8, and returns the rewrite of that text (nothing when it stays as it is). The result is
// the whole file: the same mark and byte order, then the edited text encoded back. Throws
// EncodingError for an odd number of bytes, an unpaired surrogate, or an edited text that is not
// valid UTF-8; std::bad_alloc or std::length_error when the copies cannot be held.
using TextEditor = std::function<std::optional<fileio::Rewrite>(std::string_view text)>;
std::optional<fileio::Rewrite> EditUtf16(std::string_view content, bool bigEndian,
                                         const TextEditor& editText);

}  // namespace brevanto::detail

namespace brevanto {

// A UTF-16 content with its byte order mark (either order) as UTF-8 text without the mark, for
// a person to read; nothing for any other content, and for UTF-16 that cannot be decoded (odd
// length, unpaired surrogate). Uses no buffer of the run's, so it may be called from a sink.
std::optional<std::string> Utf16TextAsUtf8(std::string_view content);

}  // namespace brevanto
