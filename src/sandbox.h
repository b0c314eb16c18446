#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

#include "decode.h"

/// The record the decoding child fills and the parent reads once the child has ended: memory
/// both see, mapped before the fork. Null when it cannot be mapped.
DecodeResult* map_shared_result();

/// The dispositions the caller left to the signals hues sets for itself: `set` those signals,
/// `ignored` the ones among them the caller ignored.
struct CallerSignals {
  sigset_t set;
  sigset_t ignored;
};

/// In the child forked to decode, and never returns: it dies with `parent` (and at once if
/// `parent` is gone already), then, with every signal the caller did not ignore at its default
/// (`caller` says what hues changed) and none blocked, no descriptor open, no argument or
/// environment string left in its memory, and the caller's CPU soft limit as its hard limit, it
/// installs the filter of the decoder's calls (the table in sandbox.cpp); any other call, or one
/// through another architecture's entry, kills it. It then fills `result` from the image in `data`
/// and exits with status 0. Where the kernel refuses the filter, under valgrind and on an
/// architecture without a filter, it goes on without one.
[[noreturn]] void decode_confined(const unsigned char* data, std::size_t size, DecodeResult& result,
                                  char** argv, pid_t parent, const CallerSignals& caller);

/// In the parent once `child` exists (`self` is the parent): installs the filter of the
/// parent's calls (the table in sandbox.cpp), which names both; anything else kills it. The same
/// exceptions as decode_confined's apply.
void confine_parent(pid_t child, pid_t self);

/// Waits until `child` has ended, and leaves it unreaped so that its pid cannot be reused
/// meanwhile. True when it exited with status 0.
bool exited_cleanly(pid_t child);

/// Reaps the child exited_cleanly waited for, so that its resource use counts in the parent's
/// (what /usr/bin/time reports for a run).
void reap(pid_t child);
