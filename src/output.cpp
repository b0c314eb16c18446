/*
 * Gathers text in the caller's block and writes it to standard output when the block would
 * overflow or the caller sends it. A failed write is only recorded in write_failed, which nothing
 * here clears, so one check after the last send covers them all.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool write_all(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, length);
    // A signal can interrupt write before it takes a byte; that is retried, while a partial write
    // moves on below.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void send_output(Output& output) {
  if (!write_all(output.text, output.length)) output.write_failed = true;
  output.length = 0;
}

void append_text(Output& output, const char* text) {
  append_bytes(output, text, std::strlen(text));
}

void append_bytes(Output& output, const char* text, std::size_t length) {
  // Subtracting from the capacity cannot wrap, as the held length never exceeds it. With 16,000
  // bytes held, 384 more fit and 385 send the block first.
  if (length > kOutputCapacity - output.length) send_output(output);
  if (length > kOutputCapacity) {
    if (!write_all(text, length)) output.write_failed = true;
    return;
  }
  std::memcpy(output.text + output.length, text, length);
  output.length += length;
}

// vsnprintf formats into a buffer of the caller's: it allocates nothing for these formats.
void append_format(Output& output, const char* format, ...) {
  char line[256];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  append_text(output, line);
}
