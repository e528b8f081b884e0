// SPDX-License-Identifier: MIT
// UTF-8 test texts in other encodings, converted by the system's iconv (not by the code tested).
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <string>

namespace brevanto::testsupport {

// `utf8` converted to `encoding` ("UTF-16LE", ...).
inline std::string Convert(const std::string& utf8, const char* encoding) {
    const iconv_t converter = ::iconv_open(encoding, "UTF-8");
    std::string in = utf8;
    std::string out(utf8.size() * 4, '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    EXPECT_NE(::iconv(converter, &inAt, &inLeft, &outAt, &outLeft), static_cast<std::size_t>(-1));
    ::iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// `utf8` as a UTF-16 file holds it: its byte order mark, then the text in that order.
inline std::string Utf16File(const std::string& utf8, bool bigEndian) {
    return (bigEndian ? "\xFE\xFF" : "\xFF\xFE") +
           Convert(utf8, bigEndian ? "UTF-16BE" : "UTF-16LE");
}

}  // namespace brevanto::testsupport
