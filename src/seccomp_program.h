#pragma once

// A seccomp filter compiled from a table of allowed calls: classic BPF, built in fixed arrays so
// that building it allocates nothing (the parent builds its own once the child exists, where an
// allocation could fail under an address-space cap as an abort that prints).

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>

/// A check of a call's argument number `arg` (0 to 5): it holds when (argument & mask) == value,
/// over the argument's 64 bits.
struct ArgCheck {
  unsigned arg;
  std::uint64_t mask;
  std::uint64_t value;
};

constexpr std::size_t kMostChecks = 2;
constexpr std::size_t kMostRules = 10;

/// One allowed call: `call` with every check holding. Made by `allow`, which keeps
/// `check_count` within `kMostChecks`.
struct Rule {
  long call;
  std::size_t check_count;
  ArgCheck checks[kMostChecks];
};

/// A table of allowed calls; several rules may name one call, and any of them allows it.
struct Rules {
  Rule rule[kMostRules];
  std::size_t count;
};

/// The argument is exactly `value`.
inline ArgCheck arg_is(unsigned arg, std::uint64_t value) {
  return {arg, ~std::uint64_t{0}, value};
}

/// The argument has no bit set outside `allowed`.
inline ArgCheck arg_has_only(unsigned arg, std::uint64_t allowed) { return {arg, ~allowed, 0}; }

/// Adds a rule allowing `call` when every one of `checks` holds. A rule past the table's room is
/// left out, which only makes the filter refuse more.
template <typename... Checks>
void allow(Rules& rules, long call, Checks... checks) {
  static_assert(sizeof...(checks) <= kMostChecks, "a rule holds at most kMostChecks checks");
  if (rules.count < kMostRules) rules.rule[rules.count++] = {call, sizeof...(checks), {checks...}};
}

/// Four instructions first, then per rule two, three per word of each check and the allow, and
/// the kill last.
constexpr std::size_t kMostInstructions = 4 + kMostRules * (2 + 3 * 2 * kMostChecks + 1) + 1;

struct SeccompProgram {
  sock_filter code[kMostInstructions];
  std::size_t length;
};

/// The filter that allows the calls `rules` names, entered through `audit_arch` (an
/// AUDIT_ARCH_* of <linux/audit.h>) alone, and kills the process on any other call.
SeccompProgram build_filter(const Rules& rules, std::uint32_t audit_arch);
