#pragma once

#include <signal.h>
#include <sys/types.h>

/// The dispositions the caller left to the signals hues sets for itself: `set` those signals,
/// `ignored` the ones among them the caller ignored.
struct CallerSignals {
  sigset_t set;
  sigset_t ignored;
};

/// In the child forked to decode, before it reads a byte of the file: it dies with `parent` (and
/// at once if `parent` is gone already), then, with every signal the caller did not ignore at
/// its default (`caller` says what hues changed) and none blocked, no descriptor open, no
/// argument or environment string left in its memory, and the caller's CPU soft limit as its
/// hard limit, it installs the filter of the decoder's calls (the table in sandbox.cpp): any
/// other call, or one through another architecture's entry, kills it. Where the kernel refuses
/// the filter, under valgrind and on an architecture without a filter, it goes on without one.
void confine_child(char** argv, pid_t parent, const CallerSignals& caller);

/// In the parent once `child` exists (`self` is the parent): installs the filter of the
/// parent's calls (the table in sandbox.cpp), which names both; anything else kills it. The same
/// exceptions as confine_child's apply.
void confine_parent(pid_t child, pid_t self);
