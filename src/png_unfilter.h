#pragma once

#include <cstddef>

/// Reverses PNG filter type `filter` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth; the caller has
/// refused any other) on one row in place. `row` holds `length` filtered bytes (the filter byte
/// not included); `prior` the previous row's `length` unfiltered bytes, or nullptr for the first
/// row of an image or of an interlaced pass, whose previous row reads as zeros. `pixel_size` is
/// the bytes of one pixel: 1, 2, 3, 4, 6 or 8 (1 for depths below 8 bits).
void unfilter_row(int filter, unsigned char* row, const unsigned char* prior, std::size_t length,
                  int pixel_size);
