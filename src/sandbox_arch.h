#pragma once

// The facts the seccomp filter needs about the architecture it is built for. One chain for all:
// the call numbers come from the target's <sys/syscall.h>, and an architecture that is not named
// here gets no filter at all (CMake says so when it configures), never one that refuses everything.
// Every other entry into the kernel (i386 on amd64, compat 32-bit on arm64, ppc64 and s390x, o32
// and n32 on mips64) carries another audit architecture, which the filter refuses.

#include <linux/audit.h>

#if defined(__x86_64__) && !defined(__ILP32__)
#define HUES_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define HUES_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#define HUES_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && defined(__ARM_EABI__) && !defined(__ARMEB__)
#define HUES_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__mips__) && defined(__MIPSEL__) && defined(_ABI64) && _MIPS_SIM == _ABI64
#define HUES_AUDIT_ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__mips__) && defined(__MIPSEL__) && defined(_ABIO32) && _MIPS_SIM == _ABIO32
// The same on a 32-bit kernel and through a 64-bit kernel's o32 entry.
#define HUES_AUDIT_ARCH AUDIT_ARCH_MIPSEL
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define HUES_AUDIT_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__s390x__)
#define HUES_AUDIT_ARCH AUDIT_ARCH_S390X
#elif defined(__riscv) && __riscv_xlen == 64
#define HUES_AUDIT_ARCH AUDIT_ARCH_RISCV64
#endif

/// False where mmap takes its arguments in memory (s390x's old_mmap), out of a filter's sight:
/// there the filter refuses mmap, and the allocators keep every block on the heap.
#if defined(__s390x__)
constexpr bool kFilterChecksMmap = false;
#else
constexpr bool kFilterChecksMmap = true;
#endif
