/*
 * Paints each row of the report window's selection list off the screen, then copies it into the
 * grid in one call. The row index picks the operation from the operation manager, while the cell
 * text only decides which tick box image is drawn. All sizes come from the renderer's public
 * fields, which its owner sets after creating it.
 */
#include "GridCellRendererReportSelection.h"

#include <wx/dcmemory.h>

#include <algorithm>

#include "Group.h"
#include "OperationTexts.h"
#include "QivController.h"
#include "QivReport.h"
#include "WXLoaders.h"

void GridCellRendererReportSelection::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect,
                                           int row, int col, bool isSelected) {
  // A zero or negative size would ask for an empty bitmap, so nothing is drawn.
  if (rect.width <= 0 || rect.height <= 0) return;
  // Composed off the screen and copied in one call, so the row never flickers.
  wxBitmap bitmap(rect.width, rect.height, dc.GetDepth());
  wxMemoryDC memory(bitmap);
  const wxRect local(0, 0, rect.width, rect.height);
  const std::string style = isSelected ? "ReportSelectionListSelection" : "ReportSelectionList";
  memory.SetBrush(wxBrush(theController->getStyleBackgroundColor(style), wxBRUSHSTYLE_SOLID));
  memory.SetPen(*wxTRANSPARENT_PEN);
  memory.DrawRectangle(local);

  Operation* operation = theController->getOperationManager().getOperation(row);
  // The background is already painted, so a row with no operation stays blank rather than being
  // skipped.
  if (operation == nullptr || row >= grid.GetNumberRows()) return;
  const bool ticked = QivReport::isSelectedCell(grid.GetCellValue(row, col));

  const OEM::OEMData& oem = *theController->getOEM();
  const wxBitmap image = WXUtils::loadBitmap(*oem.getValue(
      ticked ? "UI/Graphics/WindowReport/CheckboxOn" : "UI/Graphics/WindowReport/CheckboxOff"));
  int x = FHorizontalSpace;
  if (image.IsOk()) {
    // Centred in FItemHeight, not rect.height: item height 40 and an icon 16 high give y 12.
    memory.DrawBitmap(image, x, (FItemHeight - image.GetHeight()) / 2, false);
    x += image.GetWidth() + FHorizontalSpace;
  }

  // The row's own lines as its row in the queue shows them, cut visibly
  // where the list ends: the tooltip has them whole.
  const OperationTexts texts = describeOperation(*operation);
  memory.SetFont(theController->getStyleFont(style));
  memory.SetTextBackground(theController->getStyleBackgroundColor(style));
  memory.SetTextForeground(theController->getStyleTextColor(style));
  // Clamped at 0 so a very narrow column never passes a negative width to fitLine.
  const int room = std::max(0, rect.width - x - FHorizontalSpace);
  memory.DrawText(fitLine(texts.header, memory, room), x, FVerticalSpace);
  // The second line starts below the measured header with FVerticalSpace above and between: spaces
  // of 4 and a header 15 high put it at y 23.
  const int y = FVerticalSpace + memory.GetTextExtent(wxString::FromUTF8(texts.header)).y + FVerticalSpace;
  memory.DrawText(fitStatusLine(*operation, texts, memory, room), x, y);

  // The bitmap is released from the memory DC before it is drawn onto the grid.
  memory.SelectObject(wxNullBitmap);
  dc.DrawBitmap(bitmap, rect.GetTopLeft(), false);
}

wxSize GridCellRendererReportSelection::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) {
  // Row height and column width are set by the report window, not by what the cell holds.
  return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererReportSelection::Clone() const {
  return new GridCellRendererReportSelection();
}
