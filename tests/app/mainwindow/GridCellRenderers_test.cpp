#include <gtest/gtest.h>

#include <vector>

#include "GridCellRendererDevice.h"
#include "GridCellRendererOperation.h"

TEST(GridCellRendererDevice, LinesTouchBothBordersAndSpreadBetween) {
  struct Case {
    int lineCount, itemHeight, border, lineHeight;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, 60, 5, 14, {}},
      {1, 60, 5, 14, {5}},
      {2, 60, 5, 14, {5, 41}},
      {3, 60, 5, 14, {5, 23, 41}},
      // A gap of 11/3: the middle positions are truncated.
      {4, 61, 5, 10, {5, 18, 32, 46}},
      // Lines taller than the row allows: first and last still at the
      // borders, the middle one overlaps them.
      {3, 20, 2, 10, {2, 5, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        GridCellRendererDevice::linePositions(c.lineCount, c.itemHeight, c.border, c.lineHeight),
        c.expected)
        << c.lineCount << " lines in " << c.itemHeight;
  }
}

TEST(GridCellRendererOperation, ProgressBarFillsFromTheLeft) {
  GridCellRendererOperation renderer;
  renderer.FHorizontalSpace = 6;
  renderer.FVerticalSpace = 6;
  struct Case {
    wxSize cell;
    int x, y;
    float progress;
    wxRect frame, rest;
  };
  // x + width + spacing = cell width: 60 + 101 + 6 = 167.
  const Case cases[] = {
      {{167, 50}, 60, 25, 0.0f, {60, 25, 101, 19}, {60, 26, 101, 17}},
      {{167, 50}, 60, 25, 0.5f, {60, 25, 101, 19}, {110, 26, 51, 17}},
      {{167, 50}, 60, 25, 1.0f, {60, 25, 101, 19}, {161, 26, 0, 17}},
      // Progress out of range is held to 0 … 1.
      {{167, 50}, 60, 25, 1.5f, {60, 25, 101, 19}, {161, 26, 0, 17}},
      {{167, 50}, 60, 25, -0.5f, {60, 25, 101, 19}, {60, 26, 101, 17}},
      // A cell narrower or lower than the text leaves an empty bar, never a
      // negative one.
      {{40, 20}, 60, 25, 0.5f, {60, 25, 0, 0}, {60, 26, 0, 0}},
      {{167, 32}, 60, 25, 0.5f, {60, 25, 101, 1}, {110, 26, 51, 0}},
  };
  for (const Case& c : cases) {
    const GridCellRendererOperation::ProgressBar bar =
        renderer.progressBar(c.cell, c.x, c.y, c.progress);
    EXPECT_EQ(bar.frame, c.frame) << c.progress << " in " << c.cell.x << "x" << c.cell.y;
    EXPECT_EQ(bar.rest, c.rest) << c.progress << " in " << c.cell.x << "x" << c.cell.y;
  }
}
