/*
 * Compiles rule tables into seccomp filters with build_filter and runs them in a small interpreter
 * inside the test, so nothing is installed in the kernel and a filter for another architecture can
 * be checked too. call_allowed_by turns a rule into a call that satisfies it, and run gives the
 * filter's verdict on that call. Most tests start from such a call, change one thing, an argument
 * bit, the architecture or the number, and expect kKilled where the unchanged call gives kAllowed.
 */
#include "seccomp_program.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "sandbox.h"
#include "sandbox_arch.h"

namespace {

// The kernel's reading of the instructions the compiler emits. Any other instruction, a load
// outside seccomp_data or off a word boundary, and running past the end fail the test.
std::optional<std::uint32_t> run(const SeccompProgram& program, const seccomp_data& call) {
  std::uint32_t accumulator = 0;
  for (std::size_t at = 0; at < program.length; ++at) {
    const sock_filter& instruction = program.code[at];
    switch (instruction.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        // seccomp_data is 64 bytes, so the last word that may be loaded starts at offset 60.
        if (instruction.k % 4 != 0 || instruction.k > sizeof call - 4) {
          ADD_FAILURE() << "instruction " << at << " loads from offset " << instruction.k;
          return std::nullopt;
        }
        // Copies in the host's byte order, so which half of a 64-bit argument has the lower offset
        // depends on the machine.
        std::memcpy(&accumulator, reinterpret_cast<const unsigned char*>(&call) + instruction.k,
                    sizeof accumulator);
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        accumulator &= instruction.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        // The jump fields count instructions to skip; the loop's own `++at` then steps to the next
        // one, so 0 means no skip. They are unsigned, so jumps go forward only and the loop must
        // end.
        at += accumulator == instruction.k ? instruction.jt : instruction.jf;
        break;
      case BPF_RET | BPF_K:
        return instruction.k;
      default:
        ADD_FAILURE() << "instruction " << at << " has the code " << instruction.code;
        return std::nullopt;
    }
  }
  ADD_FAILURE() << "the program ran past its end";
  return std::nullopt;
}

// Optionals, to compare directly with what run returns: its nullopt equals neither, so a broken
// program cannot pass as a kill.
constexpr std::optional<std::uint32_t> kAllowed = SECCOMP_RET_ALLOW;
constexpr std::optional<std::uint32_t> kKilled = SECCOMP_RET_KILL_PROCESS;

struct Table {
  const char* name;
  Rules rules;
  std::uint32_t arch;
};

// Every rule holding the most checks, every call named twice, values and masks reaching into both
// words: the longest skips and the longest program.
Rules full_table() {
  Rules rules{};
  // The loop ends because allow raises `rules.count`. Numbers start at 0x3000, away from the real
  // calls that other tests expect to be killed.
  for (long call = 0x3000; rules.count < kMostRules; ++call) {
    const auto value = 0x0123456789abcdefU * static_cast<std::uint64_t>(call);
    allow(rules, call, arg_is(0, value), arg_has_only(5, 0x0000000300000005));
    allow(rules, call, arg_is(0, ~value), arg_is(3, value >> 8));
  }
  return rules;
}

// Where HUES_AUDIT_ARCH is not defined the full table is the only one, and the filter compiler is
// still tested.
std::vector<Table> tables() {
  return {
#ifdef HUES_AUDIT_ARCH
      {"decoder", decoder_calls(), HUES_AUDIT_ARCH},
      {"parent", parent_calls(4000, 5000), HUES_AUDIT_ARCH},
#endif
      {"full", full_table(), AUDIT_ARCH_AARCH64},
  };
}

// The call `rule` allows, with `unchecked` in every bit no check looks at.
seccomp_data call_allowed_by(const Rule& rule, std::uint32_t arch, std::uint64_t unchecked) {
  seccomp_data call{};
  call.nr = static_cast<int>(rule.call);
  call.arch = arch;
  call.instruction_pointer = 0x00007f0123456780;
  for (auto& arg : call.args) arg = unchecked;
  for (std::size_t i = 0; i < rule.check_count; ++i) {
    const ArgCheck& check = rule.checks[i];
    // Bits under the mask come from the check, the others keep `unchecked`: mask 0xFF, value 0x12
    // and all ones give 0xFFFFFFFFFFFFFF12. The value must lie within its mask, or its extra bits
    // would leak into the unchecked ones.
    call.args[check.arg] = (unchecked & ~check.mask) | check.value;
  }
  return call;
}

// A filter loads 32 bits at a time, so each half of a 64-bit argument needs its own comparison and
// its own test.
struct Word {
  const char* name;
  unsigned shift;
};
constexpr Word kWords[] = {{"low word", 0}, {"high word", 32}};

// Both extremes, since a bit no check looks at must not sway the verdict whether clear or set.
constexpr std::uint64_t kUncheckedBits[] = {0, ~std::uint64_t{0}};

// Adding 1 to the complement negates the number, and the AND keeps the lowest set bit: 12 (1100)
// gives 4 (0100), and 0 gives 0.
std::uint64_t lowest_bit(std::uint64_t bits) { return bits & (~bits + 1); }

TEST(SeccompProgram, AllowsTheCallOfEachRule) {
  for (const Table& table : tables()) {
    const SeccompProgram program = build_filter(table.rules, table.arch);
    for (std::size_t i = 0; i < table.rules.count; ++i) {
      for (const std::uint64_t unchecked : kUncheckedBits) {
        SCOPED_TRACE(testing::Message()
                     << table.name << " rule " << i << " unchecked bits " << std::hex << unchecked);
        EXPECT_EQ(run(program, call_allowed_by(table.rules.rule[i], table.arch, unchecked)),
                  kAllowed);
      }
    }
  }
}

TEST(SeccompProgram, KillsTheCallWithAWrongArgument) {
  for (const Table& table : tables()) {
    const SeccompProgram program = build_filter(table.rules, table.arch);
    for (std::size_t i = 0; i < table.rules.count; ++i) {
      const Rule& rule = table.rules.rule[i];
      for (std::size_t c = 0; c < rule.check_count; ++c) {
        const ArgCheck& check = rule.checks[c];
        for (const Word& word : kWords) {
          SCOPED_TRACE(testing::Message() << table.name << " rule " << i << " argument "
                                          << check.arg << " " << word.name);
          seccomp_data call = call_allowed_by(rule, table.arch, 0);
          // Flips one checked bit in the chosen half. Each check's mask therefore needs a bit in
          // both halves: with none, nothing would flip and the call would rightly be allowed.
          call.args[check.arg] ^=
              lowest_bit(check.mask & (std::uint64_t{0xffffffff} << word.shift));
          EXPECT_EQ(run(program, call), kKilled);
        }
      }
    }
  }
}

// Calls code running in either process would want, which no table names.
constexpr long kUnnamedCalls[] = {SYS_read, SYS_openat, SYS_execve, SYS_ptrace};

TEST(SeccompProgram, KillsACallNoRuleNames) {
  for (const Table& table : tables()) {
    const SeccompProgram program = build_filter(table.rules, table.arch);
    for (const long number : kUnnamedCalls) {
      SCOPED_TRACE(testing::Message() << table.name << " call " << number);
      // A rule without checks, used just to build a call with this number and zero arguments.
      const Rule unnamed{number, 0, {}};
      EXPECT_EQ(run(program, call_allowed_by(unnamed, table.arch, 0)), kKilled);
    }
  }
}

// The entry points a process of one architecture may also reach the kernel through.
constexpr std::uint32_t kArchitectures[] = {
    AUDIT_ARCH_X86_64, AUDIT_ARCH_I386,     AUDIT_ARCH_AARCH64,     AUDIT_ARCH_ARM,
    AUDIT_ARCH_MIPSEL, AUDIT_ARCH_MIPSEL64, AUDIT_ARCH_MIPSEL64N32, AUDIT_ARCH_PPC64LE,
    AUDIT_ARCH_PPC64,  AUDIT_ARCH_PPC,      AUDIT_ARCH_S390X,       AUDIT_ARCH_S390};

// x32's calls enter as x86-64's, their numbers with this bit set.
constexpr int kX32CallBit = 0x40000000;

TEST(SeccompProgram, KillsTheRightCallThroughAnotherEntry) {
  for (const Table& table : tables()) {
    const SeccompProgram program = build_filter(table.rules, table.arch);
    for (std::size_t i = 0; i < table.rules.count; ++i) {
      const seccomp_data allowed = call_allowed_by(table.rules.rule[i], table.arch, 0);
      for (const std::uint32_t arch : kArchitectures) {
        if (arch == table.arch) continue;
        SCOPED_TRACE(testing::Message()
                     << table.name << " rule " << i << " arch " << std::hex << arch);
        // Number and arguments stay right, so the architecture alone has to bring the kill; the
        // same number can mean another call elsewhere.
        seccomp_data call = allowed;
        call.arch = arch;
        EXPECT_EQ(run(program, call), kKilled);
      }
      SCOPED_TRACE(testing::Message() << table.name << " rule " << i << " as x32's");
      seccomp_data call = allowed;
      // The architecture is left as it was, so it is the changed number that must match no rule.
      call.nr |= kX32CallBit;
      EXPECT_EQ(run(program, call), kKilled);
    }
  }
}

TEST(SeccompProgram, LeavesOutARuleBeyondTheTablesRoom) {
  // The table is already at kMostRules, so the allow below finds no room, and its call must end up
  // killed like any unnamed one.
  Rules rules = full_table();
  allow(rules, SYS_read);
  const SeccompProgram program = build_filter(rules, AUDIT_ARCH_AARCH64);
  const Rule read{SYS_read, 0, {}};
  EXPECT_EQ(run(program, call_allowed_by(read, AUDIT_ARCH_AARCH64, 0)), kKilled);
}

}  // namespace
