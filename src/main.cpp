#include <signal.h>
#include <stb_image.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "image_sniff.h"
#include "jpeg_huffman_guard.h"
#include "palette.h"
#include "sandbox.h"

namespace {

constexpr char kDecodeFailure[] = "Failed to load image\n";
// The faults a broken decoder raises, the sandbox's refusal, and the caps users set from outside
// (timeout's SIGTERM, ulimit -t's SIGXCPU): each ends a decode as a decoding failure.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL,  SIGFPE,
                                 SIGABRT, SIGSYS, SIGTERM, SIGXCPU};
// Holds all a run prints whenever the path is one the system accepts (under PATH_MAX): with
// stdout fully buffered in it, the whole output leaves in one write.
constexpr std::size_t kOutputCapacity = 16 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class PathStatus { kRegularFile, kNotFound, kAccessDenied };

// What a crash inside the decoder prints: the trace so far and the failure line, in one piece.
struct CrashReport {
  std::size_t length;
  char text[kOutputCapacity + sizeof kDecodeFailure];
};

// The crash handler's stack, with its report at the base, where the handler finds it through
// sigaltstack: the stack grows down from the far end and never reaches it.
struct HandlerStack {
  CrashReport report;
  alignas(16) unsigned char stack[64 * 1024];
};

// The handlers and the stack that were in place before decoding.
struct SavedHandlers {
  stack_t stack;
  struct sigaction actions[std::size(kFatalSignals)];
};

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

// The walk looks for markers in every byte, entropy-coded data included, so the file is mapped
// and populated in one call rather than read through the stream or faulted in page by page.
bool jpeg_tables_are_safe(std::FILE* file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file), 0);
  if (data == MAP_FAILED) return false;
  const bool safe = has_safe_huffman_tables(static_cast<const unsigned char*>(data), size);
  munmap(data, size);
  return safe;
}

// Only async-signal-safe calls: neither the decoder's state nor stdio's is to be trusted.
void write_all(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void report_decoder_crash(int) {
  stack_t current;
  sigaltstack(nullptr, &current);
  const CrashReport& report = static_cast<const HandlerStack*>(current.ss_sp)->report;
  write_all(report.text, report.length);
  _exit(1);
}

void prepare_report(CrashReport& report, const char* trace, std::size_t trace_length) {
  std::memcpy(report.text, trace, trace_length);
  std::memcpy(report.text + trace_length, kDecodeFailure, sizeof kDecodeFailure - 1);
  report.length = trace_length + sizeof kDecodeFailure - 1;
}

// The decoder may still hold faults nobody has found, and the sandbox turns any forbidden act
// into SIGSYS: a signal that would kill the process ends the run as a decoding failure instead.
SavedHandlers contain_crashes(HandlerStack& handler_stack) {
  SavedHandlers saved{};
  stack_t alternate{};
  alternate.ss_sp = &handler_stack;
  alternate.ss_size = sizeof handler_stack;
  sigaltstack(&alternate, &saved.stack);
  struct sigaction action {};
  action.sa_handler = report_decoder_crash;
  action.sa_flags = SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &saved.actions[i]);
  }
  return saved;
}

// A crash after decoding is a fault of hues's own, not of the file, and is not hidden.
void restore_handlers(const SavedHandlers& saved) {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &saved.actions[i], nullptr);
  }
  sigaltstack(&saved.stack, nullptr);
}

// Decodes the stream that was sniffed, so the bytes checked are the bytes decoded, with nothing
// left to open. `trace` is what the run has printed so far (the start of `output`).
unsigned char* decode_contained(std::FILE* file, const char* trace, std::size_t trace_length,
                                int* width, int* height, int* channels) {
  // Left unwritten beyond the report, so that its pages cost nothing unless a fault needs them.
  const std::unique_ptr<HandlerStack> handler_stack(new HandlerStack);
  prepare_report(handler_stack->report, trace, trace_length);
  std::rewind(file);
  const SavedHandlers saved = contain_crashes(*handler_stack);
  enter_sandbox();
  unsigned char* pixels = stbi_load_from_file(file, width, height, channels, 3);
  restore_handlers(saved);
  return pixels;
}

// Sends the run's output in one write; output that never arrived makes the run a failure.
int finish_run(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return status;
}

// The palette's lists may not fit in what a huge decode left of the memory: the image then
// counts as one that could not be loaded, rather than ending in an uncaught exception.
void fail_out_of_memory() {
  std::fputs(kDecodeFailure, stdout);
  std::_Exit(finish_run(1));
}

}  // namespace

int main(int argc, char** argv) {
  // stdio keeps this buffer until the process exits, after main's locals are gone.
  static char output[kOutputCapacity];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  std::set_new_handler(fail_out_of_memory);

  if (has_help_flag(argc, argv)) {
    std::fputs("help flag detected!", stdout);
    return finish_run(0);
  }
  if (argc != 2) {
    std::printf("Please specify image file. %s imagefile.jpg", argc > 0 ? argv[0] : "hues");
    return finish_run(1);
  }
  const char* path = argv[1];
  std::printf("File: %s\n", path);

  const PathStatus status = query_path(path);
  if (status == PathStatus::kNotFound) {
    std::printf("File not found: %s\n", path);
    return finish_run(1);
  }
  const File file(status == PathStatus::kRegularFile ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    std::fputs("Cannot open file!\n", stdout);
    return finish_run(1);
  }
  // A file shorter than the header leaves zeros, never stale bytes, so how many arrived is moot.
  unsigned char header[8] = {};
  [[maybe_unused]] const std::size_t header_bytes =
      std::fread(header, 1, sizeof header, file.get());

  const bool png = is_png(header);
  const bool jpeg = !png && is_jpeg(header);
  if (!png && !jpeg) {
    std::fputs("Unkown format!\n", stdout);
    return finish_run(1);
  }
  std::fputs(png ? "PNG detected\n" : "JPEG detected\n", stdout);
  if (jpeg && !jpeg_tables_are_safe(file.get())) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }

  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels =
      decode_contained(file.get(), output, __fpending(stdout), &width, &height, &channels);
  if (pixels == nullptr) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }
  std::printf("Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", width, height, channels);
  extract_palette(pixels, width, height);
  stbi_image_free(pixels);
  return finish_run(0);
}
