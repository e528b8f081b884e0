// SPDX-License-Identifier: MIT
// Git's ignore rules (.gitignore files and info/exclude) for the collection walk: which files and
// folders of a tree a repository would leave untracked and unlisted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Git's wildcard match of `pattern` against a relative path: "*" any run and "?" any one byte,
// neither of them across "/"; "**" between slashes (or at either end) any run of folders,
// none included; "[...]" a class ("!" or "^" negates it; ranges, escapes and "[:alpha:]"-style
// names inside); "\" makes the next byte literal. Bytes compare exactly.
bool GitWildMatch(std::string_view pattern, std::string_view path);

// The patterns of one ignore file, in file order.
class GitIgnoreList {
public:
    enum class Verdict { None, Ignored, Included };

    // Reads the text of an ignore file: one pattern a line ("\n" or "\r\n"), a leading UTF-8
    // byte order mark skipped, "#" lines and blank lines skipped, unescaped trailing blanks
    // dropped, "!" negates, a trailing "/" limits a pattern to folders, and a "/" at the start
    // or in the middle anchors it to the file's folder (otherwise it matches a name at any
    // depth).
    static GitIgnoreList Parse(std::string_view text);

    // What the last pattern matching `relative` (a path below the file's folder, "a/b.txt",
    // without a trailing "/") says; None when no pattern matches.
    Verdict Match(std::string_view relative, bool isDirectory) const;

    bool Empty() const { return m_patterns.empty(); }

private:
    struct Pattern {
        std::string text;  // without "!", the leading "/" or the trailing "/"
        bool negated = false;
        bool directoryOnly = false;
        bool anchored = false;  // matched against the whole relative path, not the name
    };

    std::vector<Pattern> m_patterns;
};

// The ignore files in force at each folder of a walk, as a tree of frames: each frame is one
// file's patterns, applying to the paths below its folder, with the frame in force above it as
// its parent. A deeper file's verdict wins over a shallower one's, and a repository's
// info/exclude (added first, as the root of its chain) loses to all of its .gitignore files.
class GitIgnoreFrames {
public:
    using Frame = std::uint32_t;
    static constexpr Frame kNone = UINT32_MAX;

    // Adds the patterns of a file whose folder is named by the first `folderLength` bytes of
    // every path later asked about below it (its path with the final "/"). With a `lead`, the
    // first `folderLength` bytes name a folder below the file's, reached by the path `lead`
    // from it (ending with "/"): a walk's start folder, seen from the repository's folders above
    // its real place. Returns the new frame; an empty list adds nothing and returns `parent`.
    Frame Add(Frame parent, std::size_t folderLength, GitIgnoreList list, std::string lead = {});

    // Whether `path` (a full path below the folder of `frame`) is ignored by the rules in force.
    bool Ignored(Frame frame, std::string_view path, bool isDirectory) const;

private:
    struct Entry {
        Frame parent;
        std::size_t folderLength;
        GitIgnoreList list;
        std::string lead;
    };

    std::vector<Entry> m_frames;
};

// The text of a regular file, or nothing when it cannot be read or is not one. A link is read
// only with `followLink`: git reads no .gitignore that is a link, but follows one to its
// info/exclude.
std::optional<std::string> ReadIgnoreFile(const std::string& path, bool followLink = false);

// The info/exclude file of the repository whose ".git" entry is at `dotGit`: a git folder (or a
// link to one), or a file naming one as "gitdir: PATH". Nothing when `dotGit` is neither or
// names no repository (a git folder has HEAD, objects/ and refs/, the last two in the folder
// its "commondir" names, if it has one): git takes such a folder for an ordinary one, within
// the repository around it.
std::optional<std::string> RepositoryExcludeFile(const std::string& dotGit);

}  // namespace brevanto
