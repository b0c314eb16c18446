#pragma once

#include <sys/types.h>

#include "sandbox.h"

// The signals that stop a run, and what the caller had left the signals hues sets. The child's
// life tells this unit which child a stop must kill.

/// As the run starts: ignores SIGPIPE and SIGXFSZ, so that output a reader went away from, or
/// that would pass the caller's limit on file size, fails the run (status 1) rather than ending
/// hues by the signal; and catches the stop signals. SIGTERM and SIGXCPU are then noted for
/// was_stopped, and kill the child once there is one; SIGINT and SIGHUP kill it too and end hues
/// by that signal. Those the caller ignores stay ignored.
void take_signals();

/// Holds the stop signals back until release_stop_signals, noting the caller's mask for the child.
void hold_stop_signals();

/// Lets the stop signals held back come.
void release_stop_signals();

/// The child a stop signal must kill, from now on.
void note_child(pid_t child);

/// No child to kill any more: once reaped, its pid may be another process's.
void forget_child();

/// hues's own pid, as take_signals found it.
pid_t own_pid();

/// What the caller left the signals hues sets: which it ignored, and its mask once held back.
const CallerSignals& caller_signals();

/// From now on a stop signal ends hues at once with status 1 and what of the output has left.
void begin_output();

/// True when a stop signal came before begin_output.
bool was_stopped();
