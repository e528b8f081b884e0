// SPDX-License-Identifier: MIT
// The matcher of a Replace command with matching options: a regular expression, or a literal
// text found ignoring case or as a whole word. Built on PCRE2 with its JIT compiler.
//
// Semantics, over a file's whole content:
// - `^` and `$` match at every line start and before every line break (LF, CR LF, or a lone CR);
//   `^` does not match after the content's last line break, nor `$` at its very end when the
//   content ends with a line break; `.` matches no line break; `\R` matches any.
// - When the pattern and the content are both valid UTF-8, matching is by characters with
//   Unicode properties (case folding, `\w`, `\b`); otherwise it is by bytes.
// - The replacement of a regular expression refers to groups as `$1`, `${1}`, `$name`,
//   `${name}`, `$0` for the whole match and `$$` for a dollar; everything else, `\` included,
//   is literal. A group that took no part in a match inserts nothing. Without the regex option,
//   search and replacement are both literal.
// - Empty matches are replaced as PCRE2's global substitution does: `x*` over "abc" with "-"
//   gives "-a-b-c-". An empty content is never changed.
// - "Whole word": the match is neither preceded nor followed by a word character.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/EditCommand.h"
#include "engine/FileIo.h"

namespace brevanto {

// True when a Replace with `options` goes through the matcher; a literal, case-sensitive search
// without "whole word" is the byte search of the plain Replace.
inline bool NeedsMatcher(const MatchOptions& options) {
    return !options.matchCase || options.wholeWord || options.regex;
}

// Why a Replace's search or replacement cannot be used.
struct PatternError {
    std::string message;         // PCRE2's own message
    std::size_t offset = 0;      // where the fault is, in bytes from the start of...
    bool inReplacement = false;  // ...the replacement when set, else the search
};

// Nothing when `search` and `replacement` make a usable Replace with `options`: the pattern
// compiles and the replacement refers only to groups the pattern has.
std::optional<PatternError> CheckPattern(std::string_view search, std::string_view replacement,
                                         const MatchOptions& options);

// Matching stopped in one content: a limit was hit (a runaway pattern), or the pattern cannot be
// used on the content. what() is the reason; the content must be left as it was.
class MatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Told, as a streaming edit appends its output, which stretches of it are bytes of its input
// copied as they are; the rest of the output is made by the edit.
class CopyLog {
public:
    virtual ~CopyLog() = default;
    // The next `length` bytes appended are the input's bytes from `inputOffset` on (counted from
    // the start of the stream).
    virtual void Copied(std::size_t inputOffset, std::size_t length) = 0;
};

// One Replace command compiled once, then applied to any number of contents. Not for use by two
// threads at once: it keeps its match state, and compiles its byte-mode variant on first need.
class Matcher {
public:
    struct Result {
        fileio::Rewrite rewrite;  // bytes before the first match stay and are not copied
        std::size_t replacements = 0;
    };

    // Throws std::invalid_argument with CheckPattern's message when the command is not usable.
    Matcher(std::string_view search, std::string_view replacement, const MatchOptions& options);
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    ~Matcher();

    // Every match in `content` replaced, the new content built in `edited`; nothing when there
    // is no match. Throws MatchError, and std::bad_alloc or std::length_error when the new
    // content cannot be held.
    std::optional<Result> Replace(std::string_view content, fileio::ByteBuffer& edited);

    // Whether the search is valid UTF-8: only then may a content be matched in UTF mode.
    bool SearchIsUtf8() const;

    // The same replacement over a content given piece by piece (a file too large to be held),
    // with the same matches as Replace over the whole content, as long as the content's UTF
    // mode is told up front: `utf` exactly when the search and the whole content are valid
    // UTF-8 (Replace decides that from the whole content). StreamFeed appends to `out` the new
    // content as far as it is settled, and keeps the rest of the input: a match that may go on
    // past the piece is found with PCRE2's hard partial matching, and the input from the start
    // of the earliest such match (with the pattern's look-behind before it) is kept until more
    // arrives. The kept input is bounded by the longest match, not by the content. The last
    // piece has `last` set. `replaced` becomes true once a match was replaced. Throws as Replace.
    // `copies`, if given, is told the input that the output copies; StreamSettled is the input
    // offset before which no byte is copied any more.
    void StreamStart(bool utf);
    void StreamFeed(std::string_view piece, bool last, fileio::Appender& out, bool& replaced,
                    CopyLog* copies = nullptr);
    std::size_t StreamSettled() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace brevanto
