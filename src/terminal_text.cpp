#include "terminal_text.h"

#include <cstddef>

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence `text` starts with, or 0. The second byte's range
// is what rules out overlong forms, surrogates and code points past U+10FFFF. The terminator
// fails every test, so nothing past it is read.
std::size_t sequence_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!in_range(text[1], low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in_range(text[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

// C0 and DEL are single bytes; C1 is U+0080 to U+009F, which UTF-8 spells C2 80 to C2 9F.
bool is_control(const unsigned char* sequence, std::size_t length) {
  if (length == 1) return sequence[0] < 0x20 || sequence[0] == 0x7F;
  return length == 2 && sequence[0] == 0xC2 && sequence[1] <= 0x9F;
}

// The bidirectional controls reorder what follows them on the terminal, so that a name can show
// as another: U+061C (D8 9C), U+200E and U+200F (E2 80 8E/8F), U+202A to U+202E (E2 80 AA to AE)
// and U+2066 to U+2069 (E2 81 A6 to A9).
bool is_bidirectional_control(const unsigned char* sequence, std::size_t length) {
  if (length == 2) return sequence[0] == 0xD8 && sequence[1] == 0x9C;
  if (length != 3 || sequence[0] != 0xE2) return false;
  if (sequence[1] == 0x80) {
    return in_range(sequence[2], 0x8E, 0x8F) || in_range(sequence[2], 0xAA, 0xAE);
  }
  return sequence[1] == 0x81 && in_range(sequence[2], 0xA6, 0xA9);
}

}  // namespace

std::string printable_on_terminal(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::string printable;
  while (*bytes != 0) {
    const std::size_t length = sequence_length(bytes);
    if (length == 0) {
      // Only the first byte is taken: the rest of a broken sequence is looked at anew, so each
      // of its bytes becomes a `?` of its own.
      printable += '?';
      ++bytes;
      continue;
    }
    if (is_control(bytes, length) || is_bidirectional_control(bytes, length)) {
      printable += '?';
    } else {
      printable.append(reinterpret_cast<const char*>(bytes), length);
    }
    bytes += length;
  }
  return printable;
}
