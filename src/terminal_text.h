#pragma once

#include <string>

/// `text` with `?` for each control character (C0, DEL, C1), each bidirectional control (which
/// reorders the text after it) and each byte outside valid UTF-8, so that it cannot drive a
/// terminal or disguise itself on one; valid UTF-8 otherwise stays as it is.
std::string printable_on_terminal(const char* text);
