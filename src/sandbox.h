#pragma once

/// From here to the end of the run the process may only read and seek the files it has open,
/// map and unmap memory (never executable), write standard output, handle its signals and exit.
/// Any other system call, or one made through another architecture's entry, is not carried out
/// and raises SIGSYS instead. Where the kernel refuses the filter, the run goes on without it.
void enter_sandbox();
