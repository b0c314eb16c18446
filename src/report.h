#pragma once

#include "decode_record.h"
#include "image_sniff.h"
#include "output.h"
#include "palette.h"

// Every text a run prints, and how each is made: the help and usage lines, the trace, the
// messages and the palette's lines. Scripts read them as they stand, misspelling included.

/// What the trace says of the file. The path enters the output only as the run ends: the child
/// that decodes is made from this process's memory, and must find no copy of it there.
struct Trace {
  const char* path;
  bool terminal;       // asked before there is a child: the parent's filter refuses isatty's ioctl
  ImageFormat format;  // kUnknown until the signature is read
};

/// Why a run fails.
enum class Failure { kNotFound, kCannotOpen, kUnknownFormat, kNotLoaded };

/// "help flag detected!", with no newline after it.
void append_help(Output& output);

/// "Please specify image file. PROGRAM imagefile.jpg", with no newline after it. `terminal` as
/// for the trace's path.
void append_usage(Output& output, const char* program, bool terminal);

/// "File: PATH", then the format's line once it is known.
void append_trace(Output& output, const Trace& trace);

/// The message that ends a failed run, a line.
void append_failure(Output& output, const Trace& trace, Failure failure);

/// "Loaded image:", then the record's width, height and channels, a line each.
void append_image(Output& output, const DecodeRecord& record);

/// "Sampled pixels: N", then "#RRGGBB" for each colour.
void append_palette(Output& output, const Palette& palette);
