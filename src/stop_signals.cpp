#include "stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace {

// The caps users set from outside (timeout's SIGTERM, ulimit -t's SIGXCPU) end a decode as a
// decoding failure; Ctrl-C and a hang-up end hues by that signal, so that a shell loop stops.
constexpr int kStopSignals[] = {SIGTERM, SIGXCPU, SIGINT, SIGHUP};

// The one global, as a signal handler can reach nothing else.
struct StopState {
  volatile pid_t child;                     // to kill with the run; 0 while there is none
  volatile pid_t self;                      // hues's own pid, to end by the signal that came
  volatile std::sig_atomic_t stopped;       // a stop signal came
  volatile std::sig_atomic_t output_begun;  // nothing more may be written once part may be out
  CallerSignals caller;  // what the caller left the signals hues sets, for the child
};

StopState state;

void stop_run(int signal) {
  if (state.child > 0) kill(state.child, SIGKILL);
  // Part of the output may be out already: a second copy or a message after it would garble it.
  if (state.output_begun) _exit(1);
  state.stopped = 1;
  if (signal != SIGINT && signal != SIGHUP) return;
  // The init of a PID namespace is not ended by a signal of its own whose disposition is the
  // default: it ends as a shell reports that signal.
  if (state.self == 1) _exit(128 + signal);
  // The handler was reset as it ran, so the signal, blocked until the handler returns, then
  // ends hues.
  kill(state.self, signal);
}

// Notes for the child what the caller had left `signal`, which hues sets for itself.
void note_callers_disposition(int signal, const struct sigaction& callers) {
  sigaddset(&state.caller.set, signal);
  if (callers.sa_handler == SIG_IGN) sigaddset(&state.caller.ignored, signal);
}

void set_own_disposition(int signal, const struct sigaction& action) {
  struct sigaction callers {};
  sigaction(signal, &action, &callers);
  note_callers_disposition(signal, callers);
}

// A stop signal the caller ignores stays ignored, as shells and nohup expect.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = stop_run;
  sigfillset(&action.sa_mask);
  for (const int signal : kStopSignals) {
    struct sigaction callers {};
    sigaction(signal, nullptr, &callers);
    note_callers_disposition(signal, callers);
    if (callers.sa_handler == SIG_IGN) continue;
    action.sa_flags = signal == SIGINT || signal == SIGHUP ? static_cast<int>(SA_RESETHAND) : 0;
    sigaction(signal, &action, nullptr);
  }
  // An inherited SIG_IGN would have the kernel reap the child as it ends, and free its pid.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  set_own_disposition(SIGCHLD, default_action);
}

// The stop signals, as a mask.
sigset_t stop_signal_set() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  return stops;
}

}  // namespace

void take_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  set_own_disposition(SIGPIPE, ignore);
  set_own_disposition(SIGXFSZ, ignore);
  state.self = getpid();
  catch_stop_signals();
}

void hold_stop_signals() {
  const sigset_t stops = stop_signal_set();
  sigprocmask(SIG_BLOCK, &stops, &state.caller.blocked);
}

void release_stop_signals() { sigprocmask(SIG_SETMASK, &state.caller.blocked, nullptr); }

void note_child(pid_t child) { state.child = child; }

void forget_child() { state.child = 0; }

pid_t own_pid() { return state.self; }

const CallerSignals& caller_signals() { return state.caller; }

void begin_output() { state.output_begun = 1; }

bool was_stopped() { return state.stopped != 0; }
