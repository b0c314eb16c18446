#pragma once

#include <cstddef>

// stb_image 2.27 trusts the symbol counts of a JPEG's Huffman tables: a table that declares more
// than 256 symbols overruns its arrays (CVE-2022-28042). This check finds every DHT segment the
// decoder could read and refuses the file before it is decoded.

/// False when any DHT table of the JPEG file in `data` declares more than 256 symbols or code
/// lengths that over-subscribe the code space; true otherwise, damaged files included.
bool has_safe_huffman_tables(const unsigned char* data, std::size_t size);
