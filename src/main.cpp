#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "child.h"
#include "decode_record.h"
#include "image_sniff.h"
#include "output.h"
#include "palette.h"
#include "read_file.h"
#include "sandbox.h"
#include "terminal_text.h"

namespace {

bool has_help_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// What the trace says of the file. The path enters the output only as the run ends: the child
// that decodes is made from this process's memory, and must find no copy of it there.
struct Trace {
  const char* path;
  bool terminal;  // asked before there is a child: the parent's filter refuses isatty's ioctl
  const char* format_line;  // once the signature is known
};

// A name could drive the terminal it is echoed to; scripts still get it byte for byte.
void append_name(Output& output, const char* name, bool terminal) {
  if (terminal) {
    append_printable_on_terminal(output, name);
  } else {
    append_text(output, name);
  }
}

void append_trace(Output& output, const Trace& trace) {
  append_text(output, "File: ");
  append_name(output, trace.path, trace.terminal);
  append_text(output, "\n");
  if (trace.format_line != nullptr) append_text(output, trace.format_line);
}

// Sends the run's output in one write; output that never arrived makes the run a failure.
int finish_run(Output& output, int status) {
  begin_output();
  send_output(output);
  return output.lost ? 1 : status;
}

// The trace, then `message`; status 1.
int fail_after_trace(Output& output, const Trace& trace, const char* message) {
  append_trace(output, trace);
  append_text(output, message);
  return finish_run(output, 1);
}

int fail_to_find(Output& output, const Trace& trace) {
  append_trace(output, trace);
  append_text(output, "File not found: ");
  append_name(output, trace.path, trace.terminal);
  append_text(output, "\n");
  return finish_run(output, 1);
}

}  // namespace

int main(int argc, char** argv) {
  take_signals();
  make_undumpable();
  Output output;
  const bool terminal = isatty(STDOUT_FILENO) == 1;

  if (has_help_flag(argc, argv)) {
    append_text(output, "help flag detected!");
    return finish_run(output, 0);
  }
  if (argc != 2) {
    append_text(output, "Please specify image file. ");
    append_name(output, argc > 0 ? argv[0] : "hues", terminal);
    append_text(output, " imagefile.jpg");
    return finish_run(output, 1);
  }
  Trace trace{argv[1], terminal, nullptr};

  FileDescriptor file(-1);
  const OpenStatus open_status = open_regular_file(trace.path, file);
  if (open_status == OpenStatus::kNotFound) return fail_to_find(output, trace);
  if (open_status == OpenStatus::kCannotOpen) {
    return fail_after_trace(output, trace, "Cannot open file!\n");
  }
  // Zeroed, as the block is: the child that decodes inherits main's stack.
  unsigned char header[8] = {};
  const std::size_t header_size = read_into(file.fd, header, 0, sizeof header);

  const bool png = is_png(header, header_size);
  const bool jpeg = !png && is_jpeg(header, header_size);
  if (!png && !jpeg) return fail_after_trace(output, trace, "Unkown format!\n");
  trace.format_line = png ? "PNG detected\n" : "JPEG detected\n";
  // A file too large to hold cannot be decoded either; nor one a stop signal came during.
  std::optional<FileBytes> bytes = read_rest(file.fd, header, header_size, was_stopped);
  file.close();
  if (!bytes || was_stopped()) return fail_after_trace(output, trace, "Failed to load image\n");

  const DecodeRecord record = decode_in_child(std::move(*bytes), argv);
  if (record.stage != RecordStage::kImage && record.stage != RecordStage::kImageAndPalette) {
    return fail_after_trace(output, trace, "Failed to load image\n");
  }
  append_trace(output, trace);
  append_format(output, "Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", record.width,
                record.height, record.channels);
  // The outcome is decided here: a stop signal that came until now fails the run.
  begin_output();
  if (record.stage != RecordStage::kImageAndPalette || was_stopped()) {
    append_text(output, "Failed to load image\n");
    return finish_run(output, 1);
  }
  append_palette(output, record.palette);
  return finish_run(output, 0);
}
