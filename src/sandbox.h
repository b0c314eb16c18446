#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

#include "seccomp_program.h"

/// What the caller left the signals: `set` the signals hues sets for itself, `ignored` the ones
/// among them the caller ignored, `blocked` the caller's signal mask.
struct CallerSignals {
  sigset_t set;
  sigset_t ignored;
  sigset_t blocked;
};

/// As the run starts: no core file, and no debugger or other process of the same user may read
/// hues's memory (the caller's arguments and environment) through ptrace or /proc.
void make_undumpable();

/// In the child forked to decode, before it reads a byte of the file. It dies with `parent`.
/// It gives the signals back what `caller` says the caller left them (their ignores and mask).
/// It wipes the strings from `argv` on, the environment, and the loader's copies of its
/// variables, but not in the `input_size` bytes at `input`, the file. It then gives up every call
/// but the decoder's (HACKING.md, "The sandbox", says what and why). Where the kernel refuses the
/// filter, under valgrind and on an architecture without a filter, it goes on without one.
void confine_child(char** argv, pid_t parent, const CallerSignals& caller, const void* input,
                   std::size_t input_size);

/// In the parent once `child` exists (`self` is the parent): gives up everything but printing,
/// waiting for and ending `child`, and ending itself. Anything else kills it; the same
/// exceptions as confine_child's apply.
void confine_parent(pid_t child, pid_t self);

/// The tables the filters are built from, defined where sandbox_arch.h names the architecture:
/// the calls the decoding child may make, and those of the parent of `child` (`self` is the
/// parent).
Rules decoder_calls();
Rules parent_calls(pid_t child, pid_t self);
