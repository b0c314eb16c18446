#pragma once

#include "decode_record.h"
#include "image_sniff.h"
#include "read_file.h"

/// As the run starts: ignores SIGPIPE and SIGXFSZ, so that output a reader went away from, or
/// that would pass the caller's limit on file size, fails the run (status 1) rather than ending
/// hues by the signal; and catches the stop signals. SIGTERM and SIGXCPU are then noted for
/// was_stopped, and kill the child once there is one; SIGINT and SIGHUP end hues by that signal
/// (see decode_in_child). Those the caller ignores stay ignored; the child gets back what the
/// caller had.
void take_signals();

/// Decodes `bytes`, of the `format` main found, in a child process that can write nothing and keeps
/// nothing of the caller's (sandbox.h), and returns its record once it has ended, checked: kImage
/// and kImageAndPalette only as far as the record adds up (has_valid_image, has_valid_palette) and,
/// for the palette, the child exited with success. The parent gives up its copy of the bytes first,
/// and then all but the calls it still needs: it may no longer allocate. SIGTERM and SIGXCPU
/// meanwhile kill the child; SIGINT and SIGHUP kill it and end hues by that signal; those the
/// caller ignores stay ignored.
DecodeRecord decode_in_child(FileBytes bytes, ImageFormat format, char** argv);

/// From now on a stop signal ends hues at once with status 1 and what of the output has left.
void begin_output();

/// True when a stop signal came before begin_output.
bool was_stopped();
