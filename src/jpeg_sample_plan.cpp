#include "jpeg_sample_plan.h"

#include <algorithm>
#include <cstddef>

#include "palette.h"

namespace {

constexpr int kBlockSize = 8;

// Where stb's resampling of one component stands: its state machine over output rows, with the
// two line pointers as plane rows.
struct RowState {
  int vs;
  int rows;
  int ystep;
  int line0;
  int line1;
  int ypos;
};

RowState start_rows(const JpegFrameGeometry& frame, const JpegComponentGeometry& component) {
  const int vs = frame.v_max / component.v;
  return {vs, component.rows, vs >> 1, 0, 0, 0};
}

ResampleRows rows_read(const RowState& state) {
  const bool y_bot = state.ystep >= (state.vs >> 1);
  return y_bot ? ResampleRows{state.line1, state.line0} : ResampleRows{state.line0, state.line1};
}

void advance_row(RowState& state) {
  if (++state.ystep >= state.vs) {
    state.ystep = 0;
    state.line0 = state.line1;
    if (++state.ypos < state.rows) ++state.line1;
  }
}

void mark_block(std::vector<unsigned char>& blocks, int pixel) {
  const auto block = static_cast<std::size_t>(pixel / kBlockSize);
  if (block < blocks.size()) blocks[block] = 1;
}

// What stb's row function for these factors reads: resample_row_1 and the generic one (nearest
// neighbour) the input column x / hs of the near row alone; h_2 and hv_2 the columns beside it
// too; v_2 and hv_2 the far row too.
struct Reach {
  int columns_beside;
  bool far_row;
};

Reach reach_of(int hs, int vs) { return {hs == 2 ? 1 : 0, vs == 2 && hs <= 2}; }

ComponentPlan plan_component(const JpegFrameGeometry& frame,
                             const JpegComponentGeometry& component) {
  const int hs = frame.h_max / component.h;
  const Reach reach = reach_of(hs, frame.v_max / component.v);
  ComponentPlan plan;
  plan.block_rows.assign(static_cast<std::size_t>(component.plane_height / kBlockSize), 0);
  plan.block_columns.assign(static_cast<std::size_t>(component.plane_width / kBlockSize), 0);
  RowState state = start_rows(frame, component);
  for (int y = 0; y < frame.height; ++y) {
    if (y % kSampleStep == 0) {
      const ResampleRows rows = rows_read(state);
      plan.sampled_rows.push_back(rows);
      mark_block(plan.block_rows, rows.near_row);
      if (reach.far_row) mark_block(plan.block_rows, rows.far_row);
    }
    advance_row(state);
  }
  const int input_width = (frame.width + hs - 1) / hs;
  for (const int x : sampled_columns(frame.width)) {
    const int first = std::max(x / hs - reach.columns_beside, 0);
    const int last = std::min(x / hs + reach.columns_beside, input_width - 1);
    for (int column = first; column <= last; ++column) mark_block(plan.block_columns, column);
  }
  return plan;
}

}  // namespace

JpegSamplePlan plan_jpeg_samples(const JpegFrameGeometry& frame) {
  JpegSamplePlan plan{};
  for (int k = 0; k < frame.components; ++k) {
    plan.component[static_cast<std::size_t>(k)] =
        plan_component(frame, frame.component[static_cast<std::size_t>(k)]);
  }
  plan.made = true;
  return plan;
}

std::vector<int> sampled_columns(int width) {
  std::vector<int> columns;
  for (int x = 0; x < width; x += kSampleStep) columns.push_back(x);
  return columns;
}
