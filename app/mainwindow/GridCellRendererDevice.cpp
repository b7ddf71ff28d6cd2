/*
 * Paints one row of the device list: the style's background, then, if the cell's identifier still
 * names a device, its icon centred in the left column and its translated lines placed by
 * linePositions. The device is looked up anew on every paint, so a row whose device is gone shows
 * only the background.
 */
#include "GridCellRendererDevice.h"

#include <wx/dc.h>

#include <algorithm>

#include "QivController.h"
#include "QivDevice.h"
#include "ToString.h"
#include "VariableSet.h"

void GridCellRendererDevice::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect,
                                  int row, int col, bool isSelected) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const std::string identifier(grid.GetCellValue(row, col).utf8_str());
  const std::string style = isSelected ? "DeviceListSelection" : "DeviceList";
  dc.SetBrush(wxBrush(theController->getStyleBackgroundColor(style), wxBRUSHSTYLE_SOLID));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);

  QivDevice* device = theController->findDevice(identifier);
  if (device == nullptr) return;
  const wxBitmap icon = theController->getDeviceIcon(device);
  if (icon.IsOk()) {
    // The icon is centred in an FIconWidth by FItemHeight box: a box 32 wide and an icon 24 wide
    // give dx 4. An icon larger than the box gives a negative offset and is not drawn.
    const int dx = (FIconWidth - icon.GetWidth()) / 2;
    const int dy = (FItemHeight - icon.GetHeight()) / 2;
    if (dx >= 0 && dy >= 0) dc.DrawBitmap(icon, rect.x + dx, rect.y + dy, false);
  }

  dc.SetFont(theController->getStyleFont(style));
  dc.SetTextBackground(theController->getStyleBackgroundColor(style));
  dc.SetTextForeground(theController->getStyleTextColor(style));

  std::string kind;
  // A device of neither class leaves kind empty, so the keys are the prefix and line number alone.
  if (device->getDeviceClass() == Devices::dcPhysical) kind = "PhysicalDeviceLine";
  if (device->getDeviceClass() == Devices::dcLogical) kind = "LogicalDeviceLine";
  Translation::VariableSet vars;
  device->getInfo(vars);
  std::vector<wxString> lines;
  int lineHeight = 0;
  // Lines are numbered from 1; the tallest one sets the height used to place them all.
  for (int k = 1; k <= FLineCount; ++k) {
    lines.emplace_back(
        theController->translateW(FTranslationPrefix + kind + Utils::toString(k), vars));
    lineHeight = std::max(lineHeight, dc.GetTextExtent(lines.back()).GetHeight());
  }
  const std::vector<int> positions =
      linePositions(FLineCount, FItemHeight, FVerticalTextBorder, lineHeight);
  const int x = rect.x + FIconWidth + FHorizontalTextBorder;
  for (size_t m = 0; m < lines.size(); ++m) dc.DrawText(lines[m], x, rect.y + positions[m]);
}

std::vector<int> GridCellRendererDevice::linePositions(int lineCount, int itemHeight, int border,
                                                       int lineHeight) {
  std::vector<int> positions;
  // With 3 lines, height 60, border 4 and line height 14: first 4, last 60-4-14=42, middle gap
  // (60-8-42)/2=5, so 4+(14+5)*1=23. A single line takes only the first branch and never divides
  // by zero.
  for (int m = 0; m < lineCount; ++m) {
    if (m == 0) {
      positions.push_back(border);
    } else if (m == lineCount - 1) {
      positions.push_back(itemHeight - border - lineHeight);
    } else {
      const float gap = static_cast<float>(itemHeight - 2 * border - lineCount * lineHeight) /
                        static_cast<float>(lineCount - 1);
      positions.push_back(
          static_cast<int>(static_cast<float>(border) +
                           (static_cast<float>(lineHeight) + gap) * static_cast<float>(m)));
    }
  }
  return positions;
}

wxSize GridCellRendererDevice::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) {
  return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererDevice::Clone() const { return new GridCellRendererDevice(); }
