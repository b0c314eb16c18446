#include <fcntl.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "image_sniff.h"
#include "jpeg_huffman_guard.h"
#include "palette.h"
#include "png_size_guard.h"
#include "sandbox.h"
#include "zeroed_alloc.h"

namespace {

constexpr char kDecodeFailure[] = "Failed to load image\n";
// The faults a broken decoder raises (a trap instruction is SIGTRAP on arm64, ppc64el and
// mips64el), the sandbox's refusal, and the caps users set from outside (timeout's SIGTERM,
// ulimit -t's SIGXCPU): from the sandbox on, each ends the run as a decoding failure. The filter
// refuses rt_sigaction, so nothing after it can put other handlers back.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL,  SIGTRAP, SIGFPE,
                                 SIGABRT, SIGSYS, SIGTERM, SIGXCPU};
// Holds all a run prints whenever the path is one the system accepts (under PATH_MAX), so that
// the whole output leaves in one write.
constexpr std::size_t kOutputCapacity = 16 * 1024;

// Everything the run prints, until it is written at the end.
struct Output {
  std::size_t length;
  bool lost;  // a write of it failed
  char text[kOutputCapacity + sizeof kDecodeFailure];
};

// The one state a signal handler has to reach: the crash report is this output and the failure.
Output run_output;

enum class PathStatus { kRegularFile, kMissingOrNotRegular, kAccessDenied };

bool has_help_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

PathStatus query_path(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) {
    return errno == EACCES ? PathStatus::kAccessDenied : PathStatus::kMissingOrNotRegular;
  }
  return S_ISREG(status.st_mode) ? PathStatus::kRegularFile : PathStatus::kMissingOrNotRegular;
}

// Only async-signal-safe calls: the crash handler uses it too.
bool write_all(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

void send_output(Output& output) {
  if (!write_all(output.text, output.length)) output.lost = true;
  output.length = 0;
}

// Only a path longer than the buffer can fill it: what is held then leaves early.
ssize_t append_to_output(void* cookie, const char* text, std::size_t length) {
  Output& output = *static_cast<Output*>(cookie);
  if (length > kOutputCapacity - output.length) send_output(output);
  if (length > kOutputCapacity) {
    if (!write_all(text, length)) output.lost = true;
  } else {
    std::memcpy(output.text + output.length, text, length);
    output.length += length;
  }
  return static_cast<ssize_t>(length);
}

// The palette stage prints with stdio: stdout becomes a stream that appends each piece to the
// run's output at once, so that nothing sits in a buffer of stdio's own.
bool print_into(Output& output) {
  cookie_io_functions_t functions{};
  functions.write = append_to_output;
  std::FILE* stream = fopencookie(&output, "w", functions);
  if (stream == nullptr) return false;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  stdout = stream;
  return true;
}

// Sends the run's output in one write; output that never arrived makes the run a failure.
int finish_run(int status) {
  send_output(run_output);
  return run_output.lost ? 1 : status;
}

// The file's bytes, in a block of the decoder's allocator: large ones come in huge pages the
// kernel zeroes, which a read fills with the fewest page faults.
struct FileBytes {
  struct Free {
    void operator()(unsigned char* block) const { zeroed_free(block); }
  };
  using Block = std::unique_ptr<unsigned char[], Free>;
  Block data;
  std::size_t size;
};

// Reads into `block` from `filled` up to `capacity` bytes, until the file ends or a read fails.
std::size_t read_into(int file, unsigned char* block, std::size_t filled, std::size_t capacity) {
  while (filled < capacity) {
    const ssize_t got = read(file, block + filled, capacity - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// The whole file, read once and closed, so that the bytes checked are the bytes decoded and no
// descriptor is left for the decoder. A file that grows or shrinks meanwhile is what was read,
// up to the most the decoder takes; a read error ends it likewise. Empty when the file cannot be
// opened, or its bytes not held.
std::optional<FileBytes> read_file(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  constexpr std::size_t kMostBytes = INT_MAX;
  constexpr std::size_t kGrowth = 64 * 1024;
  struct stat status;
  const off_t size = fstat(file, &status) == 0 ? status.st_size : 0;
  // One step more than fstat says, so that a file that did not grow ends with a read of 0.
  std::size_t capacity = std::min(static_cast<std::size_t>(size) + kGrowth, kMostBytes);
  FileBytes bytes{FileBytes::Block(static_cast<unsigned char*>(zeroed_malloc(capacity))), 0};
  while (bytes.data) {
    bytes.size = read_into(file, bytes.data.get(), bytes.size, capacity);
    if (bytes.size < capacity || capacity == kMostBytes) break;
    capacity = std::min(capacity + std::max(kGrowth, capacity / 2), kMostBytes);
    // A failed realloc leaves the block as it was, for the reset to free.
    void* grown = zeroed_realloc(bytes.data.get(), capacity);
    if (grown != nullptr) static_cast<void>(bytes.data.release());
    bytes.data.reset(static_cast<unsigned char*>(grown));
  }
  close(file);
  if (!bytes.data) return std::nullopt;
  return bytes;
}

void report_crash(int) {
  Output& output = run_output;
  std::memcpy(output.text + output.length, kDecodeFailure, sizeof kDecodeFailure - 1);
  write_all(output.text, output.length + sizeof kDecodeFailure - 1);
  _exit(1);
}

// The decoder may still hold faults nobody has found, and the sandbox turns any forbidden act
// into SIGSYS: a signal that would kill the process ends the run as a decoding failure instead.
// The handler runs on a stack of its own, so that a stack overflow is caught too.
void contain_crashes() {
  static unsigned char handler_stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = handler_stack;
  alternate.ss_size = sizeof handler_stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = report_crash;
  action.sa_flags = SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

// The palette's lists may not fit in what a huge decode left of the memory: the image then
// counts as one that could not be loaded, rather than ending in an uncaught exception.
void fail_out_of_memory() {
  std::fputs(kDecodeFailure, stdout);
  std::_Exit(finish_run(1));
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away is output that could not be written: status 1, not death by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (!print_into(run_output)) return 1;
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
  if (status == PathStatus::kMissingOrNotRegular) {
    std::printf("File not found: %s\n", path);
    return finish_run(1);
  }
  const auto bytes = status == PathStatus::kRegularFile ? read_file(path) : std::nullopt;
  if (!bytes) {
    std::fputs("Cannot open file!\n", stdout);
    return finish_run(1);
  }
  // A file shorter than the header leaves zeros, never stale bytes.
  unsigned char header[8] = {};
  std::memcpy(header, bytes->data.get(), std::min(bytes->size, sizeof header));

  const bool png = is_png(header);
  const bool jpeg = !png && is_jpeg(header);
  if (!png && !jpeg) {
    std::fputs("Unkown format!\n", stdout);
    return finish_run(1);
  }
  std::fputs(png ? "PNG detected\n" : "JPEG detected\n", stdout);
  if ((jpeg && !has_safe_huffman_tables(bytes->data.get(), bytes->size)) ||
      (png && !has_safe_png_size(bytes->data.get(), bytes->size))) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }

  contain_crashes();
  enter_sandbox();
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes->data.get(), static_cast<int>(bytes->size),
                                                &width, &height, &channels, 3);
  if (pixels == nullptr) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }
  std::printf("Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", width, height, channels);
  extract_palette(pixels, width, height);
  stbi_image_free(pixels);
  return finish_run(0);
}
