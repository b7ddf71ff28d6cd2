#pragma once

#include <wx/grid.h>

#include <cstdint>
#include <string>
#include <vector>

// Paints one row of the main window's device list: the background in the
// list's style, the device's icon centred in a column at the left and the
// device's translated text lines spread over the row's height. The cell
// holds only the device identifier; the device is looked up on every paint.
class GridCellRendererDevice : public wxGridCellRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  // Rows take the grid's default height and the column the grid's width.
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
  // A renderer in its initial state: the configuration is not copied.
  wxGridCellRenderer* Clone() const override;

  // The top of each line within the row: the first line at the top border,
  // the last at the bottom border, the others spread evenly between them.
  static std::vector<int> linePositions(int lineCount, int itemHeight, int border, int lineHeight);

  int32_t FItemHeight = 0;
  int32_t FIconWidth = 0;
  int32_t FLineCount = 0;
  int32_t FVerticalTextBorder = 0;
  int32_t FHorizontalTextBorder = 0;
  std::string FTranslationPrefix;
};
