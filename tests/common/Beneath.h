// SPDX-License-Identifier: MIT
// Whether this system resolves a path beneath a folder (openat2 with RESOLVE_BENEATH), which the
// confinement of the files found in a start folder needs; without it they are opened as listed.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace brevanto::testsupport {

inline bool CanResolveBeneath() {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
#endif
    return false;
}

}  // namespace brevanto::testsupport
