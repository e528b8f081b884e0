// SPDX-License-Identifier: MIT
// A small file system mounted for one test: a full disk made real.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/TempDir.h"

namespace brevanto::testsupport {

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

}  // namespace brevanto::testsupport
