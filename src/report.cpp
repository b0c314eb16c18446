/*
 * Builds the program's messages by appending text to the caller's Output, so the order of calls is
 * the order of the text. File and program names go through append_name, which takes the printable
 * form for a terminal. The rest is fixed text, or numbers formatted from a DecodeRecord or a
 * Palette.
 */
#include "report.h"

#include "terminal_text.h"

namespace {

// A name could drive the terminal it is echoed to; scripts still get it byte for byte.
void append_name(Output& output, const char* name, bool terminal) {
  if (terminal) {
    append_printable_on_terminal(output, name);
  } else {
    append_text(output, name);
  }
}

}  // namespace

void append_help(Output& output) { append_text(output, "help flag detected!"); }

void append_usage(Output& output, const char* program, bool terminal) {
  append_text(output, "Please specify image file. ");
  append_name(output, program, terminal);
  append_text(output, " imagefile.jpg");
}

void append_trace(Output& output, const Trace& trace) {
  append_text(output, "File: ");
  append_name(output, trace.path, trace.terminal);
  append_text(output, "\n");
  // Any other format adds nothing, and the trace ends with the file's name.
  if (trace.format == ImageFormat::kPng) append_text(output, "PNG detected\n");
  if (trace.format == ImageFormat::kJpeg) append_text(output, "JPEG detected\n");
}

void append_failure(Output& output, const Trace& trace, Failure failure) {
  switch (failure) {
    // The one failure whose message repeats the path, so it too goes through append_name.
    case Failure::kNotFound:
      append_text(output, "File not found: ");
      append_name(output, trace.path, trace.terminal);
      append_text(output, "\n");
      return;
    case Failure::kCannotOpen:
      return append_text(output, "Cannot open file!\n");
    case Failure::kUnknownFormat:
      return append_text(output, "Unkown format!\n");
    case Failure::kNotLoaded:
      return append_text(output, "Failed to load image\n");
  }
}

void append_image(Output& output, const DecodeRecord& record) {
  append_format(output, "Loaded image:\nWidth: %d\nHeight: %d\nChannels: %d\n", record.width,
                record.height, record.channels);
}

void append_palette(Output& output, const Palette& palette) {
  // %llu needs exactly an unsigned long long, hence the cast.
  append_format(output, "Sampled pixels: %llu\n", static_cast<unsigned long long>(palette.sampled));
  for (std::size_t i = 0; i < palette.size; ++i) {
    // Padded to six digits: 0x00FF7F prints as #00FF7F, not #FF7F.
    append_format(output, "#%06X\n", palette.colours[i]);
  }
}
