#include <fcntl.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "image_sniff.h"
#include "jpeg_huffman_guard.h"
#include "palette.h"

namespace {

constexpr char kDecodeFailure[] = "Failed to load image\n";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class PathStatus { kRegularFile, kNotFound, kAccessDenied };

bool has_help_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

PathStatus query_path(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) {
    return errno == EACCES ? PathStatus::kAccessDenied : PathStatus::kNotFound;
  }
  return S_ISREG(status.st_mode) ? PathStatus::kRegularFile : PathStatus::kNotFound;
}

// A file shorter than the header leaves zeros, never stale bytes.
void read_header(std::FILE* file, unsigned char (&header)[8]) {
  std::memset(header, 0, sizeof header);
  if (std::fread(header, 1, sizeof header, file) < sizeof header) std::clearerr(file);
}

// Maps the whole file rather than reading it: only the segment headers are touched.
bool jpeg_tables_are_safe(std::FILE* file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  // One populate call costs less than a fault per page of a large file.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file), 0);
  if (data == MAP_FAILED) return false;
  const bool safe = has_safe_huffman_tables(static_cast<const unsigned char*>(data), size);
  munmap(data, size);
  return safe;
}

void report_decoder_crash(int) {
  // Only async-signal-safe calls: the decoder's state is not to be trusted any more.
  [[maybe_unused]] const ssize_t written =
      write(STDOUT_FILENO, kDecodeFailure, sizeof kDecodeFailure - 1);
  _exit(1);
}

// The decoder may still hold faults nobody has found; one that kills the process ends the run
// as a decoding failure. A handler on its own stack suffices and costs nothing when unused.
unsigned char* decode_contained(const char* path, int* width, int* height, int* channels) {
  static constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
  // Left unwritten, so that its pages cost nothing unless a fault needs them.
  constexpr std::size_t kHandlerStackSize = 64 * 1024;
  const std::unique_ptr<char[]> handler_stack(new char[kHandlerStackSize]);
  stack_t alternate{};
  alternate.ss_sp = handler_stack.get();
  alternate.ss_size = kHandlerStackSize;
  stack_t previous_stack{};
  sigaltstack(&alternate, &previous_stack);
  struct sigaction action {};
  action.sa_handler = report_decoder_crash;
  action.sa_flags = SA_ONSTACK;
  sigfillset(&action.sa_mask);
  struct sigaction previous[std::size(kFatalSignals)];
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &previous[i]);
  }
  unsigned char* pixels = stbi_load(path, width, height, channels, 3);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &previous[i], nullptr);
  }
  sigaltstack(&previous_stack, nullptr);
  return pixels;
}

// Output that never arrived is a failure, whatever happened before it.
int flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (has_help_flag(argc, argv)) {
    std::fputs("help flag detected!", stdout);
    return flushed(0);
  }
  if (argc != 2) {
    std::printf("Please specify image file. %s imagefile.jpg", argc > 0 ? argv[0] : "hues");
    return flushed(1);
  }
  const char* path = argv[1];
  std::printf("File: %s\n", path);

  const PathStatus status = query_path(path);
  if (status == PathStatus::kNotFound) {
    std::printf("File not found: %s\n", path);
    return flushed(1);
  }
  const File file(status == PathStatus::kRegularFile ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    std::fputs("Cannot open file!\n", stdout);
    return flushed(1);
  }
  unsigned char header[8];
  read_header(file.get(), header);

  if (is_png(header)) {
    std::fputs("PNG detected\n", stdout);
  } else if (is_jpeg(header)) {
    std::fputs("JPEG detected\n", stdout);
  } else {
    std::fputs("Unkown format!\n", stdout);
    return flushed(1);
  }

  if (is_jpeg(header) && !jpeg_tables_are_safe(file.get())) {
    std::fputs(kDecodeFailure, stdout);
    return flushed(1);
  }
  // What was printed so far must survive a crash inside the decoder.
  std::fflush(stdout);
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = decode_contained(path, &width, &height, &channels);
  if (pixels == nullptr) {
    std::fputs(kDecodeFailure, stdout);
    return flushed(1);
  }
  std::printf("Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", width, height, channels);
  extract_palette(pixels, width, height);
  stbi_image_free(pixels);
  return flushed(0);
}
