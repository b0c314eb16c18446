#pragma once

#include "decode_record.h"
#include "image_sniff.h"
#include "read_file.h"

/// Decodes `bytes`, of the `format` main found, in a child process that can write nothing and keeps
/// nothing of the caller's (sandbox.h), and returns its record once it has ended, checked: kImage
/// and kImageAndPalette only as far as the record adds up (has_valid_image, has_valid_palette) and,
/// for the palette, the child exited with success. The parent gives up its copy of the bytes first,
/// and then all but the calls it still needs: it may no longer allocate. SIGTERM and SIGXCPU
/// meanwhile kill the child; SIGINT and SIGHUP kill it and end hues by that signal; those the
/// caller ignores stay ignored.
DecodeRecord decode_in_child(FileBytes bytes, ImageFormat format, char** argv);
