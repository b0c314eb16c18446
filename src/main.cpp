#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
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

// A name could drive the terminal it is echoed to; scripts still get it byte for byte.
std::string shown_as_text(const char* name) {
  return isatty(STDOUT_FILENO) ? printable_on_terminal(name) : name;
}

void append_line(Output& output, const char* label, const std::string& text) {
  append_text(output, label);
  append_text(output, text.c_str());
  append_text(output, "\n");
}

// Sends the run's output in one write; output that never arrived makes the run a failure.
int finish_run(Output& output, int status) {
  begin_output();
  send_output(output);
  return output.lost ? 1 : status;
}

int fail_decoding(Output& output) {
  append_text(output, "Failed to load image\n");
  return finish_run(output, 1);
}

}  // namespace

int main(int argc, char** argv) {
  take_signals();
  make_undumpable();
  Output output;

  if (has_help_flag(argc, argv)) {
    append_text(output, "help flag detected!");
    return finish_run(output, 0);
  }
  if (argc != 2) {
    append_text(output, "Please specify image file. ");
    append_text(output, shown_as_text(argc > 0 ? argv[0] : "hues").c_str());
    append_text(output, " imagefile.jpg");
    return finish_run(output, 1);
  }
  const char* path = argv[1];
  const std::string shown_path = shown_as_text(path);
  append_line(output, "File: ", shown_path);

  FileDescriptor file(-1);
  const OpenStatus open_status = open_regular_file(path, file);
  if (open_status == OpenStatus::kNotFound) {
    append_line(output, "File not found: ", shown_path);
    return finish_run(output, 1);
  }
  if (open_status == OpenStatus::kCannotOpen) {
    append_text(output, "Cannot open file!\n");
    return finish_run(output, 1);
  }
  // Zeroed, as the block is: the child that decodes inherits main's stack.
  unsigned char header[8] = {};
  const std::size_t header_size = read_into(file.fd, header, 0, sizeof header);

  const bool png = is_png(header, header_size);
  const bool jpeg = !png && is_jpeg(header, header_size);
  if (!png && !jpeg) {
    append_text(output, "Unkown format!\n");
    return finish_run(output, 1);
  }
  append_text(output, png ? "PNG detected\n" : "JPEG detected\n");
  // A file too large to hold cannot be decoded either; nor one a stop signal came during.
  std::optional<FileBytes> bytes = read_rest(file.fd, header, header_size, was_stopped);
  file.close();
  if (!bytes || was_stopped()) return fail_decoding(output);

  const DecodeRecord record = decode_in_child(std::move(*bytes), argv);
  if (record.stage != RecordStage::kImage && record.stage != RecordStage::kImageAndPalette) {
    return fail_decoding(output);
  }
  append_format(output, "Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", record.width,
                record.height, record.channels);
  // The outcome is decided here: a stop signal that came until now fails the run.
  begin_output();
  if (record.stage != RecordStage::kImageAndPalette || was_stopped()) return fail_decoding(output);
  append_palette(output, record.palette);
  return finish_run(output, 0);
}
