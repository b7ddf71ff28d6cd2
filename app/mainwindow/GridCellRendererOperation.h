#pragma once

#include <wx/grid.h>

#include <cstdint>

// Paints one row of the main window's operation list: the operation's icon,
// a header line and below it the status line or, while the operation runs,
// a progress bar, as describeOperation words them. The cell holds only the
// operation identifier; the live status is read on every paint, so a
// repaint shows the progress. A status line wider than the row says the
// status in short (describeStatusInShort), and ends in an ellipsis where
// even that is wider: the tooltip has it whole.
class GridCellRendererOperation : public wxGridCellRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  // Rows take the grid's default height and the column the grid's width.
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
  // A renderer in its initial state: the configuration is not copied.
  wxGridCellRenderer* Clone() const override;

  // The bar's frame, in the ProgressBarLeft colours, and the part not yet
  // done inside its top and bottom lines, in the ProgressBarRight colour.
  // Sizes never go below zero, however small the cell.
  struct ProgressBar {
    wxRect frame;
    wxRect rest;
  };
  // The bar from (x, y) to the right and bottom spacing of a cell of the
  // given size; progress outside 0 to 1 is held to it.
  ProgressBar progressBar(const wxSize& cell, int x, int y, float progress) const;

  int32_t FItemHeight = 0;
  int32_t FIconWidth = 0;
  int32_t FVerticalSpace = 0;
  int32_t FHorizontalSpace = 0;
};
