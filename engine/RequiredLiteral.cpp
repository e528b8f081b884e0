// SPDX-License-Identifier: MIT
#include "engine/RequiredLiteral.h"

#include <algorithm>
#include <cstring>

#include "engine/Utf8.h"

namespace brevanto {

namespace {

// Works out a text that matches must hold from the pattern alone, without compiling or running it.
// RequiredLiteralOnOneLine makes one Scanner per call, whose Run loop has ReadOne pick a reader by
// the character at m_at. The readers share m_at and move it past what they accept. Literals go
// through AddLiteral into m_run, and whatever breaks their adjacency calls EndRun, which keeps the
// run in m_best if it is the longest yet. One refusal anywhere discards the whole result, even a
// good run already found, because the rest of the pattern is then unknown.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Reads a pattern left to right, keeping the longest run of literal characters outside every
// group. Each Read function consumes one construct and returns false on anything that may
// reach a line break or that it does not know.
class Scanner {
public:
    explicit Scanner(std::string_view pattern) : m_pattern(pattern) {}

    // Good for one call per Scanner, since nothing resets the fields.
    std::optional<std::string> Run() {
        while (m_at < m_pattern.size()) {
            if (!ReadOne()) {
                return std::nullopt;
            }
        }
        // The end of the pattern closes the last run too; without this, plain text such as "abc"
        // would leave m_best empty.
        EndRun();
        if (m_depth != 0 || m_best.empty()) {
            return std::nullopt;
        }
        return m_best;
    }

private:
    bool ReadOne() {
        const char c = m_pattern[m_at];
        switch (c) {
            case '\n':
            case '\r':
                return false;
            case '\\':
                return ReadEscape();
            case '.':
            case '^':
            case '$':
                ++m_at;
                EndRun();
                return true;
            case '[':
                EndRun();
                return ReadClass();
            case '(':
                EndRun();
                return ReadGroupStart();
            case ')':
                ++m_at;
                EndRun();
                // A ")" with no open group takes the depth to -1 and refuses the pattern.
                return --m_depth >= 0;
            case '|':
                ++m_at;
                // Groups add no literals, so alternatives inside one cannot spoil the result. At
                // the top level they would: in "ab|cd" neither text is in every match.
                return m_depth > 0;
            case '*':
            case '+':
            case '?':
                ++m_at;
                Quantified();
                return true;
            case '{':
                if (ReadCountedRepeat()) {
                    Quantified();
                    return true;
                }
                break;
            default:
                break;
        }
        // A multi-byte character is added whole, so that a repeat after it removes all its bytes;
        // the minimum of 1 keeps the loop advancing.
        const std::size_t length =
            std::max<std::size_t>(Utf8SequenceLength(m_pattern.substr(m_at)), 1);
        AddLiteral(m_pattern.substr(m_at, length));
        m_at += length;
        return true;
    }

    bool ReadEscape() {
        if (m_at + 1 >= m_pattern.size()) {
            return false;
        }
        const char e = m_pattern[m_at + 1];
        m_at += 2;
        if (IsPatternPunctuation(e)) {
            AddLiteral(m_pattern.substr(m_at - 1, 1));
            return true;
        }
        // Character types and assertions that never match or look across a line break; "\N{"
        // names a character instead, which may be one.
        EndRun();
        if (e == 'N' && m_at < m_pattern.size() && m_pattern[m_at] == '{') {
            return false;
        }
        // strchr also finds the terminating NUL of its string, so a NUL after the backslash has to
        // be ruled out first.
        return e != '\0' && std::strchr("wdbBNhK", e) != nullptr;
    }

    // A class of characters: allowed when it plainly holds no line break.
    bool ReadClass() {
        static constexpr std::string_view kPosixNames[] = {
            "alpha:]",  "alnum:]", "digit:]", "lower:]", "upper:]", "punct:]",
            "xdigit:]", "word:]",  "graph:]", "print:]", "blank:]",
        };
        ++m_at;
        // A negated class matches whatever it does not list, which normally includes line breaks.
        if (m_at < m_pattern.size() && m_pattern[m_at] == '^') {
            return false;
        }
        // A "]" in first place is a member of the class, not its end: "[]a]" holds "]" and "a".
        if (m_at < m_pattern.size() && m_pattern[m_at] == ']') {
            ++m_at;
        }
        while (m_at < m_pattern.size() && m_pattern[m_at] != ']') {
            const std::string_view rest = m_pattern.substr(m_at);
            if (rest.starts_with("[:")) {
                bool known = false;
                for (std::string_view name : kPosixNames) {
                    if (rest.substr(2).starts_with(name)) {
                        m_at += 2 + name.size();
                        known = true;
                        break;
                    }
                }
                if (!known) {
                    return false;
                }
            } else if (rest[0] == '\\') {
                if (rest.size() < 2 ||
                    !(IsPatternPunctuation(rest[1]) || rest[1] == 'w' || rest[1] == 'd')) {
                    return false;
                }
                m_at += 2;
            } else if (static_cast<unsigned char>(rest[0]) < 0x20) {
                // Refusing these also covers ranges: with both ends at 0x20 or above, a range
                // cannot take in CR or LF.
                return false;
            } else {
                ++m_at;
            }
        }
        ++m_at;
        return true;
    }

    // "(", "(?:", "(?>", "(?|" and named groups; nothing else that starts with "(?" or "(*".
    bool ReadGroupStart() {
        const std::string_view rest = m_pattern.substr(m_at);
        ++m_depth;
        if (rest.size() < 2 || (rest[1] != '?' && rest[1] != '*')) {
            ++m_at;
            return true;
        }
        if (rest.starts_with("(?:") || rest.starts_with("(?>") || rest.starts_with("(?|")) {
            m_at += 3;
            return true;
        }
        // The name check tells "(?<name>" from the lookbehinds "(?<=" and "(?<!", which begin
        // alike and must be refused.
        for (std::string_view open : {"(?<", "(?P<", "(?'"}) {
            if (rest.starts_with(open) && rest.size() > open.size() &&
                IsNameStart(rest[open.size()])) {
                const std::size_t close = rest.find(open.back() == '\'' ? '\'' : '>', open.size());
                if (close == std::string_view::npos) {
                    return false;
                }
                // For "(?<y>a" the ">" is at 4, so m_at moves by 5, to the "a".
                m_at += close + 1;
                return true;
            }
        }
        return false;
    }

    // "{n}", "{n,}", "{n,m}" (and "{,m}"): a repeat; anything else is a literal "{".
    bool ReadCountedRepeat() {
        std::size_t i = m_at + 1;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < m_pattern.size() && m_pattern[i] >= '0' && m_pattern[i] <= '9') {
                ++i;
            }
            return i > from;
        };
        const bool low = digits();
        bool high = false;
        if (i < m_pattern.size() && m_pattern[i] == ',') {
            ++i;
            high = digits();
        }
        // "{}" and "{,}" fail here as they hold no digits. m_at is still at the "{", which ReadOne
        // then adds as a literal.
        if (!(low || high) || i >= m_pattern.size() || m_pattern[i] != '}') {
            return false;
        }
        m_at = i + 1;
        return true;
    }

    // The atom before a repeat may be absent or repeated: it leaves the run.
    void Quantified() {
        if (m_at < m_pattern.size() && (m_pattern[m_at] == '+' || m_pattern[m_at] == '?')) {
            ++m_at;  // possessive or lazy
        }
        // In "ab{2}c" the run "ab" shrinks to "a", and "c" starts a new one, since "abbc" does not
        // contain "abc". After a group, class or escape type m_lastLiteral is 0 and nothing is
        // cut.
        m_run.resize(m_run.size() - m_lastLiteral);
        EndRun();
    }

    void AddLiteral(std::string_view character) {
        // Text in a group is left out because the group may be optional or hold alternatives.
        if (m_depth == 0) {
            m_run += character;
            m_lastLiteral = character.size();
        }
    }

    void EndRun() {
        // Of runs equally long, the first is kept.
        if (m_run.size() > m_best.size()) {
            m_best = m_run;
        }
        m_run.clear();
        m_lastLiteral = 0;
    }

    std::string_view m_pattern;
    std::size_t m_at = 0;
    int m_depth = 0;
    std::string m_run;
    std::size_t m_lastLiteral = 0;  // bytes of the run's last character, 0 after anything else
    std::string m_best;
};

}  // namespace

std::optional<std::string> RequiredLiteralOnOneLine(std::string_view pattern) {
    return Scanner(pattern).Run();
}

}  // namespace brevanto
