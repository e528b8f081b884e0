// The write layer against real file systems and against other programs that ignore the lock.
#include "engine/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/TempDir.h"
#include "engine/FileOps.h"

namespace brevanto {
namespace {

using testing::ReadFile;
using testing::StatOf;
using testing::TempDir;

// A small file system of its own, mounted below a temporary directory for the test's duration.
// Mounting needs root; where it is refused the test is skipped.
class SmallFileSystem {
public:
    // `type` is "ext4" (a loop file system on an image file) or "tmpfs".
    SmallFileSystem(const TempDir& dir, const std::string& type, const std::string& size)
        : m_mountPoint(dir.path() / "mnt") {
        std::filesystem::create_directory(m_mountPoint);
        if (::geteuid() != 0) {
            m_skipReason = "mounting a file system needs root";
            return;
        }
        std::string command;
        if (type == "tmpfs") {
            command = "mount -t tmpfs -o size=" + size + " tmpfs '" + m_mountPoint.string() + "'";
        } else {
            const std::string image = (dir.path() / "image").string();
            command = "truncate -s " + size + " '" + image + "' && mkfs." + type + " -q -F '" +
                      image + "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                      m_mountPoint.string() + "'";
        }
        if (std::system((command + " 2>/dev/null").c_str()) != 0) {
            m_skipReason = "cannot mount a " + type + " file system here";
            return;
        }
        m_mounted = true;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (m_mounted) {
            static_cast<void>(std::system(("umount '" + m_mountPoint.string() + "'").c_str()));
        }
    }

    const std::string& SkipReason() const { return m_skipReason; }
    const std::filesystem::path& Path() const { return m_mountPoint; }

    // Fills the free space with a filler file, then frees `leave` bytes of it again.
    void FillLeaving(off_t leave) const {
        const std::filesystem::path filler = m_mountPoint / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 16, 'f');
        off_t size = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) {
            size += n;
        }
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0);
        ::fsync(fd);
        ::close(fd);
    }

private:
    std::filesystem::path m_mountPoint;
    std::string m_skipReason;
    bool m_mounted = false;
};

TEST(FullFileSystemTest, GrowingEditThatCannotGetItsSpaceLeavesTheFileAsItWas) {
    struct Case {
        const char* type;
        const char* size;
    };
    for (const Case& c : {Case{"ext4", "16M"}, Case{"tmpfs", "8M"}}) {
        SCOPED_TRACE(c.type);
        TempDir dir;
        const SmallFileSystem fileSystem(dir, c.type, c.size);
        if (!fileSystem.SkipReason().empty()) {
            GTEST_SKIP() << fileSystem.SkipReason();
        }
        // About 3 MB of short lines; adding a character to each needs another 1 MB, of which
        // only a part is left.
        std::string content;
        for (int i = 0; content.size() < 3000000; ++i) {
            content += std::to_string(i % 100) + "\n";
        }
        const std::filesystem::path file = fileSystem.Path() / "data.txt";
        testing::WriteFile(file, content);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
        fileSystem.FillLeaving(300000);
        const struct stat before = StatOf(file);

        std::string error;
        const FileStatus status = AddToLines(
            file, "x", true, [&error](const std::filesystem::path&, const std::string& message) {
                error = message;
            });

        EXPECT_EQ(status, FileStatus::Unchanged);
        EXPECT_EQ(error, "No space left on device");
        const struct stat after = StatOf(file);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks);
        EXPECT_EQ(after.st_mtim.tv_sec, past[1].tv_sec);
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
         [](const auto& file) { testing::WriteFile(file, "0123456789 new content\n"); },
         "0123456789 new content\n"},
        {"renamed",
         [](const auto& file) { std::filesystem::rename(file, file.string() + ".moved"); },
         nullptr},
        {"deleted", [](const auto& file) { std::filesystem::remove(file); }, nullptr},
        {"replaced",
         [](const auto& file) {
             testing::WriteFile(file.string() + ".new", "other");
             std::filesystem::rename(file.string() + ".new", file);
         },
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path file = dir.Write("f.txt", original);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);

        fileio::LockedFile opened;
        ASSERT_EQ(opened.Open(file.string()), fileio::OpenResult::Opened);
        ASSERT_TRUE(opened.Lock());
        fileio::ByteBuffer buffer;
        std::size_t size = 0;
        ASSERT_TRUE(opened.ReadAll(buffer, size));
        c.change(file);

        const std::string edited = "NEW";
        EXPECT_FALSE(opened.Apply({buffer.data(), size}, {0, edited}));
        EXPECT_EQ(opened.ErrorMessage(), fileio::kChangedElsewhereMessage);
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

}  // namespace
}  // namespace brevanto
