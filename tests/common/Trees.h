// SPDX-License-Identifier: MIT
// Trees that the file system makes hard to build, remove or be refused: folders nested beyond
// the path limit, and folders that even a test run as root cannot read.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace brevanto::testsupport {

// Creates `top` and `levels` folders called `name` each inside the last, with an empty file
// `file` in each. Every folder is made relative to its parent's descriptor, so the depth is not
// bounded by the length of a path.
inline void MakeNestedFolders(const std::filesystem::path& top, const char* name, int levels,
                              const char* file) {
    std::filesystem::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && fd >= 0; ++level) {
        ::mkdirat(fd, name, 0755);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd >= 0) {
            ::close(::openat(fd, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }
    ASSERT_GE(fd, 0) << "could not nest the folders";
    ::close(fd);
}

// Removes a tree of any depth (std::filesystem stops at the path limit; rm does not). Removing
// folders is slow on some disks: keep such trees to tens of folders.
inline void RemoveTree(const std::filesystem::path& top) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("rm", "rm", "-rf", "--", top.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(std::filesystem::exists(top)) << "could not remove " << top;
}

// Runs `body` and returns its text. Run as root, it runs in a child process as the user
// "nobody" (65534), so that permissions hold: root reads every folder. The folders `body` uses
// must be open to others.
inline std::string WithoutPrivileges(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(1);
        }
        const std::string text = body();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipeEnds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                ::_exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run failed";
    return text;
}

}  // namespace brevanto::testsupport
