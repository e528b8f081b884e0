// SPDX-License-Identifier: MIT
// The file list's paths in one block: appending in batches, erasing any set of rows.
#include "app/PathList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevanto::test {
namespace {

// Checks PathList against plain vectors of strings that go through the same steps. Contents reads
// a list back row by row with size() and operator[], so a test sees what any reader of the list
// sees, while Strings() is compared with the same expectation. Lists are built from several
// appended batches, because rows must keep their numbers and bytes across the seams between
// batches.
std::vector<std::string> Contents(const PathList& list) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < list.size(); ++i) {
        paths.emplace_back(list[i]);
    }
    return paths;
}

TEST(PathListTest, KeepsBatchesInOrderWithTheirBytes) {
    PathList list;
    EXPECT_TRUE(list.empty());
    const std::vector<std::string> first = {"/a/one", "", "/b/\xe9t\xe9"};
    std::vector<std::string> second;
    for (int i = 0; i < 1000; ++i) {
        second.push_back("/data/dir" + std::to_string(i % 7) + "/file" + std::to_string(i));
    }
    list.Append(PathList(first));
    list.Append(PathList());
    PathList batch(second);
    list.Append(std::move(batch));
    // Append takes over the batch it is given and leaves it empty.
    EXPECT_TRUE(batch.empty());
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Contents(list), expected);
    EXPECT_EQ(list.Strings(), expected);

    // A copy shares the blocks; erasing from one leaves the other whole.
    const PathList copy = list;
    // Row 0 is "/a/one" and row 4 the second path of the second batch, so the erase reaches into
    // two batches. The empty path, formerly row 1, moves up to row 0 and still counts as a row.
    list.Erase({0, 4});
    EXPECT_EQ(copy.Strings(), expected);
    EXPECT_EQ(list.size(), expected.size() - 2);
    EXPECT_EQ(list[0], "");

    list.Clear();
    EXPECT_TRUE(list.empty());
    list.Append(PathList({"/again"}));
    EXPECT_EQ(Contents(list), std::vector<std::string>{"/again"});
}

TEST(PathListTest, ErasingKeepsTheRestInOrder) {
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        // The run of x makes neighbours differ in length ("/p0", "/px1", "/pxx2", "/pxxx3",
        // "/p4"), so a wrong offset after an erase shows up as a wrong path.
        paths.push_back("/p" + std::string(static_cast<std::size_t>(i % 4), 'x') +
                        std::to_string(i));
    }
    // Rows 0-2, 3-5 and 6-9 in three blocks.
    const auto blocks = [&] {
        PathList list;
        for (const auto& [from, to] : {std::pair{0, 3}, std::pair{3, 6}, std::pair{6, 10}}) {
            list.Append(
                PathList(std::vector<std::string>(paths.begin() + from, paths.begin() + to)));
        }
        return list;
    };
    // Each case names its rows in ascending order without repeats. {3, 4, 5} empties the middle
    // block, {2, 8} leaves it whole between two shortened ones, and the longest case empties the
    // list.
    const std::vector<std::vector<long>> cases = {
        {}, {0}, {9}, {0, 9}, {3, 4, 5}, {1, 3, 5, 7, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 8},
    };
    for (const std::vector<long>& erased : cases) {
        SCOPED_TRACE(::testing::PrintToString(erased));
        PathList list = blocks();
        list.Erase(erased);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (std::find(erased.begin(), erased.end(), static_cast<long>(i)) == erased.end()) {
                expected.push_back(paths[i]);
            }
        }
        EXPECT_EQ(Contents(list), expected);
        // What comes after an erase goes on at the end.
        list.Append(PathList({"/after"}));
        expected.push_back("/after");
        EXPECT_EQ(Contents(list), expected);
    }
}

}  // namespace
}  // namespace brevanto::test
