#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "procfs.h"
#include "sandbox_arch.h"

// Sanitizer builds leave the filters out, as their runtimes make calls of their own, and so does
// hues_unsandboxed.
#if defined(HUES_AUDIT_ARCH) && !defined(HUES_WITHOUT_SANDBOX)
#define HUES_FILTER 1
#endif

namespace {

bool runs_under_valgrind() {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

#ifdef HUES_FILTER

// valgrind makes calls of its own on the program's behalf; its client request cannot be faked by
// code that does not run under it. Where the kernel or a container refuses the filter, the
// process goes on as safe as it was without one.
void install_filter(const Rules& rules) {
  if (runs_under_valgrind()) return;
  SeccompProgram filter = build_filter(rules, HUES_AUDIT_ARCH);
  const sock_fprog program{static_cast<unsigned short>(filter.length), filter.code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

#endif  // HUES_FILTER

// The caller's ignores and its mask hold in the child too, as shells and nohup expect (a hang-up
// to the process group must not end it, a signal the caller blocks stays pending); the parent's
// handlers and its own dispositions do not.
void restore_caller_signals(const CallerSignals& caller) {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    struct sigaction wanted {};
    if (sigismember(&caller.set, signal) == 1) {
      wanted.sa_handler = sigismember(&caller.ignored, signal) == 1 ? SIG_IGN : SIG_DFL;
    } else if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) {
      continue;  // as the caller left it: no handler survives an exec
    } else {
      wanted.sa_handler = SIG_DFL;  // a sanitizer runtime's: hues's own are in the set
    }
    sigaction(signal, &wanted, nullptr);
  }
  sigprocmask(SIG_SETMASK, &caller.blocked, nullptr);
}

// A supervisor's timeout often kills the parent alone: the child must not go on spending the CPU
// its input buys. A parent that died before the request was made has left it with another.
void die_with(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() != parent) _exit(1);
}

// The sanitizers report on standard error: their builds keep it, so that the tests see a report
// from the child.
#ifdef HUES_SANITIZED
constexpr bool keeps_standard_error = true;
#else
constexpr bool keeps_standard_error = false;
#endif

// The descriptors /proc/self/fd lists, when /proc is the kernel's and not a directory someone
// made in its place; nothing when it cannot be read.
std::optional<std::vector<int>> listed_descriptors() {
  const int listing = open_in_proc_self("fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listing < 0 ? nullptr : fdopendir(listing);
  if (directory == nullptr) {
    if (listing >= 0) close(listing);
    return std::nullopt;
  }
  std::vector<int> descriptors;
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (*end == '\0' && end != entry->d_name && descriptor != listing) {
      descriptors.push_back(static_cast<int>(descriptor));
    }
  }
  closedir(directory);
  return descriptors;
}

// Kernels before 5.9 have no close_range: what /proc lists goes, else every descriptor up to the
// hard limit, as a caller may have lowered the soft one below a descriptor it holds.
void close_one_by_one(bool except_standard_error) {
  const auto close_unless_kept = [except_standard_error](int descriptor) {
    if (!except_standard_error || descriptor != STDERR_FILENO) close(descriptor);
  };
  if (const std::optional<std::vector<int>> listed = listed_descriptors()) {
    for (const int descriptor : *listed) close_unless_kept(descriptor);
    return;
  }
  rlimit limit{};
  const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : 0;
  for (rlim_t descriptor = 0; descriptor < most; ++descriptor) {
    close_unless_kept(static_cast<int>(descriptor));
  }
}

void close_every_descriptor(bool except_standard_error) {
  const unsigned first = except_standard_error ? STDERR_FILENO + 1 : 0;
  if (except_standard_error) close_range(0, STDERR_FILENO - 1, 0);
  if (close_range(first, ~0U, 0) == 0) return;
  close_one_by_one(except_standard_error);
}

// The loader keeps a copy of each component of these in memory of its own, out of the wipe's
// reach, separated as it reads them.
struct LoaderVariable {
  const char* name;
  const char* separators;
};
constexpr LoaderVariable kLoaderVariables[] = {
    {"LD_LIBRARY_PATH", ":;"}, {"LD_PRELOAD", " :\t\n"}, {"LD_AUDIT", ":"}};
// Fewer bytes than this cannot be told from other data, which zeroing them would damage.
constexpr std::size_t kShortestComponent = 4;

std::vector<std::string> loader_components() {
  std::vector<std::string> components;
  for (const LoaderVariable& variable : kLoaderVariables) {
    const char* value = std::getenv(variable.name);
    for (const char* at = value; at != nullptr && *at != '\0';) {
      const std::size_t length = std::strcspn(at, variable.separators);
      if (length >= kShortestComponent) components.emplace_back(at, length);
      at += length;
      if (*at != '\0') ++at;
    }
  }
  return components;
}

struct Span {
  unsigned char* start;
  unsigned char* end;
};

// The private writable memory of no file (the heap, the stack, anonymous mappings, among them
// the loader's), as /proc/self/maps lists it; nothing without a real procfs.
std::vector<Span> private_anonymous_memory() {
  std::vector<Span> spans;
  const int maps = open_in_proc_self("maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return spans;
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(maps, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(maps);
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t end = std::min(text.find('\n', line), text.size());
    unsigned long first = 0;
    unsigned long last = 0;
    char permissions[5] = {};
    unsigned long inode = 0;
    if (std::sscanf(text.c_str() + line, "%lx-%lx %4s %*s %*s %lu", &first, &last, permissions,
                    &inode) == 4 &&
        std::strcmp(permissions, "rw-p") == 0 && inode == 0) {
      spans.push_back(
          {reinterpret_cast<unsigned char*>(first), reinterpret_cast<unsigned char*>(last)});
    }
    line = end + 1;
  }
  return spans;
}

// `span` but for the part of it in `kept`.
std::vector<Span> outside(Span span, Span kept) {
  if (kept.end <= span.start || kept.start >= span.end) return {span};
  std::vector<Span> parts;
  if (span.start < kept.start) parts.push_back({span.start, kept.start});
  if (kept.end < span.end) parts.push_back({kept.end, span.end});
  return parts;
}

// Zeroes every copy of the loader's components, but in `kept` (the file's bytes, which are
// decoded as read and need not be read here); found first, then zeroed, as the components
// themselves are among them.
void wipe_loader_copies(Span kept) {
  if (runs_under_valgrind()) return;  // valgrind's own memory is in the same mappings
  const std::vector<std::string> components = loader_components();
  if (components.empty()) return;
  std::vector<Span> found;
  for (const Span& mapping : private_anonymous_memory()) {
    for (const Span& span : outside(mapping, kept)) {
      for (const std::string& component : components) {
        for (unsigned char* at = span.start;; at += component.size()) {
          at = static_cast<unsigned char*>(memmem(at, static_cast<std::size_t>(span.end - at),
                                                  component.data(), component.size()));
          if (at == nullptr) break;
          found.push_back({at, at + component.size()});
        }
      }
    }
  }
  for (const Span& copy : found) {
    std::memset(copy.start, 0, static_cast<std::size_t>(copy.end - copy.start));
  }
}

// The kernel lays the argument and environment strings out one after another from argv[0], and
// the program's path after them, so all is wiped from argv[0] to that path's end; walking the
// strings is not enough, as the loader may shorten one in place (GLIBC_TUNABLES holding a tunable
// it refuses). It may also leave an environment entry pointing at a copy elsewhere, so what
// environ points at is wiped too.
void wipe_arguments_and_environment(char** argv) {
  std::size_t strings = 0;
  while (argv[strings] != nullptr) ++strings;
  for (char** variable = environ; *variable != nullptr; ++variable) ++strings;
  char* end = argv[0];
  for (; strings > 0; --strings) end += std::strlen(end) + 1;
  auto* path = reinterpret_cast<char*>(getauxval(AT_EXECFN));
  if (path >= end) end = path + std::strlen(path);
  std::memset(argv[0], 0, static_cast<std::size_t>(end - argv[0]));
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::memset(*variable, 0, std::strlen(*variable));
    *variable = nullptr;
  }
}

// At the hard limit the kernel sends SIGKILL, which nothing can ignore or block.
void cap_cpu_time() {
  rlimit limit;
  if (getrlimit(RLIMIT_CPU, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  limit.rlim_max = limit.rlim_cur;
  setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

#ifdef HUES_AUDIT_ARCH

#ifdef SYS_mmap2
// What 32-bit C libraries map with: SYS_mmap, where there is one, takes a pointer (i386) or a byte
// offset (o32).
constexpr long kMmapCall = SYS_mmap2;
#else
constexpr long kMmapCall = SYS_mmap;
#endif

// The decoder works on memory alone: the file was read and every descriptor closed before.
Rules decoder_calls() {
  Rules rules{};
  allow(rules, SYS_brk);
  allow(rules, SYS_munmap);
  allow(rules, SYS_mremap, arg_has_only(3, MREMAP_MAYMOVE | MREMAP_FIXED));  // buffers grow
  allow(rules, SYS_madvise, arg_is(2, MADV_HUGEPAGE));  // the allocator's advice for them
  allow(rules, SYS_exit_group);
  if (kFilterChecksMmap) {
    allow(rules, kMmapCall, arg_has_only(2, PROT_READ | PROT_WRITE),
          arg_is(3, MAP_PRIVATE | MAP_ANONYMOUS));
  }
  return rules;
}

// The parent prints what it checked, and ends its child when a signal ends the run.
Rules parent_calls(pid_t child, pid_t self) {
  const auto child_id = static_cast<std::uint64_t>(child);
  const auto self_id = static_cast<std::uint64_t>(self);
  Rules rules{};
  allow(rules, SYS_write, arg_is(0, STDOUT_FILENO));
  allow(rules, SYS_waitid, arg_is(0, P_PID), arg_is(1, child_id));
  allow(rules, SYS_kill, arg_is(0, child_id), arg_is(1, SIGKILL));
  allow(rules, SYS_kill, arg_is(0, self_id), arg_is(1, SIGINT));  // to end by the signal that came
  allow(rules, SYS_kill, arg_is(0, self_id), arg_is(1, SIGHUP));
  allow(rules, SYS_rt_sigreturn);
#ifdef SYS_sigreturn
  allow(rules, SYS_sigreturn);  // 32-bit ABIs return so from a handler without SA_SIGINFO
#endif
  allow(rules, SYS_exit_group);
  return rules;
}

#endif  // HUES_AUDIT_ARCH

void make_undumpable() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void confine_child(char** argv, pid_t parent, const CallerSignals& caller, const void* input,
                   std::size_t input_size) {
  die_with(parent);
  restore_caller_signals(caller);
  auto* kept = static_cast<unsigned char*>(const_cast<void*>(input));
  wipe_loader_copies({kept, kept + input_size});
  close_every_descriptor(keeps_standard_error);
  wipe_arguments_and_environment(argv);
  cap_cpu_time();
  // No core file of memory the input shaped, and no debugger of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // glibc's malloc then grows only its heap, with brk.
  if (!kFilterChecksMmap) mallopt(M_MMAP_MAX, 0);
#ifdef HUES_FILTER
  install_filter(decoder_calls());
#endif
}

void confine_parent([[maybe_unused]] pid_t child, [[maybe_unused]] pid_t self) {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#ifdef HUES_FILTER
  install_filter(parent_calls(child, self));
#endif
}
