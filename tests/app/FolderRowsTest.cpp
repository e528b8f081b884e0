// SPDX-License-Identifier: MIT
#include "app/FolderRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanto {
namespace {

// The rows as "name@depth", top to bottom.
std::vector<std::string> Shown(const FolderRows& rows) {
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < rows.Count(); ++row) {
        shown.push_back(rows.At(row)->name + "@" + std::to_string(rows.At(row)->depth));
    }
    return shown;
}

// Opens `parent` and gives it children named `names`.
RowBlock Open(FolderRows& rows, FolderNode& parent, std::vector<std::string> names) {
    parent.expanded = true;
    std::vector<ListedFolder> listed;
    for (std::string& name : names) {
        listed.emplace_back(std::move(name), true);
    }
    return rows.AppendChildren(parent, listed.data(), listed.data() + listed.size());
}

FolderNode& Child(FolderNode& parent, std::size_t index) {
    return *parent.children.at(index);
}

class FolderRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Open(m_rows, m_rows.Top(), {"/"});
        Open(m_rows, Root(), {"a", "b", "c"});
    }
    FolderNode& Root() { return Child(m_rows.Top(), 0); }

    FolderRows m_rows;
};

TEST_F(FolderRowsTest, ChildrenGoInBelowTheirFolderAfterWhatIsOpenBelowItsEarlierChildren) {
    ASSERT_EQ(Shown(m_rows), (std::vector<std::string>{"/@0", "a@1", "b@1", "c@1"}));
    EXPECT_TRUE(Root().isRoot);
    EXPECT_FALSE(Child(Root(), 0).isRoot);

    // A folder in the middle: its children's block comes before its next sibling.
    RowBlock block = Open(m_rows, Child(Root(), 0), {"a1", "a2"});
    EXPECT_EQ(block.first, 2u);
    EXPECT_EQ(block.count, 2u);
    // The last child of `a` opens; more children of `a` go in after that child's block.
    block = Open(m_rows, Child(Child(Root(), 0), 1), {"deep"});
    EXPECT_EQ(block.first, 4u);
    std::vector<ListedFolder> more{{"a3", false}};
    block = m_rows.AppendChildren(Child(Root(), 0), more.data(), more.data() + 1);
    EXPECT_EQ(block.first, 5u);
    EXPECT_EQ(Shown(m_rows), (std::vector<std::string>{"/@0", "a@1", "a1@2", "a2@2", "deep@3",
                                                       "a3@2", "b@1", "c@1"}));
    for (std::size_t row = 0; row < m_rows.Count(); ++row) {
        EXPECT_EQ(m_rows.RowOf(*m_rows.At(row)), row);
    }
    EXPECT_EQ(FolderRows::PathOf(Child(Child(Child(Root(), 0), 1), 0)), "/a/a2/deep");
    EXPECT_EQ(FolderRows::PathOf(Root()), "/");
    EXPECT_EQ(FolderRows::PathOf(m_rows.Top()), "");
    EXPECT_EQ(m_rows.At(m_rows.Count()), nullptr);
}

TEST_F(FolderRowsTest, RemovingChildrenTakesTheirWholeBlockAndCancelsTheirWork) {
    Open(m_rows, Child(Root(), 1), {"b1", "b2"});
    Open(m_rows, Child(Child(Root(), 1), 0), {"b11"});
    auto work = std::make_shared<FolderWork>();
    Child(Child(Root(), 1), 1).SetWork(work);

    const RowBlock removed = m_rows.RemoveChildren(Child(Root(), 1));
    EXPECT_EQ(removed.first, 3u);
    EXPECT_EQ(removed.count, 3u);
    EXPECT_TRUE(work->cancelled);
    EXPECT_TRUE(Child(Root(), 1).children.empty());
    EXPECT_EQ(Shown(m_rows), (std::vector<std::string>{"/@0", "a@1", "b@1", "c@1"}));
    // The last row's block ends with the list.
    EXPECT_EQ(m_rows.RemoveChildren(Root()).count, 3u);

    m_rows.Clear();
    EXPECT_EQ(m_rows.Count(), 0u);
    EXPECT_TRUE(m_rows.Top().children.empty());
}

TEST_F(FolderRowsTest, ChildrenOfAFolderThatIsNotShownGetNoRows) {
    FolderNode& a = Child(Root(), 0);
    Open(m_rows, a, {"a1"});
    a.expanded = false;  // as while it closes
    m_rows.RemoveChildren(a);
    EXPECT_EQ(m_rows.Count(), 4u);

    FolderNode& b = Child(Root(), 1);
    std::vector<ListedFolder> listed{{"x", false}};
    b.expanded = false;
    EXPECT_EQ(m_rows.AppendChildren(b, listed.data(), listed.data() + 1).count, 0u);
    EXPECT_EQ(m_rows.Count(), 4u);
    EXPECT_FALSE(m_rows.RowOf(Child(b, 0)).has_value());
    EXPECT_FALSE(m_rows.RowOf(m_rows.Top()).has_value());
}

// A folder of many children: each block's place is found from the rows' own order, so the rows
// stay right however the blocks arrive.
TEST_F(FolderRowsTest, ManyChildrenArriveInBlocks) {
    FolderNode& c = Child(Root(), 2);
    c.expanded = true;
    std::vector<ListedFolder> listed;
    for (int i = 0; i < 100000; ++i) {
        listed.emplace_back("d" + std::to_string(i), false);
    }
    for (std::size_t at = 0; at < listed.size(); at += 2000) {
        const RowBlock block =
            m_rows.AppendChildren(c, listed.data() + at, listed.data() + at + 2000);
        ASSERT_EQ(block.first, 4 + at);
    }
    EXPECT_EQ(m_rows.Count(), 100004u);
    EXPECT_EQ(m_rows.At(100003)->name, "d99999");
    EXPECT_EQ(m_rows.RemoveChildren(c).count, 100000u);
    EXPECT_EQ(m_rows.Count(), 4u);
}

}  // namespace
}  // namespace brevanto
