#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Which parts of a JPEG's decoded planes the palette's samples depend on. stb decodes each
// component into a plane of 8x8 blocks, then resamples and colour-converts every row of the
// image; hues needs only every tenth pixel of every tenth row, so it transforms only the blocks
// those pixels are resampled from, and resamples only their rows.

constexpr int kMaxJpegComponents = 4;

/// One component's plane as stb lays it out.
struct JpegComponentGeometry {
  int h;             // horizontal sampling factor, 1 to 4
  int v;             // vertical sampling factor, 1 to 4
  int rows;          // rows that hold the image (stb's y)
  int plane_width;   // bytes a row of the plane (stb's w2), a multiple of 8
  int plane_height;  // rows of the plane (stb's h2), a multiple of 8
};

/// A frame as stb has read it from its header.
struct JpegFrameGeometry {
  int width;
  int height;
  int components;  // 1, 3 or 4
  int h_max;
  int v_max;
  std::array<JpegComponentGeometry, kMaxJpegComponents> component;
};

/// The two plane rows stb's row function reads for one output row, as it passes them.
struct ResampleRows {
  int near_row;
  int far_row;
};

/// What the samples need of one component. Bytes rather than bits: the decoder asks of every
/// block it transforms.
struct ComponentPlan {
  std::vector<unsigned char> block_rows;     // by block row of the plane: read by a sampled row
  std::vector<unsigned char> block_columns;  // by block column: read for a sampled column
  std::vector<ResampleRows> sampled_rows;    // for output rows 0, 10, 20, ...
};

/// What the samples need of every component. Made once stb has read the frame header.
struct JpegSamplePlan {
  bool made;
  std::array<ComponentPlan, kMaxJpegComponents> component;
};

/// The plan for `frame`, following stb's row state machine down every row of the image.
JpegSamplePlan plan_jpeg_samples(const JpegFrameGeometry& frame);

/// True when a sampled pixel is resampled from the block at (`column`, `row`) of `plan`'s plane,
/// which must be one of its blocks.
inline bool needs_block(const ComponentPlan& plan, std::size_t column, std::size_t row) {
  return plan.block_rows[row] != 0 && plan.block_columns[column] != 0;
}

/// The columns the palette samples: 0, 10, 20, ... below `width`.
std::vector<int> sampled_columns(int width);
