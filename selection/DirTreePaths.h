// SPDX-License-Identifier: MIT
// The rules of the directory tree that need no window: which subdirectories a folder shows and
// in what order, how item texts make a path, and how a typed path finds its folders when names
// are compared without regard to case.
//
// Paths and names are byte strings (UTF-8 on this platform); "/" separates components and the
// one root of the tree is "/" itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The tops of the tree, in order: on this platform only "/".
std::vector<std::string> ListRootPaths();

// Compares names by their letters without regard to case (ASCII letters folded), then by
// nothing else: "abc" and "ABC" compare equal. Negative, zero or positive.
int CompareNoCase(std::string_view a, std::string_view b);

// True when the names are equal without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Sorts names ascending without regard to case; names that compare equal keep their order.
void SortNamesNoCase(std::vector<std::string>& names);

// The names of the subdirectories of `dir` (hidden ones and links to directories included,
// "." and ".." never), sorted by SortNamesNoCase. Empty when the directory cannot be read.
std::vector<std::string> ReadSubdirectoryNames(const std::filesystem::path& dir);

// True when `dir` holds at least one subdirectory (hidden ones and links to directories
// included). Stops at the first one; false when the directory cannot be read.
bool HasSubdirectory(const std::filesystem::path& dir);

// The part of `path` after its last "/", after dropping one trailing "/". "/" itself gives "".
std::string LastPathComponent(std::string_view path);

// The path of an item from the texts of the items from the top down: {"/", "usr", "lib"} gives
// "/usr/lib", {"/"} gives "/".
std::string JoinItemTexts(const std::vector<std::string>& texts);

// The item texts that lead to `path` from the top down: "/usr/lib/" gives {"/", "usr", "lib"}.
// A doubled "/" gives an empty component (which no item has). Empty when `path` does not start
// with a root.
std::vector<std::string> SplitItemTexts(std::string_view path);

// The index of the name in `names` that equals `wanted`: one with the same letters and case
// wins; otherwise the first that equals it without regard to case.
std::optional<std::size_t> FindNameNoCase(const std::vector<std::string>& names,
                                          std::string_view wanted);

// The same over any sequence whose elements `nameOf` gives the names of (as a string_view that
// lives as long as the element), so that a caller need not copy its names first.
template <typename Sequence, typename NameOf>
std::optional<std::size_t> FindNameNoCase(const Sequence& items, std::string_view wanted,
                                          NameOf nameOf) {
    const auto at = [&](auto found) -> std::optional<std::size_t> {
        if (found == std::end(items)) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(std::distance(std::begin(items), found));
    };
    const auto exact = std::find_if(std::begin(items), std::end(items), [&](const auto& item) {
        return std::string_view(nameOf(item)) == wanted;
    });
    if (exact != std::end(items)) {
        return at(exact);
    }
    return at(std::find_if(std::begin(items), std::end(items),
                           [&](const auto& item) { return EqualsNoCase(nameOf(item), wanted); }));
}

// True exactly when `path` (trailing "/" allowed) starts with one of `roots` and names an
// existing directory (or a link to one).
bool IsValidDirectoryPath(std::string_view path, const std::vector<std::string>& roots);

// `path` with each component replaced by the spelling of the directory on disk that the tree
// would pick for it (the same letters and case first, else the first name in tree order that
// equals it without regard to case). Components the tree has no item for ("", ".", "..") are
// kept as they are when the platform accepts them. Empty when `path` does not start with one of
// `roots` or some component names no directory.
std::optional<std::string> ResolvePathNoCase(std::string_view path,
                                             const std::vector<std::string>& roots);

}  // namespace brevanto
