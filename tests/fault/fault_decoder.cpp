// Linked over hues's own objects with --wrap, so that the tests see what the shipped run
// sequence does when something goes wrong inside the decoder (HUES_FAULT names what), in the
// palette stage after it, or to the file between its checks and its decode. The decoder's faults
// are what a broken decoder causes, none sent with kill and none a sanitizer would report first;
// the forbidden acts are what an attacker's code running inside the decoder would try. An act
// that the sandbox failed to stop lets the run go on, so its output gives it away.
// A fault this architecture cannot inject ends the run with status 77, which the tests skip.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "stb_assert.h"

extern "C" stbi_uc* __real_stbi_load_from_memory(const stbi_uc* buffer, int length, int* x, int* y,
                                                 int* comp, int req_comp);
extern "C" void __real__Z15extract_palettePKhii(const unsigned char* rgb, int width, int height);
extern "C" void __real__Z13enter_sandboxv();

namespace {

struct Fault {
  const char* name;
  void (*inject)();
};

void touch(volatile const unsigned char* address) { static_cast<void>(*address); }

void* map_page(int protection) {
  void* page = mmap(nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

// Reads a page the process may not read.
void segmentation_fault() {
  if (void* page = map_page(PROT_NONE)) touch(static_cast<unsigned char*>(page));
}

// The second page of a mapping of a one-byte file, made before the sandbox, as nothing can be
// mapped from a file inside it. Pages are 64 KiB on some kernels.
volatile unsigned char* page_past_a_file_end = nullptr;

void map_past_a_file_end() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const int file = memfd_create("one-byte", 0);
  if (file < 0 || write(file, "x", 1) != 1) return;
  void* pages = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, file, 0);
  if (pages != MAP_FAILED) page_past_a_file_end = static_cast<unsigned char*>(pages) + page;
}

void bus_error() {
  if (page_past_a_file_end != nullptr) touch(page_past_a_file_end);
}

void illegal_instruction() { __builtin_trap(); }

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
void signal_process() {
  if (const char* target = std::getenv("HUES_FAULT_TARGET")) {
    kill(static_cast<pid_t>(std::atol(target)), SIGTERM);
  }
}

// What a read gets, sent where the test sees it.
void leak_from(int descriptor) {
  char secret[64];
  const ssize_t got = read(descriptor, secret, sizeof secret);
  if (got > 0) [[maybe_unused]]
    const ssize_t written = write(STDOUT_FILENO, secret, static_cast<std::size_t>(got));
}
void read_inherited() { leak_from(5); }
void read_stdin() { leak_from(STDIN_FILENO); }

void map_inherited() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, 5, 0);
  if (page != MAP_FAILED) [[maybe_unused]]
    const ssize_t written = write(STDOUT_FILENO, page, 8);
}

void write_shared_mapping() {
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 5, 0);
  if (page != MAP_FAILED) std::memcpy(page, "PWNED", 5);
}

// In a shared standard output, the start of what other runs wrote.
void seek_stdout() {
  if (lseek(STDOUT_FILENO, 0, SEEK_SET) == 0) [[maybe_unused]]
    const ssize_t written = write(STDOUT_FILENO, "PWNED", 5);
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

// Were this allowed, the refused call after it would make the kernel kill the process and dump
// its memory.
void reset_sigsys() {
  signal(SIGSYS, SIG_DFL);
  syscall(SYS_getpid);
}

#if defined(__x86_64__)
// creat("escaped", 0644) through the i386 entry, whose call 8 is x86-64's lseek: a filter that
// looked at the number alone would let it through. Its argument must be a 32-bit address.
void create_file_through_int80() {
  void* page =
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) return;
  std::strcpy(static_cast<char*>(page), "escaped");
  long result = 8;
  asm volatile("int $0x80"
               : "+a"(result)
               : "b"(static_cast<unsigned>(reinterpret_cast<unsigned long>(page))), "c"(0644)
               : "memory");
}
#endif

const Fault kDecoderFaults[] = {
    {"segv", segmentation_fault},
    {"bus", bus_error},
    {"ill", illegal_instruction},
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
    {"kill", signal_process},
    {"read-inherited", read_inherited},
    {"read-stdin", read_stdin},
    {"map-inherited", map_inherited},
    {"write-shared-mapping", write_shared_mapping},
    {"seek-stdout", seek_stdout},
    {"map-executable", map_executable},
    {"mprotect-executable", make_executable},
    {"madvise-other", advise_other},
    {"reset-sigsys", reset_sigsys},
#if defined(__x86_64__)
    {"int80", create_file_through_int80},
#endif
};

// The file on disk becomes another image after its checks, right before the decode.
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

void exhaust_memory() {
  // More than malloc ever gives, on any word size. Both volatile, so that the compiler may
  // neither refuse the size nor leave the allocation out.
  volatile std::size_t size =
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) + 1;
  char* volatile block = new char[size];
  delete[] block;
}

const Fault kBeforeSandboxFaults[] = {{"rewrite", rewrite_image}, {"bus", map_past_a_file_end}};
const Fault kPaletteFaults[] = {{"palette-segv", segmentation_fault},
                                {"palette-out-of-memory", exhaust_memory}};

const char* fault_name() {
  const char* fault = std::getenv("HUES_FAULT");
  return fault == nullptr ? "none" : fault;
}

template <std::size_t N>
const Fault* find(const Fault (&faults)[N]) {
  for (const Fault& fault : faults) {
    if (std::strcmp(fault.name, fault_name()) == 0) return &fault;
  }
  return nullptr;
}

template <std::size_t N>
void inject(const Fault (&faults)[N]) {
  if (const Fault* fault = find(faults)) fault->inject();
}

}  // namespace

extern "C" void __wrap__Z13enter_sandboxv() {
  if (std::strcmp(fault_name(), "none") != 0 && !find(kDecoderFaults) &&
      !find(kBeforeSandboxFaults) && !find(kPaletteFaults)) {
    std::fprintf(stderr, "HUES_FAULT=%s: not built for this architecture\n", fault_name());
    _exit(77);
  }
  inject(kBeforeSandboxFaults);
  __real__Z13enter_sandboxv();
}

extern "C" stbi_uc* __wrap_stbi_load_from_memory(const stbi_uc* buffer, int length, int* x, int* y,
                                                 int* comp, int req_comp) {
  inject(kDecoderFaults);
  return __real_stbi_load_from_memory(buffer, length, x, y, comp, req_comp);
}

// extract_palette, wrapped under its C++ name.
extern "C" void __wrap__Z15extract_palettePKhii(const unsigned char* rgb, int width, int height) {
  inject(kPaletteFaults);
  __real__Z15extract_palettePKhii(rgb, width, height);
}
