#include "GridCellRendererReportSelection.h"

#include <wx/dcmemory.h>

#include "Group.h"
#include "QivController.h"
#include "QivDevice.h"
#include "QivReport.h"
#include "WXLoaders.h"

void GridCellRendererReportSelection::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect,
                                           int row, int col, bool isSelected) {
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
  if (operation == nullptr || row >= grid.GetNumberRows()) return;
  const bool ticked = QivReport::isSelectedCell(grid.GetCellValue(row, col));
  Translation::VariableSet vars;
  operation->getProperties(vars);
  if (QivDevice* device = operation->getDevice()) device->getInfo(vars);
  QivReport::addStatusVariables(operation->getStatus(), vars);

  const OEM::OEMData& oem = *theController->getOEM();
  const wxBitmap image = WXUtils::loadBitmap(*oem.getValue(
      ticked ? "UI/Graphics/WindowReport/CheckboxOn" : "UI/Graphics/WindowReport/CheckboxOff"));
  int x = FHorizontalSpace;
  if (image.IsOk()) {
    memory.DrawBitmap(image, x, (FItemHeight - image.GetHeight()) / 2, false);
    x += image.GetWidth() + FHorizontalSpace;
  }

  const wxString line1(theController->translateW(FTranslationPrefix + "ReportSelectionList.Line1", vars));
  const wxString line2(theController->translateW(FTranslationPrefix + "ReportSelectionList.Line2", vars));
  memory.SetFont(theController->getStyleFont(style));
  memory.SetTextBackground(theController->getStyleBackgroundColor(style));
  memory.SetTextForeground(theController->getStyleTextColor(style));
  const int y1 = FVerticalSpace;
  memory.DrawText(line1, x, y1);
  const int y2 = y1 + memory.GetTextExtent(line1).y + FVerticalSpace;
  memory.DrawText(line2, x, y2);

  memory.SelectObject(wxNullBitmap);
  dc.DrawBitmap(bitmap, rect.GetTopLeft(), false);
}

wxSize GridCellRendererReportSelection::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) {
  return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererReportSelection::Clone() const {
  return new GridCellRendererReportSelection();
}
