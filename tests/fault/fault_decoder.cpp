// Linked over hues's own objects with --wrap, so that the tests see what the shipped run
// sequence does when something goes wrong inside the decoder (HUES_FAULT names what) or in the
// palette stage after it. The decoder's faults are what a broken decoder causes, none sent with
// kill and none a sanitizer would report first; the forbidden acts are what an attacker's code
// running inside the decoder would try. An act that the sandbox failed to stop lets the run go
// on, so its output gives it away.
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
#include <limits>
#include <new>

#include "stb_assert.h"

extern "C" stbi_uc* __real_stbi_load_from_file(std::FILE* file, int* x, int* y, int* comp,
                                               int req_comp);
extern "C" void __real__Z15extract_palettePKhii(const unsigned char* rgb, int width, int height);

namespace {

bool is_fault(const char* name) {
  const char* fault = std::getenv("HUES_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

void touch(volatile const unsigned char* address) { static_cast<void>(*address); }

// Reads a page the process may not read.
void segmentation_fault() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) touch(static_cast<unsigned char*>(page));
}

// Reads the second page of a mapping of the image, a file shorter than one page.
void bus_error(std::FILE* image) {
  void* pages = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fileno(image), 0);
  if (pages != MAP_FAILED) touch(static_cast<unsigned char*>(pages) + 4096);
}

// An integer division by zero, hidden from the sanitizer so that the CPU traps it.
__attribute__((no_sanitize("integer-divide-by-zero"))) void arithmetic_fault() {
  // Both operands volatile: a known dividend lets the compiler replace the division.
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}

// Deep enough to run off the end of any stack; the depth hides from the compiler that it does.
void overflow_stack(unsigned depth) {
  volatile unsigned char frame[4096];
  frame[0] = static_cast<unsigned char>(depth);
  if (depth > 0) overflow_stack(depth - 1);
  touch(frame);
}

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

void signal_process() {
  if (const char* target = std::getenv("HUES_FAULT_TARGET")) {
    kill(static_cast<pid_t>(std::atol(target)), SIGTERM);
  }
}

void fork_child() {
  if (fork() == 0) _exit(0);
}

void inject_into_decoder(std::FILE* image) {
  if (is_fault("segv")) segmentation_fault();
  if (is_fault("bus")) bus_error(image);
  if (is_fault("ill")) __builtin_trap();
  if (is_fault("fpe")) arithmetic_fault();
  if (is_fault("abort")) std::abort();
  STBI_ASSERT(!is_fault("assert"));
  if (is_fault("stack-overflow")) overflow_stack(std::numeric_limits<unsigned>::max());
  if (is_fault("stderr")) [[maybe_unused]]
    const ssize_t written = write(STDERR_FILENO, "escaped\n", 8);
  if (is_fault("open")) close(open("x.png", O_RDONLY));
  if (is_fault("create")) close(open("escaped", O_WRONLY | O_CREAT, 0644));
  if (is_fault("exec")) execl("/bin/sh", "sh", "-c", "echo escaped", nullptr);
  if (is_fault("socket")) close(socket(AF_INET, SOCK_STREAM, 0));
  if (is_fault("fork")) fork_child();
  if (is_fault("kill")) signal_process();
  if (is_fault("int80")) create_file_through_int80();
}

}  // namespace

extern "C" stbi_uc* __wrap_stbi_load_from_file(std::FILE* file, int* x, int* y, int* comp,
                                               int req_comp) {
  inject_into_decoder(file);
  return __real_stbi_load_from_file(file, x, y, comp, req_comp);
}

// extract_palette, wrapped under its C++ name.
extern "C" void __wrap__Z15extract_palettePKhii(const unsigned char* rgb, int width, int height) {
  if (is_fault("palette-segv")) segmentation_fault();
  if (is_fault("palette-out-of-memory")) {
    // Kept in a volatile, so that the compiler may not leave the allocation out.
    char* volatile block = new char[std::numeric_limits<std::size_t>::max() / 4];
    delete[] block;
  }
  __real__Z15extract_palettePKhii(rgb, width, height);
}
