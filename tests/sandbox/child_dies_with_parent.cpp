// child_dies_with_parent HUES IMAGE FAULT: runs the fault-injecting HUES on IMAGE and, as a
// supervisor's timeout would, SIGKILLs the parent alone once its child exists (for FAULT "spin",
// a decoder only SIGKILL ends), or lets the fault kill it before the child is bound to it
// ("parent-dies-first"). As a subreaper it inherits the orphaned child, which must then end of
// itself: still there after 30 s, the test fails.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr int kPatienceSeconds = 30;

void pause_briefly() {
  const timespec pause{0, 10 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// The first child of `parent`, or 0 while it has none.
pid_t first_child(pid_t parent) {
  const std::string name =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  std::ifstream children(name);
  pid_t child = 0;
  children >> child;
  return child;
}

pid_t start_hues(char** argv) {
  const pid_t hues = fork();
  if (hues == 0) {
    setenv("HUES_FAULT", argv[3], 1);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl(argv[1], "hues", argv[2], static_cast<char*>(nullptr));
    _exit(127);
  }
  return hues;
}

void on_alarm(int) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HUES IMAGE FAULT\n", argv[0]);
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    std::perror("PR_SET_CHILD_SUBREAPER");
    return 1;
  }
  const pid_t hues = start_hues(argv);
  if (hues < 0) return 1;
  if (std::strcmp(argv[3], "spin") == 0) {
    pid_t child = 0;
    for (int tries = 0; (child = first_child(hues)) == 0 && tries < kPatienceSeconds * 100;
         ++tries) {
      pause_briefly();
    }
    if (child == 0) {
      std::printf("hues started no child\n");
      kill(hues, SIGKILL);
      return 1;
    }
    kill(hues, SIGKILL);
  }
  int status = 0;
  waitpid(hues, &status, 0);
  std::printf("parent: %s %d\n", WIFSIGNALED(status) ? "killed by signal" : "exited with",
              WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));

  struct sigaction wake {};
  wake.sa_handler = on_alarm;
  sigaction(SIGALRM, &wake, nullptr);
  alarm(kPatienceSeconds);
  pid_t orphan = 0;
  while ((orphan = waitpid(-1, &status, 0)) > 0) {
    std::printf("orphan %d: %s %d\n", orphan,
                WIFSIGNALED(status) ? "killed by signal" : "exited with",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  if (errno == ECHILD) return 0;
  std::printf("the orphaned child still runs after %d s\n", kPatienceSeconds);
  for (pid_t left = first_child(getpid()); left != 0; left = first_child(getpid())) {
    kill(left, SIGKILL);
    waitpid(left, nullptr, 0);
  }
  return 1;
}
