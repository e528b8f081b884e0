// SPDX-License-Identifier: MIT
// The kernel's own file systems, whose files are its settings and state rather than data.
#pragma once

namespace brevanto {

// True for the type (statfs's f_type) of proc, sysfs, devpts, cgroup and cgroup2, securityfs,
// debugfs, tracefs, configfs, bpf, pstore, efivarfs, selinuxfs, smackfs, binfmt_misc, fusectl,
// mqueue, hugetlbfs, nsfs and resctrl. Writing one of their files is a command to the kernel (a
// host name, a process's name, a firmware variable), never an edit.
bool IsKernelFileSystemType(unsigned long type);

// True when the open file `fd` lies on one of them. A file whose file system cannot be told is
// not one; every other check still applies to it.
bool IsOnKernelFileSystem(int fd);

}  // namespace brevanto
