#pragma once

/// `name` under /proc/self ("maps", "fd/3") opened with `flags`, when /proc is the kernel's
/// procfs, not a directory made in its place (a chroot or a container's root without it); -1
/// otherwise, with errno ENOENT where there is no such procfs. The caller closes it.
int open_in_proc_self(const char* name, int flags);

/// True when the file `descriptor` refers to (O_PATH will do) lies on a filesystem of the
/// kernel's own (procfs, sysfs, debugfs, tracefs, securityfs, configfs), whose reads can consume
/// what they return, block or run a driver; or when that cannot be told.
bool is_on_kernel_filesystem(int descriptor);
