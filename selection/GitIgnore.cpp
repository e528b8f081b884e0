// SPDX-License-Identifier: MIT
#include "selection/GitIgnore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <utility>

namespace brevanto {

namespace {

// A sub-match's result. The two abort results cut the back-tracking short: AbortAll when the
// path ran out (no later split of any "*" can help), AbortToStarStar when a "*" would have to
// cross a "/" (only an enclosing "**" can still help).
enum class Wild { Match, NoMatch, AbortAll, AbortToStarStar };

// MatchStar may jump ahead to the next occurrence of a pattern byte only if that byte stands for
// itself. The backslash counts as special because the byte to look for is the one after it.
bool IsWildcard(char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// Whether byte `c` belongs to the named class of "[:name:]"; nullopt for an unknown name.
std::optional<bool> InNamedClass(std::string_view name, unsigned char c) {
    using Test = bool (*)(int);
    static constexpr std::array<std::pair<std::string_view, Test>, 12> kClasses = {{
        {"alnum", [](int b) { return std::isalnum(b) != 0; }},
        {"alpha", [](int b) { return std::isalpha(b) != 0; }},
        {"blank", [](int b) { return std::isblank(b) != 0; }},
        {"cntrl", [](int b) { return std::iscntrl(b) != 0; }},
        {"digit", [](int b) { return std::isdigit(b) != 0; }},
        {"graph", [](int b) { return std::isgraph(b) != 0; }},
        {"lower", [](int b) { return std::islower(b) != 0; }},
        {"print", [](int b) { return std::isprint(b) != 0; }},
        {"punct", [](int b) { return std::ispunct(b) != 0; }},
        // Git's white space: no vertical tab or form feed.
        {"space", [](int b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }},
        {"upper", [](int b) { return std::isupper(b) != 0; }},
        {"xdigit", [](int b) { return std::isxdigit(b) != 0; }},
    }};
    for (const auto& [className, test] : kClasses) {
        if (className == name) {
            // Bytes from 0x80 up are in no class, whatever the locale says, so no byte of a
            // multi-byte UTF-8 letter counts as "alpha".
            return c < 0x80 && test(c);
        }
    }
    // Kept apart from false: MatchClass gives up the whole match on an unknown name instead of
    // treating it as a class without members.
    return std::nullopt;
}

// Matches the class that opens at pattern[p] ("[") against byte `c`; on return p is at its
// closing "]". A class that never closes, or names an unknown "[:class:]", aborts the match.
Wild MatchClass(std::string_view pattern, std::size_t& p, unsigned char c) {
    // Reading past the end gives 0, which is not "]", so an unclosed class enters the loop once
    // more and is caught by the size check there.
    const auto at = [&pattern](std::size_t i) -> unsigned char {
        return i < pattern.size() ? static_cast<unsigned char>(pattern[i]) : 0;
    };
    ++p;
    const bool negated = at(p) == '!' || at(p) == '^';
    if (negated) {
        ++p;
    }
    // A hit does not end the loop: p still has to reach the closing "]", and a malformed remainder
    // must still abort the match.
    bool matched = false;
    unsigned char previous = 0;  // the last single byte, which a "-" may start a range from
    // The first byte is a member even when it is "]".
    for (bool first = true; first || at(p) != ']'; first = false, ++p) {
        unsigned char member = at(p);
        if (p >= pattern.size()) {
            return Wild::AbortAll;
        }
        if (member == '\\') {
            if (++p >= pattern.size()) {
                return Wild::AbortAll;
            }
            member = at(p);
            // An escaped byte is a plain member, so "[\]]" matches "]". It can also start a range,
            // since it becomes `previous` below.
            matched = matched || c == member;
        } else if (member == '-' && previous != 0 && p + 1 < pattern.size() && at(p + 1) != ']') {
            // "[a-c]" arrives here at "-" with previous 'a', steps to 'c' and accepts 'a' to 'c'.
            // A "-" that comes first, or stands right before the closing "]", fails the condition
            // and is an ordinary member.
            ++p;
            if (at(p) == '\\' && ++p >= pattern.size()) {
                return Wild::AbortAll;
            }
            matched = matched || (c >= previous && c <= at(p));
            // With previous at 0 the next "-" is literal: "[a-c-e]" matches a, b, c, "-" and e.
            member = 0;  // a range cannot start another range
        } else if (member == '[' && at(p + 1) == ':') {
            // The search starts after "[:". In "[[:digit:]x]" p is 1 and close is 9, so the name
            // is the 5 bytes from index 3, and reading goes on at "x".
            const std::size_t close = pattern.find(']', p + 2);
            if (close == std::string_view::npos) {
                return Wild::AbortAll;
            }
            // When "]" follows "[:" directly, the ":" before it is the opening one and cannot also
            // close the name. In the plain case p stays put, so the bytes after "[" are read as
            // further members.
            if (close == p + 2 || pattern[close - 1] != ':') {
                matched = matched || c == '[';  // no ":]": a plain "["
            } else {
                const std::optional<bool> in =
                    InNamedClass(pattern.substr(p + 2, close - 1 - (p + 2)), c);
                if (!in) {
                    return Wild::AbortAll;
                }
                matched = matched || *in;
                p = close;
                member = 0;
            }
        } else {
            matched = matched || c == member;
        }
        previous = member;
    }
    // The "/" is refused even by a negated class: "[!a]" matches "b" but not "/", so a class
    // cannot step into another folder.
    return matched != negated && c != '/' ? Wild::Match : Wild::NoMatch;
}

// Declared ahead because MatchFrom and MatchStar call each other: MatchFrom hands over at a "*",
// and MatchStar tries the rest of the pattern at successive positions.
Wild MatchFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t);

// Matches a run of "*" that starts at pattern[p] against text from t.
Wild MatchStar(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    const std::size_t first = p;
    while (p + 1 < pattern.size() && pattern[p + 1] == '*') {
        ++p;
    }
    const std::size_t rest = p + 1;
    bool crossesSlashes = false;
    if (p > first) {
        const bool slashBefore = first == 0 || pattern[first - 1] == '/';
        const bool slashAfter =
            rest == pattern.size() || pattern[rest] == '/' || pattern.substr(rest, 2) == "\\/";
        crossesSlashes = slashBefore && slashAfter;
        // "**/" also stands for no folder at all.
        if (crossesSlashes && rest < pattern.size() && pattern[rest] == '/' &&
            MatchFrom(pattern, rest + 1, text, t) == Wild::Match) {
            return Wild::Match;
        }
    }
    if (rest == pattern.size()) {
        return crossesSlashes || text.find('/', t) == std::string_view::npos
                   ? Wild::Match
                   : Wild::AbortToStarStar;
    }
    if (!crossesSlashes && pattern[rest] == '/') {
        // "*/" takes the rest of this path component.
        const std::size_t slash = text.find('/', t);
        if (slash == std::string_view::npos) {
            return Wild::NoMatch;
        }
        return MatchFrom(pattern, rest + 1, text, slash + 1);
    }
    // Tries the rest at each later position, the star taking one byte more each time. "*.js"
    // against "a.b.js" skips to the first ".", fails at "b", skips to the second "." and matches.
    for (; t < text.size(); ++t) {
        if (!IsWildcard(pattern[rest])) {
            // A literal follows: skip to its next occurrence, which the star must reach.
            while (t < text.size() && text[t] != pattern[rest] &&
                   (crossesSlashes || text[t] != '/')) {
                ++t;
            }
            if (t == text.size() || text[t] != pattern[rest]) {
                return Wild::NoMatch;
            }
        }
        const Wild result = MatchFrom(pattern, rest, text, t);
        if (result != Wild::NoMatch) {
            // A "**" survives AbortToStarStar, since it may still move past the "/" that stopped
            // an inner "*". Match and AbortAll are final for both kinds of star.
            if (!crossesSlashes || result != Wild::AbortToStarStar) {
                return result;
            }
        } else if (!crossesSlashes && text[t] == '/') {
            // The rest failed with the star stopped just before a "/", and a single star may not
            // take that byte.
            return Wild::AbortToStarStar;
        }
    }
    // The text is used up, but the rest starts with something other than "*" and so needs at least
    // one more byte.
    return Wild::AbortAll;
}

// Matches the whole rest of the pattern against the whole rest of the text, advancing both one
// byte at a time. Once a star is met, MatchStar's result is the result for everything that
// remains.
Wild MatchFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    for (; p < pattern.size(); ++p, ++t) {
        // Tested before the end of the text, because a star can match nothing: "a*" matches "a".
        if (pattern[p] == '*') {
            return MatchStar(pattern, p, text, t);
        }
        if (t == text.size()) {
            return Wild::AbortAll;
        }
        const unsigned char c = static_cast<unsigned char>(text[t]);
        switch (pattern[p]) {
            case '?':
                if (c == '/') {
                    return Wild::NoMatch;
                }
                break;
            case '[': {
                // MatchClass moves p to the closing "]", and the loop's own increment then steps
                // past it.
                const Wild result = MatchClass(pattern, p, c);
                if (result != Wild::Match) {
                    return result;
                }
                break;
            }
            case '\\':
                // A final "\" stands for nothing and matches nothing.
                if (++p == pattern.size() || pattern[p] != text[t]) {
                    return Wild::NoMatch;
                }
                break;
            default:
                if (pattern[p] != text[t]) {
                    return Wild::NoMatch;
                }
        }
    }
    // Left-over text is NoMatch and not an abort, so that a star further out can take more bytes
    // and try again.
    return t == text.size() ? Wild::Match : Wild::NoMatch;
}

// Drops trailing blanks that no "\" protects.
std::string_view TrimTrailingBlanks(std::string_view line) {
    // Only spaces count as blanks here. In "foo\" followed by two spaces, the backslash protects
    // the first and the second is cut.
    std::size_t end = line.size();
    std::size_t blanksFrom = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (blanksFrom == std::string_view::npos) {
                blanksFrom = i;
            }
            continue;
        }
        // Steps over the escaped byte too, so an escaped space never starts a run of blanks. A
        // backslash at the very end means that no blanks trail.
        if (line[i] == '\\' && ++i == line.size()) {
            return line;
        }
        blanksFrom = std::string_view::npos;
    }
    if (blanksFrom != std::string_view::npos) {
        end = blanksFrom;
    }
    return line.substr(0, end);
}

// Folds each run of "**" segments ("**/**/x") into one: any number of folders, then any number
// again, is any number. That keeps the back-tracking (a level of it for each "**") short.
std::string FoldStarStarRuns(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    bool lastWasStarStar = false;
    // The "<=" lets an empty last segment through, so a "/" at the end of the text is kept. After
    // the last segment, start is size + 1 and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        const bool starStar = segment == "**";
        if (!(starStar && lastWasStarStar)) {
            if (start > 0) {
                folded += '/';
            }
            folded += segment;
        }
        lastWasStarStar = starStar;
        start = end + 1;
    }
    return folded;
}

}  // namespace

// The pattern has to cover the path from its first byte to its last; both abort results count as
// no match.
bool GitWildMatch(std::string_view pattern, std::string_view path) {
    return MatchFrom(pattern, 0, path, 0) == Wild::Match;
}

GitIgnoreList GitIgnoreList::Parse(std::string_view text) {
    // A UTF-8 byte order mark would otherwise become part of the first pattern.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    GitIgnoreList list;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; then end + 1 would lie past the end of the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Git reads a line as far as a NUL byte.
        line = line.substr(0, line.find('\0'));
        // Checked on the raw line, so "\#x" is a pattern for a name that begins with "#".
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Trimming comes before the tests at the line's end, so "build/" followed by a space still
        // counts as a folder pattern.
        line = TrimTrailingBlanks(line);
        Pattern pattern;
        if (!line.empty() && line.front() == '!') {
            pattern.negated = true;
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            pattern.directoryOnly = true;
            line.remove_suffix(1);
        }
        // Decided after the trailing "/" is gone and before the leading one is: "build/" stays
        // unanchored and matches at any depth, while "/build" and "a/b" are tied to the folder of
        // the list.
        pattern.anchored = line.find('/') != std::string_view::npos;
        if (!line.empty() && line.front() == '/') {
            line.remove_prefix(1);
        }
        // Lines such as "/", "!" or nothing but spaces have no pattern left.
        if (line.empty()) {
            continue;
        }
        pattern.text = FoldStarStarRuns(line);
        list.m_patterns.push_back(std::move(pattern));
    }
    return list;
}

// The patterns are tried from last to first and the first hit decides, so a later line overrides
// an earlier one: after "*.log", "!keep.log" gives Included for "keep.log". `relative` must not
// start with "/", since anchored patterns have lost theirs.
GitIgnoreList::Verdict GitIgnoreList::Match(std::string_view relative, bool isDirectory) const {
    const std::size_t slash = relative.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    for (auto it = m_patterns.rbegin(); it != m_patterns.rend(); ++it) {
        if (it->directoryOnly && !isDirectory) {
            continue;
        }
        if (GitWildMatch(it->text, it->anchored ? relative : name)) {
            return it->negated ? Verdict::Included : Verdict::Ignored;
        }
    }
    return Verdict::None;
}

GitIgnoreFrames::Frame GitIgnoreFrames::Add(Frame parent, std::size_t folderLength,
                                            GitIgnoreList list, std::string lead) {
    // A list without patterns gets no frame; the folder shares its parent's, which keeps the chain
    // that Ignored walks short.
    if (list.Empty()) {
        return parent;
    }
    m_frames.push_back(Entry{parent, folderLength, std::move(list), std::move(lead)});
    return static_cast<Frame>(m_frames.size() - 1);
}

// Walks from the given frame up through its parents; the first list with a verdict decides, so a
// nearer list overrides those above. Only the path itself is tested: "build/" does not match
// "build/x.o", so a caller has to stop at the ignored folder.
bool GitIgnoreFrames::Ignored(Frame frame, std::string_view path, bool isDirectory) const {
    // Declared outside the loop because `relative` may be a view into it while the list is
    // matched.
    std::string led;
    for (; frame != kNone; frame = m_frames[frame].parent) {
        const Entry& entry = m_frames[frame];
        // With folderLength 3 for "/r/", the path "/r/src/a.o" becomes "src/a.o". The length has
        // to count the "/" after the folder, or anchored patterns would not match.
        std::string_view relative = path.substr(entry.folderLength);
        if (!entry.lead.empty()) {
            // The lead stands in front of the relative path: "sub/" and "a.o" are matched as
            // "sub/a.o".
            led.assign(entry.lead).append(relative);
            relative = led;
        }
        switch (entry.list.Match(relative, isDirectory)) {
            case GitIgnoreList::Verdict::Ignored:
                return true;
            case GitIgnoreList::Verdict::Included:
                return false;
            case GitIgnoreList::Verdict::None:
                break;
        }
    }
    return false;
}

std::optional<std::string> ReadIgnoreFile(const std::string& path, bool followLink) {
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer. O_NOFOLLOW makes
    // the open fail when the last component is a symbolic link.
    const int fd =
        open(path.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> text;
    // The type is asked of the open descriptor, so it belongs to the very file that is read. An
    // empty regular file gives an empty text, anything but a regular file gives nullopt.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        text.emplace();
        char chunk[16384];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
            text->append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return text;
}

// Finds the git folder behind `dotGit`, then the shared folder, and checks that both look like a
// repository. Whether info/exclude exists is not checked, so the caller must cope with a missing
// file.
std::optional<std::string> RepositoryExcludeFile(const std::string& dotGit) {
    struct stat status {};
    if (stat(dotGit.c_str(), &status) != 0) {
        return std::nullopt;
    }
    const auto firstLine = [](std::string_view text) {
        text = text.substr(0, text.find('\n'));
        return std::string(text.substr(0, text.find('\r')));
    };
    const auto resolve = [](const std::string& base, const std::string& path) {
        return !path.empty() && path.front() == '/' ? path : base + "/" + path;
    };
    std::string gitDir = dotGit;
    if (!S_ISDIR(status.st_mode)) {
        // A linked worktree or a submodule: "gitdir: PATH", relative to the folder of ".git".
        const std::optional<std::string> link = ReadIgnoreFile(dotGit, true);
        constexpr std::string_view kPrefix = "gitdir: ";
        if (!link || link->compare(0, kPrefix.size(), kPrefix) != 0) {
            return std::nullopt;
        }
        // For "/w/sub/.git" holding "gitdir: ../.git/modules/sub" this gives
        // "/w/sub/../.git/modules/sub"; the ".." is left for the system to resolve.
        gitDir = resolve(dotGit.substr(0, dotGit.rfind('/')),
                         firstLine(std::string_view(*link).substr(kPrefix.size())));
    }
    // A worktree's git folder names the shared one, which holds objects/, refs/ and info/, in
    // its "commondir".
    std::string common = gitDir;
    // A relative name counts from the git folder: "../.." in "/r/.git/worktrees/w" leads to
    // "/r/.git". Without this file the git folder is itself the shared one.
    if (const std::optional<std::string> named = ReadIgnoreFile(gitDir + "/commondir", true)) {
        common = resolve(gitDir, firstLine(*named));
    }
    const auto isA = [](const std::string& path, mode_t type) {
        struct stat entry {};
        return stat(path.c_str(), &entry) == 0 && (entry.st_mode & S_IFMT) == type;
    };
    // HEAD is looked for in the git folder itself because each worktree has its own, while objects
    // and refs lie in the shared folder.
    if (!isA(gitDir + "/HEAD", S_IFREG) || !isA(common + "/objects", S_IFDIR) ||
        !isA(common + "/refs", S_IFDIR)) {
        return std::nullopt;
    }
    return common + "/info/exclude";
}

}  // namespace brevanto
