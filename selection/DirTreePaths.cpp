// SPDX-License-Identifier: MIT
#include "selection/DirTreePaths.h"

#include <algorithm>
#include <system_error>

#include "selection/FoldCase.h"

namespace brevanto {

namespace {

// Calls `visit(name)` for every subdirectory of `dir` until it returns false.
template <typename Visit>
void ForEachSubdirectory(const std::filesystem::path& dir, Visit visit) {
    // Both the opening and each step report through `error`, so a missing or unreadable folder
    // ends the loop without an exception. Names visited before a failing step stay with the
    // caller.
    std::error_code error;
    std::filesystem::directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, error);
    const std::filesystem::directory_iterator end;
    while (!error && it != end) {
        // Kept apart from `error`: a failed type query skips that one entry, while the walk goes
        // on.
        std::error_code typeError;
        // is_directory follows a symbolic link, so a link to a folder shows as a folder.
        if (it->is_directory(typeError) && !visit(it->path().filename().string())) {
            return;
        }
        it.increment(error);
    }
}

// The size test keeps a lone "/" from becoming empty: "/usr//" gives "/usr", "///" gives "/", and
// "" stays "".
std::string DropTrailingSeparators(std::string_view path) {
    std::string result(path);
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<std::string> ListRootPaths() {
    return {"/"};
}

// The first folded byte that differs decides. When one name is a prefix of the other, the shorter
// sorts first, so "lib" comes before "LIB64".
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // As a signed char, a byte of 128 or more (any non-ASCII UTF-8 name has them) would be
        // negative and sort before the letters; unsigned, it sorts after them.
        const auto ca = static_cast<unsigned char>(FoldCase(a[i]));
        const auto cb = static_cast<unsigned char>(FoldCase(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Folding goes byte for byte, so names of different lengths cannot be equal and need no
// comparison.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

void SortNamesNoCase(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a, b) < 0;
    });
}

std::vector<std::string> ReadSubdirectoryNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    ForEachSubdirectory(dir, [&](std::string name) {
        names.push_back(std::move(name));
        return true;
    });
    // The directory's own order is arbitrary: sorting the bytes first makes the order of names
    // that differ only in case the same every time.
    std::sort(names.begin(), names.end());
    // This sort must be the stable one to keep the byte order within a tie: "b", "a", "B" becomes
    // "B", "a", "b" above and "a", "B", "b" here.
    SortNamesNoCase(names);
    return names;
}

bool HasSubdirectory(const std::filesystem::path& dir) {
    bool found = false;
    ForEachSubdirectory(dir, [&](const std::string&) {
        found = true;
        return false;
    });
    return found;
}

std::string LastPathComponent(std::string_view path) {
    // Only one separator goes, so "/usr//" becomes "/usr/" and gives "". A path without any "/" is
    // returned whole.
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinItemTexts(const std::vector<std::string>& texts) {
    std::string path;
    for (const std::string& text : texts) {
        // The root text already ends in "/", so {"/", "usr"} gives "/usr" and not "//usr". The
        // same test makes an empty text in the middle vanish: {"/", "usr", "", "lib"} gives
        // "/usr/lib".
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += text;
    }
    return DropTrailingSeparators(path);
}

std::vector<std::string> SplitItemTexts(std::string_view path) {
    for (const std::string& root : ListRootPaths()) {
        if (!StartsWithNoCase(path, root)) {
            continue;
        }
        std::vector<std::string> texts{root};
        std::string rest(path.substr(root.size()));
        // The added "/" closes the last component, so the loop needs no special case after it:
        // "/usr/lib" leaves "usr/lib/", which yields "usr" and "lib". For "/" alone, `rest` stays
        // empty and the result is just the root.
        if (!rest.empty() && rest.back() != '/') {
            rest += '/';
        }
        std::size_t start = 0;
        for (std::size_t slash = rest.find('/'); slash != std::string::npos;
             slash = rest.find('/', start)) {
            texts.push_back(rest.substr(start, slash - start));
            start = slash + 1;
        }
        return texts;
    }
    return {};
}

std::optional<std::size_t> FindNameNoCase(const std::vector<std::string>& names,
                                          std::string_view wanted) {
    // The lambda spells out its reference return type because a deduced one would copy each
    // string.
    return FindNameNoCase(names, wanted,
                          [](const std::string& name) -> const std::string& { return name; });
}

bool IsValidDirectoryPath(std::string_view path, const std::vector<std::string>& roots) {
    const std::string trimmed = DropTrailingSeparators(path);
    for (const std::string& root : roots) {
        if (StartsWithNoCase(trimmed, root)) {
            std::error_code error;
            return std::filesystem::is_directory(trimmed, error);
        }
    }
    return false;
}

std::optional<std::string> ResolvePathNoCase(std::string_view path,
                                             const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (!StartsWithNoCase(path, root)) {
            continue;
        }
        // The split goes by ListRootPaths(), not by `roots`, so it can come back empty for a root
        // that only the caller knows.
        std::vector<std::string> texts = SplitItemTexts(path);
        if (texts.empty()) {
            return std::nullopt;
        }
        texts.front() = root;
        std::filesystem::path current(root);
        for (std::size_t i = 1; i < texts.size(); ++i) {
            std::error_code error;
            // ReadSubdirectoryNames never returns "", "." or "..", so searching for them by name
            // would be pointless; they pass only if the platform itself finds a directory there.
            const bool named = !texts[i].empty() && texts[i] != "." && texts[i] != "..";
            if (!std::filesystem::is_directory(current / texts[i], error)) {
                if (!named) {
                    return std::nullopt;
                }
                // The folder is listed only when the component as typed names no directory, so an
                // exact spelling costs one query and wins over others. For "/USR" with only "usr"
                // on disk, the query fails and the search picks "usr".
                const std::vector<std::string> names = ReadSubdirectoryNames(current);
                const std::optional<std::size_t> match = FindNameNoCase(names, texts[i]);
                if (!match) {
                    return std::nullopt;
                }
                texts[i] = names[*match];
            }
            // The next component is looked up below the corrected name, so one wrong spelling does
            // not spoil the levels under it.
            current /= texts[i];
        }
        std::string resolved = root;
        for (std::size_t i = 1; i < texts.size(); ++i) {
            // JoinItemTexts would drop empty components, so the path is put together here: from
            // the second component on, a "/" is added regardless, and "/usr//lib" keeps its
            // doubled separator. A single trailing "/" is not restored, as the split gives no
            // component for it.
            if (i > 1 || resolved.back() != '/') {
                resolved += '/';
            }
            resolved += texts[i];
        }
        return resolved;
    }
    return std::nullopt;
}

}  // namespace brevanto
