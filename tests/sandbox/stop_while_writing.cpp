// stop_while_writing HUES IMAGE: runs HUES on a copy of IMAGE under a path so long that its
// output overfills a pipe of 4096 bytes nobody reads, and once the write waits on the full pipe,
// sends it each stop signal in turn (SIGTERM, SIGXCPU, SIGINT, SIGHUP). Each run must end at
// once with status 1, and the pipe must hold exactly what had gone out, the start of the run's
// output: no second copy of it and no message after it.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kPipeSize = 4096;

// A relative path of about 4,050 bytes, under the 4,096 a path may have: "File: PATH" alone
// overfills the pipe.
std::string make_long_path(const char* image) {
  std::string path = ".";
  while (path.size() < 3800) {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0755);
  }
  path += "/" + std::string(240, 'f') + ".png";
  const std::string copy = "cp '" + std::string(image) + "' '" + path + "'";
  return std::system(copy.c_str()) == 0 ? path : "";
}

pid_t start(const char* hues, const std::string& path, int output) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output, STDOUT_FILENO);
    execl(hues, "hues", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string read_all(int input) {
  std::string text;
  char piece[4096];
  for (ssize_t got; (got = read(input, piece, sizeof piece)) > 0;) text.append(piece, got);
  return text;
}

// The whole output of a run that nothing stops.
std::string whole_output(const char* hues, const std::string& path) {
  int ends[2];
  if (pipe(ends) != 0) return "";
  const pid_t pid = start(hues, path, ends[1]);
  close(ends[1]);
  std::string text = read_all(ends[0]);
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

bool wait_until(bool (*condition)(int), int argument) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (condition(argument)) return true;
    usleep(10000);
  }
  return false;
}

bool is_full(int input) {
  int queued = 0;
  return ioctl(input, FIONREAD, &queued) == 0 && queued >= kPipeSize;
}

int status_of;
bool has_ended(int pid) { return waitpid(pid, &status_of, WNOHANG) == pid; }

// 0 when the run stopped by `signal` passed.
int check(const char* hues, const std::string& path, const std::string& whole, int signal) {
  int ends[2];
  if (pipe(ends) != 0 || fcntl(ends[1], F_SETPIPE_SZ, kPipeSize) != kPipeSize) {
    std::printf("cannot make a pipe of %d bytes\n", kPipeSize);
    return 1;
  }
  const pid_t pid = start(hues, path, ends[1]);
  close(ends[1]);
  int failed = 0;
  if (!wait_until(is_full, ends[0])) {
    std::printf("%s: the pipe never filled\n", strsignal(signal));
    failed = 1;
  }
  kill(pid, signal);
  if (!wait_until(has_ended, pid)) {
    std::printf("%s: hues did not end\n", strsignal(signal));
    kill(pid, SIGKILL);
    waitpid(pid, &status_of, 0);
    failed = 1;
  } else if (!WIFEXITED(status_of) || WEXITSTATUS(status_of) != 1) {
    std::printf("%s: hues ended with wait status %d, not exit status 1\n", strsignal(signal),
                status_of);
    failed = 1;
  }
  const std::string sent = read_all(ends[0]);
  close(ends[0]);
  if (sent != whole.substr(0, kPipeSize)) {
    std::printf("%s: the pipe holds %zu bytes that are not the first %d of the output\n",
                strsignal(signal), sent.size(), kPipeSize);
    failed = 1;
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stop_while_writing HUES IMAGE\n");
    return 2;
  }
  const char* hues = argv[1];
  char scratch[] = "/tmp/hues-stop-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) return 2;
  const std::string path = make_long_path(argv[2]);
  const std::string whole = whole_output(hues, path);
  int failed = 0;
  if (path.empty() || whole.size() <= static_cast<std::size_t>(kPipeSize) ||
      whole.find("Sampled pixels: ") == std::string::npos) {
    std::printf("the run on the long path printed %zu bytes, not a whole record over %d\n",
                whole.size(), kPipeSize);
    failed = 1;
  } else {
    for (const int signal : {SIGTERM, SIGXCPU, SIGINT, SIGHUP}) {
      failed |= check(hues, path, whole, signal);
    }
  }
  const std::string cleanup = std::string("rm -rf '") + scratch + "'";
  failed |= std::system(cleanup.c_str()) != 0;
  return failed;
}
