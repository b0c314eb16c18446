#include "sandbox.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "sandbox_arch.h"

// Sanitizer builds leave the filter out, as their runtimes make calls of their own, and so does
// hues_unsandboxed.
#if defined(HUES_AUDIT_ARCH) && !defined(HUES_WITHOUT_SANDBOX)
#define HUES_FILTER 1
#endif

namespace {

#ifdef HUES_FILTER

// A call is allowed when every check holds: (argument & mask) == value.
struct ArgCheck {
  unsigned arg;
  std::uint64_t mask;
  std::uint64_t value;
};

struct Rule {
  long call;
  std::vector<ArgCheck> checks;
};

ArgCheck arg_is(unsigned arg, std::uint64_t value) { return {arg, ~std::uint64_t{0}, value}; }
ArgCheck arg_has_only(unsigned arg, std::uint64_t allowed) { return {arg, ~allowed, 0}; }

#ifdef SYS_mmap2
constexpr long kMmapCall = SYS_mmap2;  // 32-bit ABIs; their SYS_mmap takes a pointer, if any
#else
constexpr long kMmapCall = SYS_mmap;
#endif

// Nothing here reaches a file or a descriptor other than standard output: the file was read and
// closed before the filter, and the decoder works on memory.
std::vector<Rule> allowed_calls() {
  std::vector<Rule> rules = {
      {SYS_write, {arg_is(0, STDOUT_FILENO)}},
      {SYS_brk, {}},
      {SYS_munmap, {}},
      {SYS_mremap, {arg_has_only(3, MREMAP_MAYMOVE | MREMAP_FIXED)}},  // the decoder's buffers grow
      {SYS_madvise, {arg_is(2, MADV_HUGEPAGE)}},  // the allocator's advice for those buffers
      {SYS_exit_group, {}},
  };
  if (kFilterChecksMmap) {
    rules.push_back(
        {kMmapCall,
         {arg_has_only(2, PROT_READ | PROT_WRITE), arg_is(3, MAP_PRIVATE | MAP_ANONYMOUS)}});
  }
  return rules;
}

// BPF loads 32 bits at a time: a 64-bit argument is checked as two words, in the byte order of
// the machine. On 32-bit ABIs the high word is always zero.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kLowWord = 0;
#else
constexpr unsigned kLowWord = 4;
#endif
constexpr unsigned kHighWord = 4 - kLowWord;

std::uint32_t arg_offset(unsigned arg, unsigned word) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + arg * 8 + word);
}

sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter give(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
sock_filter skip_unless_equal(std::uint32_t value, std::size_t skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, static_cast<std::uint8_t>(skip));
}

// A rule starts with the call number in the accumulator and either decides or, for another
// call, jumps past itself with the number still there. Every comparison takes the whole number,
// so x32's calls (the same numbers with bit 30 set) match none.
void add_rule(std::vector<sock_filter>& program, const Rule& rule) {
  const std::size_t words = rule.checks.size() * 2;
  const std::size_t body = words == 0 ? 1 : 3 * words + 2;  // the checks, allow, refuse
  program.push_back(skip_unless_equal(static_cast<std::uint32_t>(rule.call), body));
  std::size_t word = 0;
  for (const ArgCheck& check : rule.checks) {
    for (const auto& [offset, shift] : {std::pair{kLowWord, 0}, std::pair{kHighWord, 32}}) {
      program.push_back(load(arg_offset(check.arg, offset)));
      program.push_back(
          BPF_STMT(BPF_ALU | BPF_AND | BPF_K, static_cast<std::uint32_t>(check.mask >> shift)));
      ++word;
      // Past the rest of the checks and the allow, onto the refusal.
      program.push_back(skip_unless_equal(static_cast<std::uint32_t>(check.value >> shift),
                                          3 * (words - word) + 1));
    }
  }
  program.push_back(give(SECCOMP_RET_ALLOW));
  if (words > 0) program.push_back(give(SECCOMP_RET_TRAP));
}

std::vector<sock_filter> build_filter() {
  std::vector<sock_filter> program = {
      // At install the kernel runs a filter for every call number to note which are always
      // allowed; it stops at the first load of anything but the number or the architecture. The
      // note would save less than it costs a run of hues, so the first load is of the
      // instruction pointer.
      load(offsetof(seccomp_data, instruction_pointer)),
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HUES_AUDIT_ARCH, 1, 0),
      give(SECCOMP_RET_TRAP),
      load(offsetof(seccomp_data, nr)),
  };
  for (const Rule& rule : allowed_calls()) add_rule(program, rule);
  program.push_back(give(SECCOMP_RET_TRAP));
  return program;
}

bool runs_under_valgrind() {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

#endif  // HUES_FILTER

}  // namespace

void enter_sandbox() {
  // No core file of memory the input shaped, and no debugger of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#ifdef HUES_FILTER
  // valgrind makes calls of its own on the program's behalf; its client request cannot be faked
  // by code that does not run under it.
  if (runs_under_valgrind()) return;
  // glibc's malloc then grows only its heap, with brk.
  if (!kFilterChecksMmap) mallopt(M_MMAP_MAX, 0);
  const std::vector<sock_filter> filter = build_filter();
  const sock_fprog program{static_cast<unsigned short>(filter.size()),
                           const_cast<sock_filter*>(filter.data())};
  // Both can fail only where the kernel or a container forbids them; the decode that follows
  // is then as safe as it was before the filter existed.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
#endif
}
