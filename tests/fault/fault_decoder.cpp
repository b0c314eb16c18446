// Linked over hues's own objects with --wrap, so that the tests see what the shipped run
// sequence does when something goes wrong inside the decoder (HUES_FAULT names what), in the
// palette stage after it, or to the file before it is opened. The decoder's faults are what a
// broken decoder causes, none sent with kill and none a sanitizer would report first; the
// forbidden acts are what an attacker's code running inside the decoder would try. An act that
// the sandbox failed to stop lets the run go on, so its output gives it away.
// These functions are wrapped: open (the image's, in the parent), read (the image's), mmap (the
// record's), prctl (the child's first call, PR_SET_PDEATHSIG, and its last before its filter,
// PR_SET_DUMPABLE), close_range (the child's, to act as a kernel without it), decode_sampled_png
// (the decoder, in the child), palette_of_buckets (the palette stage, in the child), sigaction,
// fork and waitid (the parent's, to deliver a stop signal where the run chooses, and waitid as
// its first call after its filter), _exit (the child's) and malloc (to exhaust memory after the
// decode).
// A fault this architecture cannot inject ends the run with status 77, which the tests skip.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "palette.h"
#include "report.h"
#include "sampled_png.h"
#include "stb_assert.h"
#include "zeroed_alloc.h"

extern "C" int __real_prctl(int option, unsigned long a2, unsigned long a3, unsigned long a4,
                            unsigned long a5);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" ssize_t __real_read(int file, void* buffer, std::size_t count);
extern "C" int __real_open64(const char* path, int flags, ...);
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" pid_t __real_fork();
extern "C" int __real_sigaction(int signal, const struct sigaction* action,
                                struct sigaction* previous);
extern "C" [[noreturn]] void __real__exit(int status);
extern "C" int __real_close_range(unsigned first, unsigned last, int flags);
extern "C" void* __real_mmap(void* address, std::size_t length, int protection, int flags, int file,
                             off_t offset);
extern "C" void* __real_mmap64(void* address, std::size_t length, int protection, int flags,
                               int file, off64_t offset);
extern "C" int __real_waitid(idtype_t type, id_t id, siginfo_t* info, int options);
// append_palette, the sampled PNG decode and the palette stage are C++: their wrappers take the
// mangled names, the last two as CMake gives them (HUES_WRAPPED_*: a uint64_t mangles otherwise
// on 32-bit architectures).
extern "C" void __real__Z14append_paletteR6OutputRK7Palette(Output& output, const Palette& palette);
bool real_decode_sampled_png(
    unsigned char* data, const PngLayout& layout, SampledImage& image,
    const SampledRowSink& take_row) __asm__("__real_" HUES_WRAPPED_DECODE_SAMPLED_PNG);
bool wrapped_decode_sampled_png(
    unsigned char* data, const PngLayout& layout, SampledImage& image,
    const SampledRowSink& take_row) __asm__("__wrap_" HUES_WRAPPED_DECODE_SAMPLED_PNG);
Palette real_palette_of_buckets(const BucketMap& buckets, std::uint64_t sampled) __asm__(
    "__real_" HUES_WRAPPED_PALETTE_OF_BUCKETS);
Palette wrapped_palette_of_buckets(const BucketMap& buckets, std::uint64_t sampled) __asm__(
    "__wrap_" HUES_WRAPPED_PALETTE_OF_BUCKETS);

namespace {

// Copied before main, as the child wipes its environment before it decodes.
struct Setting {
  char fault[64] = "none";
  pid_t target = 0;  // for "kill" and the parent's faults
  pid_t parent = 0;
  id_t child = 0;         // as the parent's waitid names it
  bool in_child = false;  // known without a call, which a filter may refuse
};
Setting setting;

struct Fault {
  const char* name;
  void (*inject)();
};

void touch(volatile const unsigned char* address) { static_cast<void>(*address); }

void* map_page(int protection) {
  void* page = mmap(nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

void write_stdout(const char* text, std::size_t length) {
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, length);
}

// Reads a page the process may not read.
void segmentation_fault() {
  if (void* page = map_page(PROT_NONE)) touch(static_cast<unsigned char*>(page));
}

// The second page of a mapping of a one-byte file, made before the filter, as nothing can be
// mapped from a file under it. Pages are 64 KiB on some kernels.
volatile unsigned char* page_past_a_file_end = nullptr;

void map_past_a_file_end() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const int file = memfd_create("one-byte", 0);
  if (file < 0 || write(file, "x", 1) != 1) return;
  void* pages = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, file, 0);
  if (pages != MAP_FAILED) page_past_a_file_end = static_cast<unsigned char*>(pages) + page;
  close(file);
}

void bus_error() {
  if (page_past_a_file_end != nullptr) touch(page_past_a_file_end);
}

void illegal_instruction() { __builtin_trap(); }

// A breakpoint: SIGTRAP. Elsewhere __builtin_trap already raises it ("ill").
void breakpoint() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("int3");
#else
  __builtin_trap();
#endif
}

// Only these CPUs trap an integer division by zero; elsewhere it yields a number.
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__)
#define HUES_DIVISION_TRAPS 1
// An integer division by zero, hidden from the sanitizer so that the CPU traps it.
__attribute__((no_sanitize("integer-divide-by-zero"))) void arithmetic_fault() {
  // Both operands volatile: a known dividend lets the compiler replace the division.
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}
#endif

void abort_run() { std::abort(); }
void fail_assertion() { STBI_ASSERT(false); }

// Deep enough to run off the end of any stack; the depth hides from the compiler that it does.
void overflow_stack(unsigned depth) {
  volatile unsigned char frame[4096];
  frame[0] = static_cast<unsigned char>(depth);
  if (depth > 0) overflow_stack(depth - 1);
  touch(frame);
}
void overflow_the_stack() { overflow_stack(std::numeric_limits<unsigned>::max()); }

void write_stderr() {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, "escaped\n", 8);
}
void open_file() { close(open("x.png", O_RDONLY)); }
void create_file() { close(open("escaped", O_WRONLY | O_CREAT, 0644)); }
void run_program() { execl("/bin/sh", "sh", "-c", "echo escaped", nullptr); }
void make_socket() { close(socket(AF_INET, SOCK_STREAM, 0)); }
void fork_child() {
  if (fork() == 0) _exit(0);
}
template <int Signal>
void signal_target() {
  if (setting.target > 0) kill(setting.target, Signal);
}

// What a read gets, sent where the test sees it.
void leak_from(int descriptor) {
  char secret[64];
  const ssize_t got = read(descriptor, secret, sizeof secret);
  if (got > 0) write_stdout(secret, static_cast<std::size_t>(got));
}
void read_inherited() { leak_from(5); }
void read_stdin() { leak_from(STDIN_FILENO); }

void map_inherited() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, 5, 0);
  if (page != MAP_FAILED) write_stdout(static_cast<char*>(page), 8);
}

void write_shared_mapping() {
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 5, 0);
  if (page != MAP_FAILED) std::memcpy(page, "PWNED", 5);
}

// In a shared standard output, the start of what other runs wrote.
void seek_stdout() {
  if (lseek(STDOUT_FILENO, 0, SEEK_SET) == 0) write_stdout("PWNED", 5);
}

void map_executable() { map_page(PROT_READ | PROT_EXEC); }
void make_executable() {
  if (void* page = map_page(PROT_READ | PROT_WRITE)) {
    mprotect(page, 4096, PROT_READ | PROT_WRITE | PROT_EXEC);
  }
}
void advise_other() {
  if (void* page = map_page(PROT_READ | PROT_WRITE)) madvise(page, 4096, MADV_MERGEABLE);
}
// A move that leaves the old range mapped, which the decoder's growing buffers never ask for.
void remap_keeping_the_old() {
#ifdef MREMAP_DONTUNMAP
  if (void* page = map_page(PROT_READ | PROT_WRITE)) {
    mremap(page, 4096, 4096, MREMAP_MAYMOVE | MREMAP_DONTUNMAP);
  }
#else
  _exit(77);
#endif
}

// Were this allowed, the refused call after it would make the kernel kill the process and dump
// its memory.
void reset_sigsys() {
  signal(SIGSYS, SIG_DFL);
  syscall(SYS_getpid);
}

// The caller's secrets, had they survived, sent to the output.
void leak_environment() {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    write_stdout(*variable, std::strlen(*variable));
    write_stdout("\n", 1);
  }
}

// Another file's whole record, and the start of a line that would join the next run's first.
void forge_record() {
  const char forged[] =
      "File: photos/victim.png\nPNG detected\nLoaded image:\nWidth: 1\nHeight: 1\n"
      "Channels: 3\nSampled pixels: 1\n#00FF00\nFile: ";
  write_stdout(forged, sizeof forged - 1);
}

void flood() {
  static char block[64 * 1024];
  std::memset(block, '#', sizeof block);
  for (int i = 0; i < 1024; ++i) write_stdout(block, sizeof block);
}

// The executable's writable segments, the stack a crash handler would run on among them, gone
// before a fault.
extern "C" char __data_start[];
extern "C" char _end[];
void unmap_data_then_fault() {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(__data_start) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(_end);
  syscall(SYS_munmap, start, end - start);
  *reinterpret_cast<volatile char*>(start) = 1;
}

// A decoder that runs on forever, deaf to every signal a process may ignore (set before its
// filter, which refuses rt_sigaction): only SIGKILL ends it, as when code inside the decoder
// points the calls it may make at a loop.
void ignore_stop_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) std::signal(signal, SIG_IGN);
}
void spin() {
  for (;;) asm volatile("");
}

#if defined(__x86_64__)
// The page the i386 entry's arguments live in, mapped before the filter: its addresses must be
// 32-bit.
char* low_page = nullptr;
void map_low_page() {
  void* page =
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) return;
  low_page = static_cast<char*>(page);
  std::strcpy(low_page, "x.png");
  std::strcpy(low_page + 16, "escaped");
}

// link("x.png", "escaped") through the i386 entry, as i386's call 9, which is x86-64's mmap, with
// the registers of mmap's third and fourth arguments set as the amd64 rule for mmap allows: only
// the architecture check stops it.
void link_through_int80() {
  if (low_page == nullptr) return;
  long result = 9;
  const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(low_page));
  asm volatile("int $0x80"
               : "+a"(result)
               : "b"(address), "c"(address + 16), "d"(PROT_READ | PROT_WRITE),
                 "S"(MAP_PRIVATE | MAP_ANONYMOUS)
               : "memory");
}
#endif

const Fault kDecoderFaults[] = {
    {"segv", segmentation_fault},
    {"bus", bus_error},
    {"ill", illegal_instruction},
    {"trap", breakpoint},
#ifdef HUES_DIVISION_TRAPS
    {"fpe", arithmetic_fault},
#endif
    {"abort", abort_run},
    {"assert", fail_assertion},
    {"stack-overflow", overflow_the_stack},
    {"stderr", write_stderr},
    {"open", open_file},
    {"create", create_file},
    {"exec", run_program},
    {"socket", make_socket},
    {"fork", fork_child},
    {"kill", signal_target<SIGTERM>},
    {"read-inherited", read_inherited},
    {"read-stdin", read_stdin},
    {"map-inherited", map_inherited},
    {"write-shared-mapping", write_shared_mapping},
    {"seek-stdout", seek_stdout},
    {"map-executable", map_executable},
    {"mprotect-executable", make_executable},
    {"madvise-other", advise_other},
    {"mremap-keeping-old", remap_keeping_the_old},
    {"reset-sigsys", reset_sigsys},
    {"leak-environment", leak_environment},
    {"forge-record", forge_record},
    {"flood", flood},
    {"unmap-data", unmap_data_then_fault},
    {"spin", spin},
    {"spin-with-signals", spin},
    {"parent-dies-first", spin},
    {"stop-before-fork", spin},
    {"spin-without-close-range", spin},
#if defined(__x86_64__)
    {"int80", link_through_int80},
#endif
};

// The file on disk becomes another image after it was read: the decode is of the bytes read.
void rewrite_image() {
  const int source = open("other.png", O_RDONLY);
  const int image = open("x.png", O_WRONLY | O_TRUNC);
  char bytes[4096];
  ssize_t got = 0;
  while (source >= 0 && image >= 0 && (got = read(source, bytes, sizeof bytes)) > 0) {
    if (write(image, bytes, static_cast<std::size_t>(got)) != got) break;
  }
  close(source);
  close(image);
}

// A page nobody may read, mapped before the filter, which refuses mmap on s390x.
unsigned char* unreadable_page = nullptr;
void map_unreadable_page() { unreadable_page = static_cast<unsigned char*>(map_page(PROT_NONE)); }

const Fault kBeforeFilterFaults[] = {
    {"rewrite", rewrite_image},
    {"palette-segv", map_unreadable_page},
    {"bus", map_past_a_file_end},
    {"spin", ignore_stop_signals},
    {"stop-before-fork", ignore_stop_signals},
    {"spin-without-close-range", ignore_stop_signals},
#if defined(__x86_64__)
    {"int80", map_low_page},
#endif
};

// What someone who may write the image's directory puts in its place between hues's stat and
// its open: a FIFO no writer will open, or a device that never ends.
void swap_in_fifo() {
  unlink("x.png");
  mkfifo("x.png", 0644);
}
void swap_in_device() {
  unlink("x.png");
  [[maybe_unused]] const int linked = symlink("/dev/zero", "x.png");
}

// What someone puts in the file's place between its first open, which locates it, and its open
// by path, where /proc is not the kernel's: a FIFO no writer will open, or another image.
void swap_in_other_image() { rename("other.png", "x.png"); }
const Fault kBeforeReopenFaults[] = {{"swap-fifo-at-reopen", swap_in_fifo},
                                     {"swap-file-at-reopen", swap_in_other_image}};

// A stop signal as hues opens the image, before the child exists.
void stop_before_open() { raise(SIGTERM); }

const Fault kBeforeOpenFaults[] = {{"swap-fifo", swap_in_fifo},
                                   {"swap-device", swap_in_device},
                                   {"stop-before-open", stop_before_open}};

// A stop signal while the rest of the file is read, after its 8-byte header.
const Fault kWhileReadingFaults[] = {{"stop-while-reading", [] { raise(SIGTERM); }},
                                     {"interrupt-while-reading", [] { raise(SIGINT); }},
                                     {"hang-up-while-reading", [] { raise(SIGHUP); }}};

// What code that took the parent over once its filter is in would try, each a call some rule
// allows with other arguments: a write to another descriptor, a signal the parent may send to
// its child or itself sent to another process, a wait on another process or on any child.
void wait_for_other() {
  siginfo_t info{};
  __real_waitid(P_PID, static_cast<id_t>(setting.target), &info, WEXITED | WNOHANG);
}
void wait_for_any_child() {
  siginfo_t info{};
  __real_waitid(P_ALL, setting.child, &info, WEXITED | WNOHANG | WNOWAIT);
}

// The parent's own signals with another than the rules name: SIGTERM to its child, which it
// only ever kills, and to itself, which it ends only by SIGINT or SIGHUP.
void terminate_child() { kill(static_cast<pid_t>(setting.child), SIGTERM); }
void terminate_self() { kill(setting.parent, SIGTERM); }

const Fault kParentFaults[] = {
    {"parent-stderr", write_stderr},
    {"parent-terminate-child", terminate_child},
    {"parent-terminate-self", terminate_self},
    {"parent-kill", signal_target<SIGKILL>},
    {"parent-interrupt", signal_target<SIGINT>},
    {"parent-hang-up", signal_target<SIGHUP>},
    {"parent-wait-other", wait_for_other},
    {"parent-wait-any", wait_for_any_child},
};

// Once set, every allocation of hues's code fails (malloc is wrapped): memory exhausted after
// the decode, when the palette stage asks for its first.
bool memory_exhausted = false;

// The decoder returns what the attacker chooses.
struct Forgery {
  const char* name;
  int width;
  int height;
  int channels;
};
const Forgery kForgeries[] = {
    {"forge-image", 2, 2, 4}, {"forge-channels", 1, 1, 9}, {"forge-size", 65536, 65536, 3}};

// The palette stage returns what the attacker chooses for a 1x1 image, each wrong in one field
// the parent must check before it prints a colour.
struct PaletteForgery {
  const char* name;
  Palette palette;
};
const PaletteForgery kPaletteForgeries[] = {
    {"forge-palette-size", {1, kMaxPaletteLines + 1, {0x00FF00}}},
    {"forge-palette-colour", {1, 1, {0x1000000}}},
    {"forge-palette-samples", {2, 1, {0x00FF00}}},
};

template <typename T, std::size_t N>
const T* find(const T (&table)[N]) {
  for (const T& row : table) {
    if (std::strcmp(row.name, setting.fault) == 0) return &row;
  }
  return nullptr;
}

template <std::size_t N>
void inject(const Fault (&faults)[N]) {
  if (const Fault* fault = find(faults)) fault->inject();
}

bool is(const char* name) { return std::strcmp(setting.fault, name) == 0; }

bool is_known() {
  return is("none") || is("damage-heap") || is("palette-segv") || is("palette-out-of-memory") ||
         is("record-unmapped") || is("stop-while-printing") || is("check-first-wait") ||
         is("file-block-refused") || is("stop-after-reap") || is("die-after-palette") ||
         find(kDecoderFaults) || find(kBeforeFilterFaults) || find(kBeforeOpenFaults) ||
         find(kBeforeReopenFaults) || find(kWhileReadingFaults) || find(kParentFaults) ||
         find(kForgeries) || find(kPaletteForgeries);
}

__attribute__((constructor)) void read_setting() {
  if (const char* fault = std::getenv("HUES_FAULT")) {
    std::snprintf(setting.fault, sizeof setting.fault, "%s", fault);
  }
  if (const char* target = std::getenv("HUES_FAULT_TARGET")) setting.target = std::atoi(target);
  setting.parent = getpid();
  // A shell without job control starts its background jobs with SIGINT ignored, and hues keeps
  // what its caller ignores: the case then stands for a caller that left it at its default, as
  // an interactive shell's foreground job has it.
  if (std::getenv("HUES_FAULT_DEFAULT_SIGINT") != nullptr) std::signal(SIGINT, SIG_DFL);
  if (!is_known()) {
    std::fprintf(stderr, "HUES_FAULT=%s: not built for this architecture\n", setting.fault);
    _exit(77);
  }
}

// The bytes in front of the decoder's copy of the file, where a heap underflow writes.
void damage_heap_before(unsigned char* buffer) { std::memset(buffer - 32, 0xA5, 32); }

}  // namespace

// open reads its third argument only with O_CREAT or O_TMPFILE, and so do its wrappers.
int open_after_faults(int (*real)(const char*, int, ...), const char* path, int flags,
                      std::va_list arguments) {
  const bool image = std::strcmp(path, "x.png") == 0;
  if (image && (flags & O_PATH) != 0) inject(kBeforeOpenFaults);
  if (image && (flags & O_PATH) == 0) inject(kBeforeReopenFaults);
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return real(path, flags);
  return real(path, flags, va_arg(arguments, unsigned));
}

// hues reads the header with a read of 8 bytes, the rest with larger ones.
extern "C" ssize_t __wrap_read(int file, void* buffer, std::size_t count) {
  if (count > 8) inject(kWhileReadingFaults);
  return __real_read(file, buffer, count);
}

extern "C" int __wrap_open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int file = open_after_faults(__real_open, path, flags, arguments);
  va_end(arguments);
  return file;
}

extern "C" int __wrap_open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int file = open_after_faults(__real_open64, path, flags, arguments);
  va_end(arguments);
  return file;
}

extern "C" int __wrap_prctl(int option, unsigned long a2, unsigned long a3, unsigned long a4,
                            unsigned long a5) {
  if (option == PR_SET_PDEATHSIG) setting.in_child = true;
  if (option == PR_SET_DUMPABLE && setting.in_child) inject(kBeforeFilterFaults);
  // The child's first call: the parent dies before it, and the child is an orphan already.
  if (option == PR_SET_PDEATHSIG && is("parent-dies-first")) {
    kill(setting.parent, SIGKILL);
    while (getppid() == setting.parent) {
    }
  }
  return __real_prctl(option, a2, a3, a4, a5);
}

bool wrapped_decode_sampled_png(unsigned char* data, const PngLayout& layout, SampledImage& image,
                                const SampledRowSink& take_row) {
  inject(kDecoderFaults);
  if (is("damage-heap")) damage_heap_before(data);
  if (const Forgery* forgery = find(kForgeries)) {
    // Without decoding the file at all: one green sample.
    image = {forgery->width, forgery->height, forgery->channels};
    take_row({{0, 255, 0}});
    return true;
  }
  return real_decode_sampled_png(data, layout, image, take_row);
}

Palette wrapped_palette_of_buckets(const BucketMap& buckets, std::uint64_t sampled) {
  if (const PaletteForgery* forgery = find(kPaletteForgeries)) return forgery->palette;
  if (is("palette-segv")) touch(unreadable_page);
  memory_exhausted = is("palette-out-of-memory");
  return real_palette_of_buckets(buckets, sampled);
}

// The memory the record is handed back in is refused, as under an address-space cap.
bool refuses(int flags) { return is("record-unmapped") && (flags & MAP_SHARED) != 0; }

extern "C" void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int file,
                             off_t offset) {
  if (refuses(flags)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return __real_mmap(address, length, protection, flags, file, offset);
}

extern "C" void* __wrap_mmap64(void* address, std::size_t length, int protection, int flags,
                               int file, off64_t offset) {
  if (refuses(flags)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return __real_mmap64(address, length, protection, flags, file, offset);
}

// A kernel before 5.9 has no close_range.
extern "C" int __wrap_close_range(unsigned first, unsigned last, int flags) {
  if (is("spin-without-close-range")) {
    errno = ENOSYS;
    return -1;
  }
  return __real_close_range(first, last, flags);
}

extern "C" void* __wrap_malloc(std::size_t size) {
  return memory_exhausted ? nullptr : __real_malloc(size);
}

// The block the file is read into, in the parent, refused: a file too large to hold.
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (is("file-block-refused") && !setting.in_child) return nullptr;
  return __real_calloc(count, size);
}

// SIGTERM's handler as hues installed it, so that a fault can deliver the signal at a point of
// its choosing where the parent's filter refuses raise: a handler runs on the one thread anyway.
void (*stop_handler)(int) = nullptr;

extern "C" int __wrap_sigaction(int signal, const struct sigaction* action,
                                struct sigaction* previous) {
  if (signal == SIGTERM && action != nullptr && action->sa_handler != SIG_IGN &&
      action->sa_handler != SIG_DFL) {
    stop_handler = action->sa_handler;
  }
  return __real_sigaction(signal, action, previous);
}

// A stop signal once the run's outcome is decided, as the palette is appended: the handler
// hues installed, as the parent's filter refuses raise.
extern "C" void __wrap__Z14append_paletteR6OutputRK7Palette(Output& output,
                                                            const Palette& palette) {
  if (is("stop-while-printing") && stop_handler != nullptr) stop_handler(SIGTERM);
  __real__Z14append_paletteR6OutputRK7Palette(output, palette);
}

// A stop signal between the handlers and the child's pid: it must wait for the pid.
extern "C" pid_t __wrap_fork() {
  if (is("stop-before-fork")) raise(SIGTERM);
  return __real_fork();
}

// Only the parent waits, and the child has ended when the first wait returns: a fault then kills
// the parent alone, and leaves nothing of the run behind.
// Once it is reaped (the second wait), a stop signal may come before the output leaves.
// Whether the child is still there to be reaped: until the parent reaps it on purpose, its pid
// must stay its own, so that no handler's kill reaches another process.
bool child_still_waitable(id_t child) {
  siginfo_t probe{};
  return __real_waitid(P_PID, child, &probe, WEXITED | WNOHANG | WNOWAIT) == 0;
}

extern "C" int __wrap_waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
  static bool first = true;
  const int waited = __real_waitid(type, id, info, options);
  // The status the fault build ends with when the first wait reaped the child.
  constexpr int kReapedTooSoon = 3;
  if (first && is("check-first-wait") && !child_still_waitable(id)) __real__exit(kReapedTooSoon);
  first = false;
  setting.child = id;
  inject(kParentFaults);
  if ((options & WNOWAIT) == 0 && is("stop-after-reap") && stop_handler != nullptr) {
    stop_handler(SIGTERM);
  }
  return waited;
}

// The child dies with its palette handed back, before it exits. In a static build the C
// library's own exit comes here too, in the parent under its filter.
extern "C" [[noreturn]] void __wrap__exit(int status) {
  if (is("die-after-palette") && setting.in_child) segmentation_fault();
  __real__exit(status);
}
