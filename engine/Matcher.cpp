// SPDX-License-Identifier: MIT
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/Matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/RequiredLiteral.h"
#include "engine/Search.h"
#include "engine/Utf8.h"

namespace brevanto {

namespace {

// Limits that stop a runaway pattern (nested repeats over a long subject) within about a second
// per file, far above what a sensible pattern needs.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

PCRE2_SPTR Subject(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

std::string ErrorText(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    return length < 0 ? "PCRE2 error " + std::to_string(code)
                      : std::string(reinterpret_cast<const char*>(buffer.data()),
                                    static_cast<std::size_t>(length));
}

// The start-of-pattern settings, such as (*UCP) or (*LIMIT_MATCH=1000), that must stay in front
// when the pattern is wrapped: the length of those at the start of `pattern`.
std::size_t LeadingSettingsLength(std::string_view pattern) {
    static constexpr std::string_view kNames[] = {
        "UTF)",
        "UCP)",
        "CR)",
        "LF)",
        "CRLF)",
        "ANY)",
        "ANYCRLF)",
        "NUL)",
        "BSR_ANYCRLF)",
        "BSR_UNICODE)",
        "NO_JIT)",
        "NO_AUTO_POSSESS)",
        "NO_DOTSTAR_ANCHOR)",
        "NO_START_OPT)",
        "NOTEMPTY)",
        "NOTEMPTY_ATSTART)",
        "LIMIT_MATCH=",
        "LIMIT_DEPTH=",
        "LIMIT_HEAP=",
        "LIMIT_RECURSION=",
    };
    std::size_t at = 0;
    while (pattern.substr(at).starts_with("(*")) {
        const std::string_view rest = pattern.substr(at + 2);
        std::size_t length = 0;
        for (std::string_view name : kNames) {
            if (rest.starts_with(name)) {
                length = name.size();
                break;
            }
        }
        if (length != 0 && rest[length - 1] == '=') {
            while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9') {
                ++length;
            }
            length = length < rest.size() && rest[length] == ')' ? length + 1 : 0;
        }
        if (length == 0) {
            break;
        }
        at += 2 + length;
    }
    return at;
}

// `text` as a pattern that matches it literally: every ASCII punctuation character escaped.
// (\Q...\E would end early at a "\E" inside the text.)
std::string EscapeLiteral(std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (char c : text) {
        if (IsPatternPunctuation(c)) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// `pattern` made to match only where no word character precedes or follows the match. The
// closing part starts with \E, which ends a \Q left open and is ignored otherwise; with
// `endComment`, a line break ends a comment that (?x) mode left open.
std::string WholeWord(std::string_view pattern, bool endComment) {
    const std::size_t settings = LeadingSettingsLength(pattern);
    std::string wrapped(pattern.substr(0, settings));
    wrapped += "(?<!\\w)(?:";
    wrapped += pattern.substr(settings);
    wrapped += endComment ? "\\E\n)(?!\\w)" : "\\E)(?!\\w)";
    return wrapped;
}

struct Compiled {
    Code code;
    int error = 0;
    std::size_t errorOffset = 0;
};

Compiled Compile(std::string_view pattern, const MatchOptions& options, bool utf) {
    const CompileContext context(pcre2_compile_context_create(nullptr));
    if (!context) {
        throw std::bad_alloc();
    }
    // LF, CR LF (and a lone CR) end a line for ^, $ and .; \R matches any line break.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_bsr(context.get(), PCRE2_BSR_UNICODE);
    // \C could end a match inside a UTF-8 character, where the next search would start.
    uint32_t flags = PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C;
    if (!options.matchCase) {
        flags |= PCRE2_CASELESS;
    }
    // Byte mode must stay byte mode: a (*UTF) in the pattern would make PCRE2 read the content
    // as UTF-8 that was never checked.
    flags |= utf ? PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK : PCRE2_NEVER_UTF;
    Compiled compiled;
    PCRE2_SIZE offset = 0;
    compiled.code.reset(pcre2_compile(Subject(pattern), pattern.size(), flags, &compiled.error,
                                      &offset, context.get()));
    compiled.errorOffset = offset;
    return compiled;
}

uint32_t CaptureCount(const pcre2_code* code) {
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

// A Replace's pattern compiled in one mode, or why it does not compile.
Compiled CompileSearch(std::string_view search, const MatchOptions& options, bool utf) {
    const std::string literal = options.regex ? std::string() : EscapeLiteral(search);
    const std::string_view pattern = options.regex ? search : std::string_view(literal);
    // The pattern alone first, so that a fault's offset is in the text the user wrote.
    Compiled plain = Compile(pattern, options, utf);
    if (!plain.code || !options.wholeWord) {
        return plain;
    }
    for (bool endComment : {false, true}) {
        Compiled wrapped = Compile(WholeWord(pattern, endComment), options, utf);
        if (wrapped.code && CaptureCount(wrapped.code.get()) == CaptureCount(plain.code.get())) {
            return wrapped;
        }
    }
    return Compiled{nullptr, PCRE2_ERROR_INTERNAL, 0};
}

// One part of a replacement: literal bytes, then a group's match (none when `group` is -1).
struct Piece {
    std::string literal;
    int group = -1;
};

struct Replacement {
    std::vector<Piece> pieces;
    int error = 0;
    std::size_t errorOffset = 0;
};

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads the group reference of a regex replacement at `text[at]`, just past its "$": a number
// (as many digits as follow) or a name, bare or in braces. Returns the group, or a negative
// PCRE2 error code; `at` ends past the reference.
int ReadGroup(std::string_view text, std::size_t& at, const pcre2_code* code) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool braced = at < text.size() && text[at] == '{';
    if (braced) {
        ++at;
    }
    const std::size_t start = at;
    const bool number = at < text.size() && isDigit(text[at]);
    while (at < text.size() && (number ? isDigit(text[at]) : IsNameByte(text[at]))) {
        ++at;
    }
    const std::string name(text.substr(start, at - start));
    if (name.empty() || (!number && name.size() > 32)) {
        return PCRE2_ERROR_BADREPLACEMENT;
    }
    if (braced) {
        if (at == text.size() || text[at] != '}') {
            return PCRE2_ERROR_REPMISSINGBRACE;
        }
        ++at;
    }
    if (number) {
        const unsigned long group = name.size() > 9 ? ~0UL : std::stoul(name);
        return group <= CaptureCount(code) ? static_cast<int>(group) : PCRE2_ERROR_NOSUBSTRING;
    }
    return pcre2_substring_number_from_name(code, Subject(name));
}

Replacement ParseReplacement(std::string_view text, const MatchOptions& options,
                             const pcre2_code* code) {
    Replacement parsed;
    parsed.pieces.emplace_back();
    if (!options.regex) {
        parsed.pieces.back().literal = text;
        return parsed;
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t dollar = text.find('$', at);
        parsed.pieces.back().literal += text.substr(at, dollar - at);
        if (dollar == std::string_view::npos) {
            break;
        }
        at = dollar + 1;
        if (at < text.size() && text[at] == '$') {
            parsed.pieces.back().literal += '$';
            ++at;
            continue;
        }
        const int group = ReadGroup(text, at, code);
        if (group < 0) {
            parsed.error = group;
            parsed.errorOffset = dollar;
            return parsed;
        }
        parsed.pieces.back().group = group;
        parsed.pieces.emplace_back();
    }
    return parsed;
}

}  // namespace

std::optional<PatternError> CheckPattern(std::string_view search, std::string_view replacement,
                                         const MatchOptions& options) {
    const Compiled compiled = CompileSearch(search, options, IsValidUtf8(search));
    if (!compiled.code) {
        return PatternError{ErrorText(compiled.error), compiled.errorOffset, false};
    }
    const Replacement parsed = ParseReplacement(replacement, options, compiled.code.get());
    if (parsed.error != 0) {
        return PatternError{ErrorText(parsed.error), parsed.errorOffset, true};
    }
    return std::nullopt;
}

// The pattern compiled for one mode, with its match state.
struct Variant {
    Code code;
    MatchData data;
    bool utfMode = false;
    bool jit = false;       // compiled to machine code
    bool jitMatch = false;  // matched by pcre2_jit_match, which skips pcre2_match's checks
    bool crlfIsNewline = false;
    std::string failure;  // why the pattern cannot be used in this mode; empty when it can
};

struct Matcher::State {
    std::string search;
    MatchOptions options;
    bool searchIsUtf8 = false;
    std::vector<Piece> replacement;
    MatchContext context;
    JitStack jitStack;
    std::optional<Variant> utf;    // for content that is valid UTF-8, when the search is too
    std::optional<Variant> bytes;  // for everything else

    // Set when every match contains this text and lies within one line: only the lines that
    // hold it are searched.
    std::optional<std::string> lineLiteral;

    // A content replaced piece by piece (StreamStart, StreamFeed). `pending` holds the input
    // from content offset `base` on that is not yet settled, with a few bytes before it for the
    // pattern's look-behind, `^` and `\b`.
    struct Stream {
        Variant* variant = nullptr;
        std::string pending;
        std::size_t base = 0;
        std::size_t next = 0;  // content offset: where the next search starts; all input before
                               // it has been given out
        std::size_t total = 0;
        std::size_t keepBehind = 0;
        uint32_t emptyBefore = 0;
    };
    Stream stream;

    class Substitution;
    Variant& VariantFor(std::string_view content);
    Variant Make(bool utfMode);
    void ReplaceFrom(Variant& variant, std::string_view subject, std::size_t start,
                     Substitution& substitution);
    void ReplaceInLinesWith(const std::string& literal, Variant& variant, std::string_view content,
                            Substitution& substitution);
};

Variant Matcher::State::Make(bool utfMode) {
    Compiled compiled = CompileSearch(search, options, utfMode);
    Variant variant;
    variant.utfMode = utfMode;
    if (!compiled.code) {
        variant.failure =
            "the pattern cannot be used on text that is not UTF-8: " + ErrorText(compiled.error);
        return variant;
    }
    variant.code = std::move(compiled.code);
    variant.data.reset(pcre2_match_data_create_from_pattern(variant.code.get(), nullptr));
    if (!variant.data) {
        throw std::bad_alloc();
    }
    variant.jit = pcre2_jit_compile(variant.code.get(), PCRE2_JIT_COMPLETE) == 0;
    // Settings at the pattern's start, such as (*NOTEMPTY) or (*NO_JIT), are heeded by
    // pcre2_match (which runs the compiled code itself when there is any), not by
    // pcre2_jit_match.
    variant.jitMatch = variant.jit && !(options.regex && search.starts_with("(*"));
    uint32_t newline = 0;
    pcre2_pattern_info(variant.code.get(), PCRE2_INFO_NEWLINE, &newline);
    variant.crlfIsNewline = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY ||
                            newline == PCRE2_NEWLINE_ANYCRLF;
    return variant;
}

Variant& Matcher::State::VariantFor(std::string_view content) {
    if (searchIsUtf8 && IsValidUtf8(content)) {
        if (!utf) {
            utf = Make(true);
        }
        return *utf;
    }
    if (!bytes) {
        bytes = Make(false);
    }
    return *bytes;
}

// The new content, built as the matches of one content are found in order.
class Matcher::State::Substitution {
public:
    Substitution(std::string_view content, fileio::ByteBuffer& edited,
                 const std::vector<Piece>& replacement)
        : m_content(content), m_edited(edited), m_replacement(replacement) {}

    void Add(const PCRE2_SIZE* ovector, std::size_t matchEnd) {
        const std::size_t matchStart = ovector[0];
        if (!m_out) {
            m_first = m_copied = matchStart;
            m_out.emplace(m_edited, m_content.size() - m_first + m_content.size() / 16 + 64);
        }
        m_out->Append(m_content.substr(m_copied, matchStart - m_copied));
        for (const Piece& piece : m_replacement) {
            m_out->Append(piece.literal);
            const auto group = static_cast<std::size_t>(piece.group);
            if (piece.group >= 0 && ovector[2 * group] != PCRE2_UNSET) {
                m_out->Append(m_content.substr(ovector[2 * group],
                                               ovector[2 * group + 1] - ovector[2 * group]));
            }
        }
        m_copied = matchEnd;
        ++m_count;
    }

    // Where the next search may start: after the last match.
    std::size_t Copied() const { return m_copied; }

    std::optional<Result> Finish() {
        if (!m_out) {
            return std::nullopt;
        }
        m_out->Append(m_content.substr(m_copied));
        return Result{fileio::Rewrite{m_first, m_out->View()}, m_count};
    }

private:
    std::string_view m_content;
    fileio::ByteBuffer& m_edited;
    const std::vector<Piece>& m_replacement;
    std::optional<fileio::Appender> m_out;
    std::size_t m_first = 0;
    std::size_t m_copied = 0;
    std::size_t m_count = 0;
};

namespace {

bool EndsWithLineBreak(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

void Matcher::State::ReplaceFrom(Variant& variant, std::string_view subject, std::size_t start,
                                 Substitution& substitution) {
    pcre2_code* const code = variant.code.get();
    pcre2_match_data* const data = variant.data.get();
    const PCRE2_SIZE* const ovector = pcre2_get_ovector_pointer(data);
    uint32_t flags = variant.utfMode ? PCRE2_NO_UTF_CHECK : 0;
    // $ matches before every line break, but not after the last one at the very end.
    if (EndsWithLineBreak(subject)) {
        flags |= PCRE2_NOTEOL;
    }
    for (uint32_t emptyBefore = 0;;) {
        const int rc = variant.jitMatch
                           ? pcre2_jit_match(code, Subject(subject), subject.size(), start,
                                             flags | emptyBefore, data, context.get())
                           : pcre2_match(code, Subject(subject), subject.size(), start,
                                         flags | emptyBefore, data, context.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            return;
        }
        if (rc < 0) {
            throw MatchError("pattern matching stopped: " + ErrorText(rc));
        }
        const std::size_t matchStart = ovector[0];
        const std::size_t matchEnd = std::max(ovector[1], matchStart);
        if (emptyBefore != 0 && variant.crlfIsNewline && matchStart == start + 1 &&
            start + 1 < subject.size() && subject[start] == '\r' && subject[start + 1] == '\n') {
            // Past an empty match, the search goes on after the whole CR LF, not between.
            start += 2;
            emptyBefore = 0;
            continue;
        }
        substitution.Add(ovector, matchEnd);
        // After an empty match, the next match may start at the same place only if it is not
        // empty: "x*" over "abc" matches before each character and at the end, once each.
        emptyBefore = matchEnd == matchStart ? PCRE2_NOTEMPTY_ATSTART : 0;
        start = matchEnd;
    }
}

void Matcher::State::ReplaceInLinesWith(const std::string& literal, Variant& variant,
                                        std::string_view content, Substitution& substitution) {
    ByteSearcher searcher(content, literal);
    // `from` is always a line start: every match lies in the line of its literal.
    for (std::size_t from = 0, hit = searcher.Find(0); hit != ByteSearcher::npos;
         hit = searcher.Find(from)) {
        const char* const base = content.data();
        const void* lineBreak = ::memrchr(base + from, '\n', hit - from);
        const std::size_t lineStart =
            lineBreak == nullptr
                ? from
                : static_cast<std::size_t>(static_cast<const char*>(lineBreak) - base) + 1;
        lineBreak = std::memchr(base + hit, '\n', content.size() - hit);
        const std::size_t lineEnd =
            lineBreak == nullptr
                ? content.size()
                : static_cast<std::size_t>(static_cast<const char*>(lineBreak) - base) + 1;
        ReplaceFrom(variant, content.substr(0, lineEnd), lineStart, substitution);
        from = lineEnd;
    }
}

Matcher::Matcher(std::string_view search, std::string_view replacement, const MatchOptions& options)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.search = search;
    state.options = options;
    state.searchIsUtf8 = IsValidUtf8(search);
    Variant first = state.Make(state.searchIsUtf8);
    if (!first.code) {
        throw std::invalid_argument(CheckPattern(search, replacement, options)->message);
    }
    Replacement parsed = ParseReplacement(replacement, options, first.code.get());
    if (parsed.error != 0) {
        throw std::invalid_argument(ErrorText(parsed.error));
    }
    state.replacement = std::move(parsed.pieces);
    // PCRE2 finds the start of a match quickly by itself when it knows its first character or
    // that it starts a line; otherwise a literal that every match holds is searched first.
    uint32_t firstCodeType = 0;
    pcre2_pattern_info(first.code.get(), PCRE2_INFO_FIRSTCODETYPE, &firstCodeType);
    if (options.matchCase && options.regex && firstCodeType == 0) {
        state.lineLiteral = RequiredLiteralOnOneLine(search);
    }
    (state.searchIsUtf8 ? state.utf : state.bytes) = std::move(first);

    state.context.reset(pcre2_match_context_create(nullptr));
    state.jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (!state.context || !state.jitStack) {
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(state.context.get(), kMatchLimit);
    pcre2_set_heap_limit(state.context.get(), kHeapLimitKiB);
    pcre2_jit_stack_assign(state.context.get(), nullptr, state.jitStack.get());
}

bool Matcher::SearchIsUtf8() const {
    return m_state->searchIsUtf8;
}

void Matcher::StreamStart(bool utf) {
    State& state = *m_state;
    std::optional<Variant>& slot = utf ? state.utf : state.bytes;
    if (!slot) {
        slot = state.Make(utf);
    }
    if (!slot->failure.empty()) {
        throw MatchError(slot->failure);
    }
    if (slot->jit) {
        // Partial matching has its own JIT code; without it pcre2_match interprets.
        static_cast<void>(pcre2_jit_compile(slot->code.get(), PCRE2_JIT_PARTIAL_HARD));
    }
    uint32_t lookBehind = 0;
    pcre2_pattern_info(slot->code.get(), PCRE2_INFO_MAXLOOKBEHIND, &lookBehind);
    state.stream = State::Stream{};
    state.stream.variant = &*slot;
    // The look-behind counts characters, of up to four bytes each; `^`, `\b` and a CR LF before
    // the search's start need two more.
    state.stream.keepBehind = (std::size_t{lookBehind} + 2) * (utf ? 4 : 1);
}

void Matcher::StreamFeed(std::string_view piece, bool last, fileio::Appender& out, bool& replaced,
                         CopyLog* copies) {
    State& state = *m_state;
    State::Stream& stream = state.stream;
    stream.pending.append(piece);
    stream.total += piece.size();
    if (stream.total == 0) {
        return;  // an empty content is never changed
    }
    const Variant& variant = *stream.variant;
    pcre2_code* const code = variant.code.get();
    pcre2_match_data* const data = variant.data.get();
    const PCRE2_SIZE* const ovector = pcre2_get_ovector_pointer(data);
    // A character cut at the end of a piece waits for the next one, and so does a CR that may
    // be the first half of a CR LF line break (matching takes a lone CR as one). So does an LF:
    // at the very end of a subject a line break starts no line, so `^` after it would fail
    // where more input follows.
    std::size_t usable = stream.pending.size();
    if (!last) {
        usable -= variant.utfMode ? Utf8CutLength(stream.pending) : 0;
        if (usable > 0 && stream.pending[usable - 1] == '\n') {
            --usable;
        }
        if (variant.crlfIsNewline && usable > 0 && stream.pending[usable - 1] == '\r') {
            --usable;
        }
    }
    const std::string_view subject(stream.pending.data(), usable);
    uint32_t flags = variant.utfMode ? PCRE2_NO_UTF_CHECK : 0;
    if (!last) {
        flags |= PCRE2_PARTIAL_HARD;
    } else if (EndsWithLineBreak(subject)) {
        flags |= PCRE2_NOTEOL;
    }
    std::size_t start = stream.next - stream.base;
    std::size_t copied = start;  // in `pending`: the input before this is given out
    const auto giveOut = [&](std::size_t to) {
        if (copies != nullptr && to > copied) {
            copies->Copied(stream.base + copied, to - copied);
        }
        out.Append(subject.substr(copied, to - copied));
        copied = to;
    };
    for (;;) {
        const int rc = pcre2_match(code, Subject(subject), subject.size(), start,
                                   flags | stream.emptyBefore, data, state.context.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (usable > start) {
                stream.emptyBefore = 0;
            }
            start = usable;
            break;
        }
        if (rc == PCRE2_ERROR_PARTIAL) {
            // Everything before the earliest match that may still grow is settled.
            const std::size_t resume = std::max<std::size_t>(ovector[0], start);
            if (resume > start) {
                stream.emptyBefore = 0;
            }
            start = resume;
            break;
        }
        if (rc < 0) {
            throw MatchError("pattern matching stopped: " + ErrorText(rc));
        }
        const std::size_t matchStart = ovector[0];
        const std::size_t matchEnd = std::max(ovector[1], matchStart);
        if (stream.emptyBefore != 0 && variant.crlfIsNewline && matchStart == start + 1 &&
            start + 1 < subject.size() && subject[start] == '\r' && subject[start + 1] == '\n') {
            start += 2;
            stream.emptyBefore = 0;
            continue;
        }
        giveOut(matchStart);
        for (const Piece& part : state.replacement) {
            out.Append(part.literal);
            const auto group = static_cast<std::size_t>(part.group);
            if (part.group >= 0 && ovector[2 * group] != PCRE2_UNSET) {
                out.Append(subject.substr(ovector[2 * group],
                                          ovector[2 * group + 1] - ovector[2 * group]));
            }
        }
        copied = matchEnd;
        replaced = true;
        stream.emptyBefore = matchEnd == matchStart ? PCRE2_NOTEMPTY_ATSTART : 0;
        start = matchEnd;
    }
    giveOut(last ? stream.pending.size() : start);
    stream.next = stream.base + start;
    // Only the look-behind before the next search's start is kept of what is settled.
    const std::size_t drop = start > stream.keepBehind ? start - stream.keepBehind : 0;
    stream.pending.erase(0, drop);
    stream.base += drop;
}

std::size_t Matcher::StreamSettled() const {
    return m_state->stream.next;
}

Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;
Matcher::~Matcher() = default;

std::optional<Matcher::Result> Matcher::Replace(std::string_view content,
                                                fileio::ByteBuffer& edited) {
    if (content.empty()) {
        return std::nullopt;
    }
    Variant& variant = m_state->VariantFor(content);
    if (!variant.failure.empty()) {
        throw MatchError(variant.failure);
    }
    State::Substitution substitution(content, edited, m_state->replacement);
    if (m_state->lineLiteral) {
        m_state->ReplaceInLinesWith(*m_state->lineLiteral, variant, content, substitution);
    } else {
        m_state->ReplaceFrom(variant, content, 0, substitution);
    }
    return substitution.Finish();
}

}  // namespace brevanto
