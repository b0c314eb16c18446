#pragma once

#include "output.h"

/// Appends `text` with `?` for each control character (C0, DEL, C1), each character a terminal
/// shows as nothing or as a plain space (Unicode 15.0's Default_Ignorable_Code_Point, the
/// bidirectional controls among them, the line and paragraph separators, every space but U+0020)
/// and each byte outside valid UTF-8, so that it cannot drive a terminal or pass for another text
/// on one; valid UTF-8 otherwise stays as it is. Letters that look alike stay: no fixed set tells
/// them apart. Allocates nothing, as the process that prints may not.
void append_printable_on_terminal(Output& output, const char* text);
