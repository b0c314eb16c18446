#pragma once

/// True when the first 8 bytes of `header` are the PNG file signature.
bool is_png(const unsigned char* header);

/// True when the first 3 bytes of `header` are FF D8 FF: a start-of-image marker and the start
/// of the marker after it.
bool is_jpeg(const unsigned char* header);
