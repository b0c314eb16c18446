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

// The code point of a well-formed sequence of `length` bytes.
char32_t code_point(const unsigned char* sequence, std::size_t length) {
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = sequence[0] & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) point = point << 6 | (sequence[i] & 0x3F);
  return point;
}

struct Range {
  char32_t first;
  char32_t last;
};

// What a terminal shows as nothing or as a plain space, so that one name can pass for another:
// Unicode 15.0's Default_Ignorable_Code_Point (the bidirectional controls, which reorder what
// follows them, among them), the line and paragraph separators, and every space but U+0020.
constexpr Range kInvisible[] = {
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool is_invisible(const unsigned char* sequence, std::size_t length) {
  const char32_t point = code_point(sequence, length);
  for (const Range& range : kInvisible) {
    if (point >= range.first && point <= range.last) return true;
  }
  return false;
}

}  // namespace

void append_printable_on_terminal(Output& output, const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    const std::size_t length = sequence_length(bytes);
    if (length == 0) {
      // Only the first byte is taken: the rest of a broken sequence is looked at anew, so each
      // of its bytes becomes a `?` of its own.
      append_text(output, "?");
      ++bytes;
      continue;
    }
    if (is_control(bytes, length) || is_invisible(bytes, length)) {
      append_text(output, "?");
    } else {
      append_bytes(output, reinterpret_cast<const char*>(bytes), length);
    }
    bytes += length;
  }
}
