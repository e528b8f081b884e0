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
