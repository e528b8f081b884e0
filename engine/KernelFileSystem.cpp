// SPDX-License-Identifier: MIT
#include "engine/KernelFileSystem.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <iterator>

namespace brevanto {

bool IsKernelFileSystemType(unsigned long type) {
    // Not every one of them is in linux/magic.h.
    constexpr unsigned long kConfigfsMagic = 0x62656570;
    constexpr unsigned long kFusectlMagic = 0x65735543;
    constexpr unsigned long kMqueueMagic = 0x19800202;
    constexpr unsigned long kTypes[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
        SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, kConfigfsMagic,
        BPF_FS_MAGIC,     DEVPTS_SUPER_MAGIC, PSTOREFS_MAGIC,      EFIVARFS_MAGIC,
        SELINUX_MAGIC,    SMACK_MAGIC,        BINFMTFS_MAGIC,      RDTGROUP_SUPER_MAGIC,
        NSFS_MAGIC,       HUGETLBFS_MAGIC,    kFusectlMagic,       kMqueueMagic,
    };
    // f_type is a signed word on some systems: compare its low 32 bits.
    const unsigned long magic = type & 0xffffffffUL;
    return std::find(std::begin(kTypes), std::end(kTypes), magic) != std::end(kTypes);
}

bool IsOnKernelFileSystem(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 &&
           IsKernelFileSystemType(static_cast<unsigned long>(info.f_type));
}

}  // namespace brevanto
