// The project's decoder unit, with stbi_load first raising the fault that HUES_FAULT names, so
// that the tests see what main does when the decoder dies in each way it can. Each fault is what
// a broken decoder causes: a CPU trap or the C library's abort, none sent with kill, and none
// that a sanitizer would report before the signal is raised.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define stbi_load decoder_stbi_load
#include "stb_image_impl.cpp"
#undef stbi_load

namespace {

void touch(volatile const unsigned char* address) { static_cast<void>(*address); }

// Reads a page the process may not read.
void segmentation_fault() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) touch(static_cast<unsigned char*>(page));
}

// Reads a mapped page past the end of the file behind it.
void bus_error() {
  std::FILE* empty = std::tmpfile();
  if (empty == nullptr) return;
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fileno(empty), 0);
  if (page != MAP_FAILED) touch(static_cast<unsigned char*>(page));
}

// An integer division by zero, hidden from the sanitizer so that the CPU traps it.
__attribute__((no_sanitize("integer-divide-by-zero"))) void arithmetic_fault() {
  // Both operands volatile: a known dividend lets the compiler replace the division.
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}

void inject(const char* fault) {
  if (std::strcmp(fault, "segv") == 0) segmentation_fault();
  if (std::strcmp(fault, "bus") == 0) bus_error();
  if (std::strcmp(fault, "ill") == 0) __builtin_trap();
  if (std::strcmp(fault, "fpe") == 0) arithmetic_fault();
  if (std::strcmp(fault, "abort") == 0) std::abort();
  STBI_ASSERT(std::strcmp(fault, "assert") != 0);
}

}  // namespace

extern "C" stbi_uc* stbi_load(char const* filename, int* x, int* y, int* comp, int req_comp) {
  if (const char* fault = std::getenv("HUES_FAULT")) inject(fault);
  return decoder_stbi_load(filename, x, y, comp, req_comp);
}
