#include "child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "decode.h"
#include "sandbox.h"

namespace {

// The caps users set from outside (timeout's SIGTERM, ulimit -t's SIGXCPU) end a decode as a
// decoding failure; Ctrl-C and a hang-up end hues by that signal, so that a shell loop stops.
constexpr int kStopSignals[] = {SIGTERM, SIGXCPU, SIGINT, SIGHUP};

// The one global, as a signal handler can reach nothing else: the child to end with the run,
// whether the output has begun to leave, after which nothing more may be written, and whether a
// stop signal came before. With them, what the caller left the signals hues sets, for the child.
struct StopState {
  volatile pid_t child;
  volatile pid_t self;
  volatile std::sig_atomic_t stopped;
  volatile std::sig_atomic_t writing;
  CallerSignals caller;
};

StopState state;

void stop_run(int signal) {
  if (state.child > 0) kill(state.child, SIGKILL);
  // Part of the output may be out already: a second copy or a message after it would garble it.
  if (state.writing) _exit(1);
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

// The record the child fills and the parent reads once the child has ended: memory both see,
// mapped before the fork. Null when it cannot be mapped.
DecodeRecord* map_shared_record() {
  void* shared = mmap(nullptr, sizeof(DecodeRecord), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? nullptr : static_cast<DecodeRecord*>(shared);
}

[[noreturn]] void decode_as_child(const FileBytes& bytes, ImageFormat format, DecodeRecord& record,
                                  char** argv) {
  confine_child(argv, state.self, state.caller, bytes.data.get(), bytes.size);
  decode_to_record(bytes.data.get(), bytes.size, format, Decoding::kSamples, record);
  _exit(0);
}

// Waits until `child` has ended, leaving it unreaped so that its pid cannot be reused meanwhile.
// True when it exited with status 0.
bool wait_for_clean_exit(pid_t child) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_EXITED && info.si_status == 0;
}

// So that the child's resource use counts in the parent's (what /usr/bin/time reports).
void reap(pid_t child) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED) != 0 && errno == EINTR) {
  }
}

// The stage the record can be trusted to: code inside the decoder shapes all of it.
DecodeRecord checked(DecodeRecord record, bool exited_cleanly) {
  if (!has_valid_image(record)) record.stage = RecordStage::kNotDecoded;
  if (record.stage == RecordStage::kImageAndPalette &&
      (!exited_cleanly || !has_valid_palette(record))) {
    record.stage = RecordStage::kImage;
  }
  return record;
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

DecodeRecord decode_in_child(FileBytes bytes, ImageFormat format, char** argv) {
  DecodeRecord* shared = map_shared_record();
  if (shared == nullptr) return {};
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  // Until the child's pid is known, a stop signal waits.
  sigprocmask(SIG_BLOCK, &stops, &state.caller.blocked);
  const pid_t child = fork();
  if (child == 0) decode_as_child(bytes, format, *shared, argv);
  state.child = child;
  bytes.data.reset();
  sigprocmask(SIG_SETMASK, &state.caller.blocked, nullptr);
  if (child < 0) return {};
  // From here on the parent may make only the calls of its filter: no brk or mmap, so nothing
  // may allocate (the output's block is fixed for that); a call outside it kills hues.
  confine_parent(child, state.self);
  const bool exited_cleanly = wait_for_clean_exit(child);
  const DecodeRecord record = *shared;
  // Once reaped, the child's pid may be another process's: no handler may kill it then.
  state.child = 0;
  reap(child);
  return checked(record, exited_cleanly);
}

void begin_output() { state.writing = 1; }

bool was_stopped() { return state.stopped != 0; }
