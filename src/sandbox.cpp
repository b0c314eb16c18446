#include "sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

namespace {

constexpr unsigned kX32SyscallBit = 0x40000000;

constexpr unsigned offset_of_arch = offsetof(seccomp_data, arch);
constexpr unsigned offset_of_nr = offsetof(seccomp_data, nr);
// The low half of a 64-bit argument on a little-endian machine: all the kernel reads of an int.
constexpr unsigned offset_of_arg(unsigned index) {
  return static_cast<unsigned>(offsetof(seccomp_data, args)) + index * 8;
}

// Every rule after the checks of the architecture starts with the call number in the accumulator
// and either decides or jumps past itself with the number still there.
#define LOAD(offset) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, (offset))
#define ALLOW_CALL(nr) \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
#define ALLOW_CALL_IF_ARG_IS(nr, arg, value)                                 \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 4), LOAD(offset_of_arg(arg)), \
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (value), 0, 1),                    \
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP)
#define ALLOW_CALL_UNLESS_ARG_HAS(nr, arg, flag)                             \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 4), LOAD(offset_of_arg(arg)), \
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, (flag), 1, 0),                    \
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP)

const sock_filter kFilter[] = {
    // At install the kernel runs a filter for every call number of both architectures, to note
    // which are always allowed; it stops at the first load of anything else. That note would
    // save less than it costs a run of hues, so the first load is of the instruction pointer.
    LOAD(offsetof(seccomp_data, instruction_pointer)),
    // Call numbers mean other calls on another architecture: i386's int 0x80 entry, x32.
    LOAD(offset_of_arch),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    LOAD(offset_of_nr),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),

    ALLOW_CALL(SYS_read),
    ALLOW_CALL(SYS_lseek),  // stb gives back what it read ahead of the image's end
    ALLOW_CALL_IF_ARG_IS(SYS_write, 0, STDOUT_FILENO),
    ALLOW_CALL(SYS_close),
    ALLOW_CALL(SYS_brk),
    ALLOW_CALL_UNLESS_ARG_HAS(SYS_mmap, 2, PROT_EXEC),
    ALLOW_CALL(SYS_mremap),   // the decoder's buffers grow in place
    ALLOW_CALL(SYS_madvise),  // huge pages for them
    ALLOW_CALL(SYS_munmap),
    ALLOW_CALL(SYS_rt_sigaction),  // the crash handlers are put back after decoding
    ALLOW_CALL(SYS_sigaltstack),   // the crash handler finds its report through it
    ALLOW_CALL(SYS_exit_group),

    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
};

}  // namespace

void enter_sandbox() {
#ifndef HUES_WITHOUT_SANDBOX
  const sock_fprog program{static_cast<unsigned short>(std::size(kFilter)),
                           const_cast<sock_filter*>(kFilter)};
  // Both can fail only where the kernel or a container forbids them; the decode that follows
  // is then as safe as it was before the filter existed.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
#endif
}
