#pragma once

/// From here to the end of the run the process may only write standard output, map, grow and
/// unmap memory that is neither executable nor backed by a file, and exit. Any other system call,
/// or one made through another architecture's entry, is not carried out and raises SIGSYS.
/// The process also stops being dumpable: no core file, no debugger of the same user. Where the
/// kernel refuses the filter, under valgrind, and on an architecture without a filter, the run
/// goes on without it.
void enter_sandbox();
