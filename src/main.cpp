#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "decode.h"
#include "image_sniff.h"
#include "jpeg_guard.h"
#include "palette.h"
#include "png_size_guard.h"
#include "read_file.h"
#include "sandbox.h"
#include "terminal_text.h"

namespace {

constexpr char kDecodeFailure[] = "Failed to load image\n";
// The caps users set from outside (timeout's SIGTERM, ulimit -t's SIGXCPU) end a decode as a
// decoding failure; Ctrl-C and a hang-up end hues by that signal, so that a shell loop stops.
constexpr int kStopSignals[] = {SIGTERM, SIGXCPU, SIGINT, SIGHUP};
// Holds all a run prints whenever the path is one the system accepts (under PATH_MAX), so that
// the whole output leaves in one write.
constexpr std::size_t kOutputCapacity = 16 * 1024;

// Everything the run prints, until it is written at the end.
struct Output {
  std::size_t length;
  bool lost;  // a write of it failed
  char text[kOutputCapacity];
};

// What a stop signal's handler has to reach: the child to end with the run, and whether the
// output has begun to leave, after which nothing more may be written.
struct Run {
  Output output;
  volatile pid_t child;
  volatile pid_t self;
  volatile std::sig_atomic_t stopped;
  volatile std::sig_atomic_t writing;
};

Run run;

enum class PathStatus { kRegularFile, kMissingOrNotRegular, kAccessDenied };

bool has_help_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

PathStatus query_path(const char* path, struct stat& status) {
  if (stat(path, &status) != 0) {
    return errno == EACCES ? PathStatus::kAccessDenied : PathStatus::kMissingOrNotRegular;
  }
  return S_ISREG(status.st_mode) ? PathStatus::kRegularFile : PathStatus::kMissingOrNotRegular;
}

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

// The run prints with stdio: stdout becomes a stream that appends each piece to the run's output
// at once, so that nothing sits in a buffer of stdio's own.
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
  run.writing = 1;
  send_output(run.output);
  return run.output.lost ? 1 : status;
}

void stop_run(int signal) {
  if (run.child > 0) kill(run.child, SIGKILL);
  // Part of the output may be out already: a second copy or a message after it would garble it.
  if (run.writing) _exit(1);
  run.stopped = 1;
  // The handler was reset as it ran, so the signal, blocked until the handler returns, then
  // ends hues.
  if (signal == SIGINT || signal == SIGHUP) kill(run.self, signal);
}

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = stop_run;
  sigfillset(&action.sa_mask);
  for (const int signal : kStopSignals) {
    action.sa_flags = signal == SIGINT || signal == SIGHUP ? SA_RESETHAND : 0;
    sigaction(signal, &action, nullptr);
  }
  // An inherited SIG_IGN would have the kernel reap the child as it ends, and free its pid.
  signal(SIGCHLD, SIG_DFL);
}

struct Decoding {
  DecodeResult result;
  bool ended_cleanly;  // the child exited with success and no stop signal came
};

// Decodes in a child that can write nothing and keeps nothing of the caller's (see sandbox.h);
// the result is read once the child has ended. The parent gives up its copy of the bytes and
// all but the calls it still needs.
Decoding decode_apart(FileBytes bytes, char** argv) {
  Decoding decoding{};
  DecodeResult* shared = map_shared_result();
  if (shared == nullptr) return decoding;
  sigset_t stops;
  sigset_t caller_mask;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  // Until the child's pid is known, a stop signal waits.
  sigprocmask(SIG_BLOCK, &stops, &caller_mask);
  catch_stop_signals();
  run.self = getpid();
  const pid_t child = fork();
  if (child == 0) decode_confined(bytes.data.get(), bytes.size, *shared, argv);
  run.child = child;
  bytes.data.reset();
  sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
  if (child > 0) confine_parent(child, run.self);
  decoding.ended_cleanly = child > 0 && exited_cleanly(child) && !run.stopped;
  decoding.result = *shared;
  // Once reaped, the child's pid may be another process's: no handler may kill it then.
  run.child = 0;
  if (child > 0) reap(child);
  return decoding;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away is output that could not be written: status 1, not death by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (!print_into(run.output)) return 1;

  if (has_help_flag(argc, argv)) {
    std::fputs("help flag detected!", stdout);
    return finish_run(0);
  }
  if (argc != 2) {
    std::printf("Please specify image file. %s imagefile.jpg", argc > 0 ? argv[0] : "hues");
    return finish_run(1);
  }
  const char* path = argv[1];
  // A file name could drive the terminal it is echoed to; scripts still get it byte for byte.
  const std::string shown_path = isatty(STDOUT_FILENO) ? printable_on_terminal(path) : path;
  std::printf("File: %s\n", shown_path.c_str());

  struct stat seen;
  const PathStatus path_status = query_path(path, seen);
  FileDescriptor file(-1);
  const OpenStatus open_status = path_status == PathStatus::kRegularFile
                                     ? open_regular_file(path, seen, file)
                                     : OpenStatus::kCannotOpen;
  if (path_status == PathStatus::kMissingOrNotRegular ||
      open_status == OpenStatus::kNotRegularFile) {
    std::printf("File not found: %s\n", shown_path.c_str());
    return finish_run(1);
  }
  if (open_status == OpenStatus::kCannotOpen) {
    std::fputs("Cannot open file!\n", stdout);
    return finish_run(1);
  }
  // A file shorter than the header leaves zeros, never stale bytes.
  unsigned char header[8] = {};
  const std::size_t header_size = read_into(file.fd, header, 0, sizeof header);

  const bool png = is_png(header);
  const bool jpeg = !png && is_jpeg(header);
  if (!png && !jpeg) {
    std::fputs("Unkown format!\n", stdout);
    return finish_run(1);
  }
  std::fputs(png ? "PNG detected\n" : "JPEG detected\n", stdout);
  // A file too large to hold cannot be decoded either.
  std::optional<FileBytes> bytes = read_rest(file.fd, header, header_size);
  file.close();
  if (!bytes || (jpeg && !has_safe_huffman_tables(bytes->data.get(), bytes->size)) ||
      (png && !has_safe_png_size(bytes->data.get(), bytes->size))) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }

  const Decoding decoding = decode_apart(std::move(*bytes), argv);
  const DecodeResult& result = decoding.result;
  if (result.stage == DecodeStage::kNotDecoded || !has_valid_report(result)) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }
  std::printf("Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", result.width, result.height,
              result.channels);
  if (!decoding.ended_cleanly || !has_valid_palette(result)) {
    std::fputs(kDecodeFailure, stdout);
    return finish_run(1);
  }
  print_palette(result.palette);
  return finish_run(0);
}
