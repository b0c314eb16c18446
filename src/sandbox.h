#pragma once

#include <signal.h>
#include <sys/types.h>

/// The dispositions the caller left to the signals hues sets for itself: `set` those signals,
/// `ignored` the ones among them the caller ignored.
struct CallerSignals {
  sigset_t set;
  sigset_t ignored;
};

/// In the child forked to decode, before it reads a byte of the file: ties its life to
/// `parent`, wipes the strings from `argv` on, and gives up everything but the decoder's calls
/// (HACKING.md, "The sandbox", says what and why). `caller` says which signals hues changed and
/// which of them the caller ignored. Where the kernel refuses the filter, under valgrind and on
/// an architecture without a filter, it goes on without one.
void confine_child(char** argv, pid_t parent, const CallerSignals& caller);

/// In the parent once `child` exists (`self` is the parent): gives up everything but printing,
/// waiting for and ending `child`, and ending itself. Anything else kills it; the same
/// exceptions as confine_child's apply.
void confine_parent(pid_t child, pid_t self);
