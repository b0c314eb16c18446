#pragma once

#include "decode_record.h"
#include "image_sniff.h"
#include "read_file.h"

/// Decodes `bytes`, of the `format` main found, in a child process that can write nothing and
/// keeps nothing of the caller's (sandbox.h), and returns its record once the child has ended.
/// The record is checked: kImage only where the image adds up (has_valid_image), kImageAndPalette
/// only where the palette does too (has_valid_palette) and the child exited with success.
/// Before it waits, the parent frees its copy of the bytes and gives up every call it no longer
/// needs: from then on it may not allocate. Stop signals meanwhile act as stop_signals.h says.
DecodeRecord decode_in_child(FileBytes bytes, ImageFormat format, char** argv);
