// SPDX-License-Identifier: MIT
#include "selection/DirTreePaths.h"

#include <gtest/gtest.h>

#include "common/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Checks the functions that turn folders and path texts into the entries of a directory tree and
// back. Some tests build a real temporary tree with this helper and read, validate or resolve
// paths in it, while others work on plain strings and lists. The pieces build on each other: names
// are read and sorted in a caseless order, a name is looked up in such a list with its exact
// spelling preferred, and resolving a path yields the spelling found on disk. Each test owns its
// tree, so no order between tests is needed.
class TempDir : public testsupport::TempDir {
public:
    std::string Str() const { return path().string(); }
    void Dir(const std::string& relative) const { fs::create_directories(path() / relative); }
    void File(const std::string& relative) const { Write(relative, "x"); }
};

// The place of "_x" shows that names are compared in lower case: "_" (0x5F) sorts before "a"
// (0x61) but after "Z" (0x5A). A link to a directory counts as a subdirectory, while a link to a
// file and a dangling link do not.
TEST(DirTreePaths, SubdirectoriesAreSortedWithoutRegardToCaseHiddenIncluded) {
    TempDir tmp;
    for (const char* name : {"beta", "Alpha", ".hidden", "gamma", "ALPHA2", "Zeta", "_x"}) {
        tmp.Dir(name);
    }
    tmp.File("aaa-file");
    fs::create_directory_symlink(tmp.path() / "gamma", tmp.path() / "link-to-gamma");
    fs::create_symlink(tmp.path() / "aaa-file", tmp.path() / "link-to-file");
    fs::create_symlink(tmp.path() / "missing", tmp.path() / "dangling");

    EXPECT_EQ(ReadSubdirectoryNames(tmp.path()),
              (std::vector<std::string>{".hidden", "_x", "Alpha", "ALPHA2", "beta", "gamma",
                                        "link-to-gamma", "Zeta"}));
}

TEST(DirTreePaths, NamesThatDifferOnlyInCaseKeepOneOrder) {
    TempDir tmp;
    tmp.Dir("abc");
    tmp.Dir("ABC");
    tmp.Dir("Abc");
    // Names that are equal but for case fall back to byte order here, because the order in which a
    // file system returns its entries is not defined.
    EXPECT_EQ(ReadSubdirectoryNames(tmp.path()), (std::vector<std::string>{"ABC", "Abc", "abc"}));

    // The sort on its own has no such tie-break: "a" stays ahead of "A" only because it came first
    // in the input.
    std::vector<std::string> names{"b", "B", "a", "A"};
    SortNamesNoCase(names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "A", "b", "B"}));  // stable
}

// One hidden subfolder is enough for true. A missing directory yields false and an empty list, not
// an exception.
TEST(DirTreePaths, HasSubdirectoryCountsHiddenOnesAndNotFiles) {
    TempDir tmp;
    tmp.Dir("empty");
    tmp.Dir("files-only");
    tmp.File("files-only/a.txt");
    tmp.Dir("hidden-only/.git");
    EXPECT_FALSE(HasSubdirectory(tmp.path() / "empty"));
    EXPECT_FALSE(HasSubdirectory(tmp.path() / "files-only"));
    EXPECT_TRUE(HasSubdirectory(tmp.path() / "hidden-only"));
    EXPECT_TRUE(HasSubdirectory(tmp.path()));
    EXPECT_FALSE(HasSubdirectory(tmp.path() / "missing"));
    EXPECT_TRUE(ReadSubdirectoryNames(tmp.path() / "missing").empty());
}

TEST(DirTreePaths, ItemTextsAndPaths) {
    struct Case {
        std::string path;
        std::vector<std::string> texts;
        std::string joined;
        std::string last;
    };
    // A trailing slash adds no item, but a doubled one leaves an empty item, which joining drops
    // again: "/usr//lib" comes back as "/usr/lib". A relative path has no items, though its last
    // component is still found.
    const std::vector<Case> cases{
        {"/", {"/"}, "/", ""},
        {"/usr", {"/", "usr"}, "/usr", "usr"},
        {"/usr/lib/", {"/", "usr", "lib"}, "/usr/lib", "lib"},
        {"/usr//lib", {"/", "usr", "", "lib"}, "/usr/lib", "lib"},
        {"relative/dir", {}, "", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SplitItemTexts(c.path), c.texts);
        if (!c.texts.empty()) {
            EXPECT_EQ(JoinItemTexts(c.texts), c.joined);
        }
        EXPECT_EQ(LastPathComponent(c.path), c.last);
    }
}

// An exact match wins wherever it stands, so "docs" gives 1 although "Docs" at 0 also fits without
// case. Only when no spelling is exact, as with "dOcS", does the first caseless match count.
TEST(DirTreePaths, SameCaseWinsOverOtherCase) {
    const std::vector<std::string> names{"Docs", "docs", "DOCS", "other"};
    EXPECT_EQ(FindNameNoCase(names, "docs"), 1u);
    EXPECT_EQ(FindNameNoCase(names, "DOCS"), 2u);
    EXPECT_EQ(FindNameNoCase(names, "dOcS"), 0u);
    EXPECT_EQ(FindNameNoCase(names, "missing"), std::nullopt);
    EXPECT_EQ(FindNameNoCase(names, ""), std::nullopt);
}

TEST(DirTreePaths, ValidPathsAreExistingDirectoriesUnderARoot) {
    TempDir tmp;
    tmp.Dir("Sub");
    tmp.File("file.txt");
    const std::vector<std::string> roots = ListRootPaths();
    EXPECT_TRUE(IsValidDirectoryPath("/", roots));
    EXPECT_TRUE(IsValidDirectoryPath(tmp.Str(), roots));
    EXPECT_TRUE(IsValidDirectoryPath(tmp.Str() + "/Sub/", roots));
    EXPECT_FALSE(IsValidDirectoryPath(tmp.Str() + "/sub", roots));  // the disk keeps case
    EXPECT_FALSE(IsValidDirectoryPath(tmp.Str() + "/file.txt", roots));
    EXPECT_FALSE(IsValidDirectoryPath(tmp.Str() + "/missing", roots));
    EXPECT_FALSE(IsValidDirectoryPath("", roots));
    EXPECT_FALSE(IsValidDirectoryPath(".", roots));  // relative
}

// A path that exists as written comes back unchanged, with its doubled slash or ".." intact.
// Otherwise each component takes the spelling on disk, and the trailing slash is lost.
TEST(DirTreePaths, ResolvingFindsTheDisksSpelling) {
    TempDir tmp;
    tmp.Dir("Projects/Web");
    tmp.Dir("projects");
    tmp.Dir("Only/Inner");
    const std::vector<std::string> roots = ListRootPaths();
    const std::string base = tmp.Str();
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
    };
    const std::vector<Case> cases{
        {base + "/Projects/Web", base + "/Projects/Web"},
        {base + "/projects", base + "/projects"},  // the same case wins
        {base + "/PROJECTS", base + "/Projects"},  // else the first in tree order
        {base + "/only/inner/", base + "/Only/Inner"},
        {base + "/Only//Inner", base + "/Only//Inner"},
        {base + "/Only/../Only", base + "/Only/../Only"},
        {base + "/missing", std::nullopt},
        {base + "/Only/Inner/none", std::nullopt},
        {"Only/Inner", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolvePathNoCase(c.path, roots), c.resolved);
    }
}

}  // namespace
}  // namespace brevanto
