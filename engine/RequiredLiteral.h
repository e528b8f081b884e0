// SPDX-License-Identifier: MIT
// A conservative reading of a regular expression that lets a replace skip most of a file: the
// text that every match contains, for patterns whose matches never reach past a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

// The ASCII characters that a backslash makes literal in a pattern: all but letters, digits,
// space and control characters.
inline bool IsPatternPunctuation(char c) {
    return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z');
}

// For a case-sensitive PCRE2 pattern (compiled with multiline, ANYCRLF newlines and no other
// options): a literal text of at least one byte that every match contains, when in addition no
// match, and nothing the pattern looks at beyond its match but the characters next to it, can
// span a line break. Then every match lies in a line that holds the literal. Nothing when the
// pattern does not plainly show both: any construct that is not understood here gives nothing.
std::optional<std::string> RequiredLiteralOnOneLine(std::string_view pattern);

}  // namespace brevanto
