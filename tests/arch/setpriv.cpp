// setpriv --reuid=UID --regid=GID --clear-groups PROG [ARG...]: the part of util-linux's setpriv
// that the fault tests use to run a case as an unprivileged user, built static for the test
// initramfs, whose busybox setpriv cannot change users.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  long uid = -1;
  long gid = -1;
  bool clear_groups = false;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    if (std::strncmp(argv[first], "--reuid=", 8) == 0) {
      uid = std::atol(argv[first] + 8);
    } else if (std::strncmp(argv[first], "--regid=", 8) == 0) {
      gid = std::atol(argv[first] + 8);
    } else if (std::strcmp(argv[first], "--clear-groups") == 0) {
      clear_groups = true;
    } else {
      std::fprintf(stderr, "setpriv: unknown option %s\n", argv[first]);
      return 127;
    }
  }
  if (first == argc || uid < 0 || gid < 0 || !clear_groups) {
    std::fputs("usage: setpriv --reuid=UID --regid=GID --clear-groups PROG [ARG...]\n", stderr);
    return 127;
  }
  if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
      setuid(static_cast<uid_t>(uid)) != 0) {
    std::perror("setpriv");
    return 127;
  }
  execvp(argv[first], argv + first);
  std::perror(argv[first]);
  return 127;
}
