#include "seccomp_program.h"

#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// BPF loads 32 bits at a time: a 64-bit argument is checked as two words, in the byte order of
// the machine. On 32-bit ABIs the high word is zero, but a 64-bit MIPS kernel gives o32's
// registers sign-extended: the high word is checked all the same, so a table for o32 allows no
// value with bit 31 set.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kLowWord = 0;
#else
constexpr unsigned kLowWord = 4;
#endif
constexpr unsigned kHighWord = 4 - kLowWord;

// A failed comparison skips the rest of its rule: three instructions for each word still to
// check, and the allow. `allow` gives a rule at most kMostChecks checks of two words each, so no
// skip is longer than this, and a jump holds it in its 8 bits.
constexpr std::size_t kLongestSkip = 3 * 2 * kMostChecks + 1;
static_assert(kLongestSkip <= UINT8_MAX, "a rule's skip must fit a BPF jump's 8 bits");

std::uint8_t skip_past(std::size_t words_left) {
  return static_cast<std::uint8_t>(3 * words_left + 1);
}

std::uint32_t arg_offset(unsigned arg, unsigned word) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + arg * 8 + word);
}

sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter return_verdict(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
sock_filter skip_unless_equal(std::uint32_t value, std::uint8_t skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

void emit(SeccompProgram& program, sock_filter instruction) {
  program.code[program.length++] = instruction;
}

// A rule loads the call number and either allows the call or jumps to the next rule, so that
// several rules may name one call. Every comparison takes the whole number, so x32's calls (the
// same numbers with bit 30 set) match none.
void add_rule(SeccompProgram& program, const Rule& rule) {
  const std::size_t words = rule.check_count * 2;
  emit(program, load(offsetof(seccomp_data, nr)));
  emit(program, skip_unless_equal(static_cast<std::uint32_t>(rule.call), skip_past(words)));
  std::size_t word = 0;
  for (std::size_t i = 0; i < rule.check_count; ++i) {
    const ArgCheck& check = rule.checks[i];
    for (const auto& [offset, shift] : {std::pair{kLowWord, 0}, std::pair{kHighWord, 32}}) {
      emit(program, load(arg_offset(check.arg, offset)));
      emit(program,
           BPF_STMT(BPF_ALU | BPF_AND | BPF_K, static_cast<std::uint32_t>(check.mask >> shift)));
      ++word;
      emit(program, skip_unless_equal(static_cast<std::uint32_t>(check.value >> shift),
                                      skip_past(words - word)));
    }
  }
  emit(program, return_verdict(SECCOMP_RET_ALLOW));
}

}  // namespace

SeccompProgram build_filter(const Rules& rules, std::uint32_t audit_arch) {
  SeccompProgram program{};
  // At install the kernel runs a filter for every call number to note which are always allowed;
  // it stops at the first load of anything but the number or the architecture. The note would
  // save less than it costs a run of hues, so the first load is of the instruction pointer.
  emit(program, load(offsetof(seccomp_data, instruction_pointer)));
  emit(program, load(offsetof(seccomp_data, arch)));
  emit(program, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, audit_arch, 1, 0));
  emit(program, return_verdict(SECCOMP_RET_KILL_PROCESS));
  for (std::size_t i = 0; i < rules.count; ++i) add_rule(program, rules.rule[i]);
  emit(program, return_verdict(SECCOMP_RET_KILL_PROCESS));
  return program;
}
