// SPDX-License-Identifier: MIT
// The write layer against real file systems and against other programs that ignore the lock.
#include "engine/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/SmallFileSystem.h"
#include "common/TempDir.h"

namespace brevanto {
namespace {

using testsupport::ReadFile;
using testsupport::StatOf;
using testsupport::TempDir;

// A file opened, locked and read whole, as a run holds it before its rewrite.
struct ReadFileHeld {
    fileio::LockedFile opened;
    fileio::ByteBuffer buffer;
    std::size_t size = 0;

    explicit ReadFileHeld(const std::filesystem::path& file) {
        EXPECT_EQ(opened.Open(file.string()), fileio::OpenResult::Opened);
        EXPECT_TRUE(opened.Lock());
        EXPECT_TRUE(opened.ReadAll(buffer, size));
    }
    std::string_view Content() const { return {buffer.data(), size}; }
};

// Drives fileio::LockedFile directly through open, lock and Apply, and checks that a refused Apply
// leaves the file as it was found. One test takes away the space a growing edit needs, on small
// real file systems. The other changes the file by path while it is open and locked, after ReadAll
// has taken its content. Apply receives the content the caller believes to be on disk together
// with the edit, and its error message must name the cause.
TEST(FullFileSystemTest, GrowingEditThatCannotGetItsSpaceLeavesTheFileAsItWas) {
    struct Case {
        const char* type;
        const char* size;
    };
    for (const Case& c : {Case{"ext4", "16M"}, Case{"tmpfs", "8M"}}) {
        SCOPED_TRACE(c.type);
        // Declared before the file system that is set up with it, so it is destroyed after it.
        TempDir dir;
        const testsupport::SmallFileSystem fileSystem(dir, c.type, c.size);
        if (!fileSystem.SkipReason().empty()) {
            GTEST_SKIP() << fileSystem.SkipReason();
        }
        // About 3 MB of short lines; adding a character to each needs another 1 MB, of which
        // only a part is left.
        std::string content;
        // Of each 100 lines, 10 take 2 bytes and 90 take 3, so 290 bytes hold 100 lines and
        // 3000000 bytes about 1.03 million.
        for (int i = 0; content.size() < 3000000; ++i) {
            content += std::to_string(i % 100) + "\n";
        }
        const std::filesystem::path file = fileSystem.Path() / "data.txt";
        testsupport::WriteFile(file, content);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        // Comes after the data file is written, which needs the room itself. The edit needs over
        // three times the 300000 bytes left.
        fileSystem.FillLeaving(300000);
        const struct stat before = StatOf(file);

        std::string edited;
        // Relies on each line ending in LF: without one, find would give npos, next would wrap to
        // 0 and the loop would never end. The first round takes "0\n" and adds "x0\n".
        for (std::size_t from = 0; from < content.size();) {
            const std::size_t next = content.find('\n', from) + 1;
            edited += 'x';
            edited.append(content, from, next - from);
            from = next;
        }
        fileio::LockedFile opened;
        ASSERT_EQ(opened.Open(file.string()), fileio::OpenResult::Opened);
        ASSERT_TRUE(opened.Lock());

        EXPECT_FALSE(opened.Apply(content, {0, edited}));
        EXPECT_EQ(opened.ErrorMessage(), "No space left on device");
        opened.Close();
        const struct stat after = StatOf(file);
        EXPECT_EQ(after.st_size, before.st_size);
        // Equal block counts show that space obtained before the failure was given back, which the
        // file size alone would not reveal.
        EXPECT_EQ(after.st_blocks, before.st_blocks);
        EXPECT_EQ(after.st_mtim.tv_sec, past[1].tv_sec);
        // Compared inside EXPECT_TRUE so that a failure does not print 3 MB of content twice.
        EXPECT_TRUE(ReadFile(file) == content);
    }
}

// Another program that ignores the lock changes the file between its read and its write: the
// write is refused and nothing of the run reaches any file.
TEST(ChangedElsewhereTest, FileChangedAfterItWasReadIsLeftAsTheOtherProgramMadeIt) {
    const std::string original = "0123456789 old content\n";
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& file);
        const char* expectedAtPath;  // nullptr: no file at the path
    };
    const Case cases[] = {
        {"truncated", [](const auto& file) { ::truncate(file.c_str(), 4); }, "0123"},
        {"rewritten at the same length",
         [](const auto& file) { testsupport::WriteFile(file, "0123456789 new content\n"); },
         "0123456789 new content\n"},
        {"renamed",
         [](const auto& file) { std::filesystem::rename(file, file.string() + ".moved"); },
         nullptr},
        {"deleted", [](const auto& file) { std::filesystem::remove(file); }, nullptr},
        {"replaced",
         [](const auto& file) {
             testsupport::WriteFile(file.string() + ".new", "other");
             std::filesystem::rename(file.string() + ".new", file);
         },
         "other"},
        {"its folder replaced by a copy",
         [](const auto& file) {
             const std::filesystem::path folder = file.parent_path();
             std::filesystem::rename(folder, folder.string() + ".old");
             std::filesystem::copy(folder.string() + ".old", folder,
                                   std::filesystem::copy_options::recursive);
         },
         "0123456789 old content\n"},
    };
    // The change made before the write, or while the old content is recorded (the observer's
    // BeforeWrite): the record is then told the write was abandoned.
    struct Recording final : fileio::RewriteObserver {
        std::function<void()> during;
        bool undone = false;
        bool BeforeWrite(std::string&) override {
            during();
            return true;
        }
        bool AfterWrite(int, std::string&) override { return true; }
        void WriteUndone(int) override { undone = true; }
    };
    for (const Case& c : cases) {
        for (const bool whileRecorded : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileRecorded ? " while recorded" : ""));
            TempDir dir;
            std::filesystem::create_directory(dir.path() / "folder");
            const std::filesystem::path file = dir.path() / "folder" / "f.txt";
            testsupport::WriteFile(file, original);
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);

            ReadFileHeld held(file);
            Recording recording;
            recording.during = [&] {
                if (whileRecorded) {
                    c.change(file);
                }
            };
            if (!whileRecorded) {
                c.change(file);
            }

            const std::string edited = "NEW";
            EXPECT_FALSE(held.opened.Apply(held.Content(), {0, edited}, &recording));
            EXPECT_TRUE(recording.undone);
            EXPECT_EQ(held.opened.ErrorMessage(), fileio::kChangedElsewhereMessage);
            if (c.expectedAtPath != nullptr) {
                EXPECT_EQ(ReadFile(file), c.expectedAtPath);
            } else {
                EXPECT_FALSE(std::filesystem::exists(file));
            }
            if (std::filesystem::exists(file.string() + ".moved")) {
                EXPECT_EQ(ReadFile(file.string() + ".moved"), original);
            }
        }
    }
}

// A write that fails after the new content is in place (the record refuses it) puts back every
// old byte (also those a shorter content cut off, and those past the old end of a longer one) and
// the modification time, so that the file is as it was.
TEST(LockedFileTest, RewriteRefusedAfterTheWriteLeavesTheFileAsItWas) {
    struct Refusing final : fileio::RewriteObserver {
        bool undone = false;
        bool BeforeWrite(std::string&) override { return true; }
        bool AfterWrite(int, std::string& message) override {
            message = "refused";
            return false;
        }
        void WriteUndone(int) override { undone = true; }
    };
    const std::string original = "keep this start, then the old tail of the file\n";
    for (const std::string& tail : std::vector<std::string>{
             "x\n", "the same length as the old tail file\n", std::string(5000, 'n') + "\n"}) {
        SCOPED_TRACE(tail.size());
        TempDir dir;
        const std::filesystem::path file = dir.path() / "f.txt";
        testsupport::WriteFile(file, original);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        ReadFileHeld held(file);
        Refusing refusing;
        EXPECT_FALSE(held.opened.Apply(held.Content(), {16, tail}, &refusing));
        EXPECT_TRUE(refusing.undone);
        EXPECT_EQ(held.opened.ErrorMessage(), "refused");
        held.opened.Close();
        EXPECT_EQ(ReadFile(file), original);
        EXPECT_EQ(StatOf(file).st_mtim.tv_sec, 1000000000);
    }
}

}  // namespace
}  // namespace brevanto
