// seccomp_while_decoding HUES IMAGE [OUT]: runs HUES on IMAGE, its standard output into OUT (by
// default nowhere), traced with the child it forks, and reads /proc/PID/status of each process at
// the entry of every system call it makes. It passes when both showed "Seccomp: 2" (a filter in
// force) with "NoNewPrivs: 1", the child at a call besides its exit (the decoder's memory), and
// the run succeeded; it prints what it saw. A traced process waits at each call until it is let
// go, so no process can end unseen however slow the machine. HUES's standard error is this
// program's.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Watched {
  bool started = false;    // past the stop a traced process begins with
  bool in_call = false;    // between a call's entry and its exit
  int filtered_calls = 0;  // calls entered with the filter in force
};

struct Run {
  pid_t parent = 0;
  std::map<pid_t, Watched> processes;
  int status = -1;
};

bool filtered(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string seccomp;
  std::string no_new_privs;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Seccomp:") fields >> seccomp;
    if (key == "NoNewPrivs:") fields >> no_new_privs;
  }
  return seccomp == "2" && no_new_privs == "1";
}

pid_t start(const char* hues, const char* image, const char* out) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int output = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || dup2(output, STDOUT_FILENO) < 0) _exit(126);
    close(output);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execl(hues, "hues", image, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The signal to pass on at a stop that is neither a call nor a ptrace event.
int signal_to_deliver(Watched& process, int signal) {
  if (!process.started && signal == SIGSTOP) {
    process.started = true;
    return 0;
  }
  process.started = true;
  return signal;
}

// Lets PID go on after a stop, seeing each call it enters.
void at_stop(Run& run, pid_t pid, int wait_status) {
  Watched& process = run.processes[pid];
  const int signal = WSTOPSIG(wait_status);
  int deliver = 0;
  if (signal == (SIGTRAP | 0x80)) {
    if (!process.in_call && filtered(pid)) ++process.filtered_calls;
    process.in_call = !process.in_call;
  } else if (wait_status >> 16 == 0) {
    deliver = signal_to_deliver(process, signal);
  }
  ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
}

void trace(Run& run) {
  int wait_status = 0;
  waitpid(run.parent, &wait_status, 0);
  run.processes[run.parent].started = true;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                       PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  ptrace(PTRACE_SETOPTIONS, run.parent, nullptr, reinterpret_cast<void*>(options));
  ptrace(PTRACE_SYSCALL, run.parent, nullptr, nullptr);
  for (pid_t pid; (pid = waitpid(-1, &wait_status, __WALL)) > 0;) {
    if (WIFSTOPPED(wait_status)) {
      at_stop(run, pid, wait_status);
    } else if (pid == run.parent) {
      run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
  }
}

std::string seen(const Watched& process) {
  return std::to_string(process.filtered_calls) +
         " system calls entered with Seccomp: 2 and NoNewPrivs: 1";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: seccomp_while_decoding HUES IMAGE [OUT]\n");
    return 2;
  }
  Run run;
  run.parent = start(argv[1], argv[2], argc == 4 ? argv[3] : "/dev/null");
  trace(run);
  const Watched parent = run.processes[run.parent];
  run.processes.erase(run.parent);
  if (run.processes.size() != 1) {
    std::printf("hues ran %zu children, not one (exit %d)\n", run.processes.size(), run.status);
    return 1;
  }
  const Watched child = run.processes.begin()->second;
  std::printf("while %s decoded: the child made %s; the parent %s; the run ended with status %d\n",
              argv[2], seen(child).c_str(), seen(parent).c_str(), run.status);
  bool failed = run.status != 0;
  if (parent.filtered_calls == 0) {
    std::printf("the parent made no call under its filter\n");
    failed = true;
  }
  // The child's last call is its exit: one more is the decode's memory, under the filter.
  if (child.filtered_calls == 0) {
    std::printf("the child made no call under its filter\n");
    failed = true;
  } else if (child.filtered_calls == 1) {
    std::printf(
        "the child's one call under its filter was its exit: an image this small "
        "decodes in memory it has, which shows nothing\n");
    failed = true;
  }
  return failed ? 1 : 0;
}
