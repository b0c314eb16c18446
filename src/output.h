#pragma once

#include <cstddef>

/// Enough for all a run prints whenever its path is one the system accepts (under PATH_MAX).
constexpr std::size_t kOutputCapacity = 16 * 1024;

/// Everything a run prints, held so that it leaves in one write at the end: runs in parallel into
/// one pipe or file then keep their lines together. A fixed block, as the process that prints may
/// not allocate once its filter is on.
struct Output {
  std::size_t length = 0;
  bool write_failed = false;
  // Zeroed: on the stack it would otherwise keep what the loader's start-up left there, copies of
  // the caller's strings among it, for the child that decodes to inherit.
  char text[kOutputCapacity] = {};
};

/// Appends `text`, of any length: what is held leaves first when it would not fit, and text
/// longer than the block leaves at once (only a path can be).
void append_text(Output& output, const char* text);

/// The same for the `length` bytes at `text`.
void append_bytes(Output& output, const char* text, std::size_t length);

/// Appends what `format` (printf's, and short: a line of numbers) makes of the arguments.
void append_format(Output& output, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Writes what is held to standard output and empties the block; a failed write sets
/// write_failed.
void send_output(Output& output);
