/*
 * Runs a table of byte strings through append_printable_on_terminal and compares each whole result
 * with the expected text. A valid but unwanted character becomes one `?` however many bytes it
 * has, while bytes that are not valid UTF-8 become one `?` each. printable_on_terminal stands
 * between the table and the tested function, turning its Output into a string.
 */
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Both texts end at their first NUL, so a case cannot contain a zero byte.
struct TextCase {
  const char* name;
  const char* text;
  const char* printable;
};

const TextCase kTextCases[] = {
    // What passes unchanged.
    {"empty", "", ""},
    {"plain ascii", "my photo_01.png", "my photo_01.png"},
    {"space and tilde, the ends of printable ascii", " ~", " ~"},
    {"nbsp, the first code point after c1, a space that is not u+0020", "a\xC2\xA0z", "a?z"},
    {"u+00a1, after it", "\xC2\xA1", "\xC2\xA1"},
    {"2-byte e acute", "caf\xC3\xA9.png", "caf\xC3\xA9.png"},
    {"3-byte euro sign", "\xE2\x82\xAC.png", "\xE2\x82\xAC.png"},
    {"4-byte emoji", "\xF0\x9F\x8E\xA8.png", "\xF0\x9F\x8E\xA8.png"},
    {"u+d7ff, last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"u+10ffff, the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    // Controls: each one `?`.
    {"escape sequences", "ev\x1B]0;title\a\x1B[2J.png", "ev?]0;title??[2J.png"},
    {"bel cr lf tab", "a\ab\rc\nd\te", "a?b?c?d?e"},
    {"0x01 and 0x1f", "\x01x\x1F", "?x?"},
    {"del", "a\x7Fz", "a?z"},
    {"c1 u+0080", "a\xC2\x80z", "a?z"},
    {"c1 u+009f", "a\xC2\x9Fz", "a?z"},
    {"c1 csi", "\xC2\x9Bm", "?m"},
    {"arabic letter mark u+061c", "a\xD8\x9Cz", "a?z"},
    {"u+061b, before it", "\xD8\x9B", "\xD8\x9B"},
    {"left-to-right and right-to-left marks", "\xE2\x80\x8E\xE2\x80\x8F", "??"},
    {"zero width joiner u+200d, then u+2010", "\xE2\x80\x8D\xE2\x80\x90", "?\xE2\x80\x90"},
    {"embeddings and overrides u+202a to u+202e", "\xE2\x80\xAA\xE2\x80\xAE", "??"},
    {"right-to-left override in a name", "photo\xE2\x80\xAEgnp.exe", "photo?gnp.exe"},
    {"u+2027, then the separators u+2028 and u+2029", "\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xA9",
     "\xE2\x80\xA7??"},
    {"narrow no-break space u+202f, then u+2030", "\xE2\x80\xAF\xE2\x80\xB0", "?\xE2\x80\xB0"},
    {"isolates u+2066 to u+2069", "\xE2\x81\xA6x\xE2\x81\xA9", "?x?"},
    {"zero width space in a name", "holiday\xE2\x80\x8B.png", "holiday?.png"},
    {"soft hyphen u+00ad, then u+00ac", "\xC2\xAD\xC2\xAC", "?\xC2\xAC"},
    {"byte order mark u+feff, then u+fefe", "\xEF\xBB\xBF\xEF\xBB\xBE", "?\xEF\xBB\xBE"},
    {"mongolian vowel separator u+180e", "\xE1\xA0\x8E", "?"},
    {"ogham space u+1680 and ideographic space u+3000", "\xE1\x9A\x80\xE3\x80\x80", "??"},
    {"hangul filler u+3164", "\xE3\x85\xA4", "?"},
    {"variation selector u+fe0f after a letter", "a\xEF\xB8\x8F", "a?"},
    {"tag letter u+e0041, then u+e1000 past the tags", "\xF3\xA0\x81\x81\xF3\xA1\x80\x80",
     "?\xF3\xA1\x80\x80"},
    {"u+1bca0 and u+1d17a, then u+1d17b", "\xF0\x9B\xB2\xA0\xF0\x9D\x85\xBA\xF0\x9D\x85\xBB",
     "??\xF0\x9D\x85\xBB"},
    {"u+205e, then u+205f to u+206f, then u+2070",
     "\xE2\x81\x9E\xE2\x81\x9F\xE2\x81\xA0\xE2\x81\xA5\xE2\x81\xAF\xE2\x81\xB0",
     "\xE2\x81\x9E????\xE2\x81\xB0"},
    // Bytes outside valid UTF-8: each one `?`, and what follows is read anew.
    {"overlong 2-byte slash", "\xC0\xAF", "??"},
    {"overlong 3-byte form", "\xE0\x80\xAF", "???"},
    {"overlong 4-byte form", "\xF0\x8F\xBF\xBF", "????"},
    {"surrogate u+d800", "\xED\xA0\x80", "???"},
    {"above u+10ffff", "\xF4\x90\x80\x80", "????"},
    {"lead byte f5", "\xF5\x80\x80\x80", "????"},
    {"lone continuation byte", "a\x80z", "a?z"},
    {"3-byte sequence cut at the end", "a\xE2\x82", "a??"},
    {"3-byte sequence cut in the middle", "a\xE2\x82z", "a??z"},
    {"4-byte sequence cut before a valid one", "\xF0\x9F\x8E\xC3\xA9", "???\xC3\xA9"},
    {"ff and fe", "\xFF\xFE", "??"},
    {"invalid byte, then a valid character", "\xFF\xC3\xA9", "?\xC3\xA9"},
};

std::string printable_on_terminal(const char* text) {
  // A new Output for each call, so no text from an earlier case stands before this one.
  auto output = std::make_unique<Output>();
  append_printable_on_terminal(*output, text);
  // Built from pointer and length, so the result needs no terminating NUL, and a NUL inside it
  // would show up as a difference.
  return std::string(output->text, output->length);
}

TEST(PrintableOnTerminal, ReplacesControlsAndInvalidUtf8Only) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // EXPECT lets the loop go on after a mismatch, so one run reports all failing cases, each
    // under its name.
    EXPECT_EQ(std::string(c.printable), printable_on_terminal(c.text));
  }
}

}  // namespace
