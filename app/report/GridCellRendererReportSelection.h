#pragma once

#include <wx/grid.h>

#include <cstdint>

// Paints a row of the report window's selection list: the tick box of the
// row's operation and the two lines of its row in the main window
// (describeOperation), each ending in an ellipsis where the list is too
// narrow. The row index names the operation (the manager's order); the cell
// text only says whether it is ticked. Looks everything up again on every
// paint.
class GridCellRendererReportSelection : public wxGridCellRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
  // A renderer in its initial state: the layout is not copied.
  wxGridCellRenderer* Clone() const override;

  int32_t FItemHeight = 0;
  // Kept for the customisation's sake; the tick box's own width counts.
  int32_t FIconWidth = 0;
  int32_t FVerticalSpace = 0;
  int32_t FHorizontalSpace = 0;
};
