#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "child.h"
#include "decode_record.h"
#include "image_sniff.h"
#include "output.h"
#include "read_file.h"
#include "report.h"
#include "sandbox.h"
#include "stop_signals.h"

namespace {

bool has_help_flag(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// Sends the run's output in one write; output that never arrived makes the run a failure.
int finish_run(Output& output, int status) {
  begin_output();
  send_output(output);
  return output.write_failed ? 1 : status;
}

// The trace, then the failure's message; status 1.
int fail(Output& output, const Trace& trace, Failure failure) {
  append_trace(output, trace);
  append_failure(output, trace, failure);
  return finish_run(output, 1);
}

}  // namespace

int main(int argc, char** argv) {
  take_signals();
  make_undumpable();
  Output output;
  const bool terminal = isatty(STDOUT_FILENO) == 1;

  if (has_help_flag(argc, argv)) {
    append_help(output);
    return finish_run(output, 0);
  }
  if (argc != 2) {
    append_usage(output, argc > 0 ? argv[0] : "hues", terminal);
    return finish_run(output, 1);
  }
  Trace trace{argv[1], terminal, ImageFormat::kUnknown};

  FileDescriptor file(-1);
  const OpenStatus open_status = open_regular_file(trace.path, file);
  if (open_status == OpenStatus::kNotFound) return fail(output, trace, Failure::kNotFound);
  if (open_status == OpenStatus::kCannotOpen) return fail(output, trace, Failure::kCannotOpen);
  // Zeroed, as the output's block is: the child that decodes inherits this stack, and nothing
  // the loader's start-up left there may reach it.
  unsigned char header[8] = {};
  const std::size_t header_size = read_into(file.fd, header, 0, sizeof header);

  trace.format = sniff_format(header, header_size);
  if (trace.format == ImageFormat::kUnknown) return fail(output, trace, Failure::kUnknownFormat);
  // A file too large to hold cannot be decoded either; nor one a stop signal came during.
  std::optional<FileBytes> bytes = read_rest(file.fd, header, header_size, was_stopped);
  file.close();
  if (!bytes || was_stopped()) return fail(output, trace, Failure::kNotLoaded);

  const DecodeRecord record = decode_in_child(std::move(*bytes), trace.format, argv);
  if (record.stage != RecordStage::kImage && record.stage != RecordStage::kImageAndPalette) {
    return fail(output, trace, Failure::kNotLoaded);
  }
  append_trace(output, trace);
  append_image(output, record);
  // The outcome is decided here: a stop signal that came until now fails the run.
  begin_output();
  if (record.stage != RecordStage::kImageAndPalette || was_stopped()) {
    append_failure(output, trace, Failure::kNotLoaded);
    return finish_run(output, 1);
  }
  append_palette(output, record.palette);
  return finish_run(output, 0);
}
