#include "GridCellRendererOperation.h"

#include <wx/dcmemory.h>

#include <algorithm>

#include "Group.h"
#include "Operation.h"
#include "OperationTexts.h"
#include "QivController.h"
#include "WXLoaders.h"

namespace {

// The category icon wins over the type icon where both exist.
wxBitmap operationIcon(EOperationType type) {
  const OEM::OEMData* oem = theController->getOEM();
  const std::string typeKey =
      std::string("UI/Graphics/OperationIcons/") + getOperationTypeName(type);
  const std::string categoryKey = std::string("UI/Graphics/OperationIcons/") +
                                  getOperationCategoryName(type) +
                                  (isWriteOperation(type) ? "Write" : "Read");
  if (oem->hasValue(categoryKey)) return WXUtils::loadBitmap(*oem->getValue(categoryKey));
  if (oem->hasValue(typeKey)) return WXUtils::loadBitmap(*oem->getValue(typeKey));
  return wxBitmap();
}

}  // namespace

void GridCellRendererOperation::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect,
                                     int row, int col, bool isSelected) {
  if (rect.width <= 0 || rect.height <= 0) return;
  // Composed off the screen and copied in one call, so a row repainted on
  // every poll does not flicker.
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  const std::string style = isSelected ? "OperationListSelection" : "OperationList";
  memory.SetBrush(wxBrush(theController->getStyleBackgroundColor(style), wxBRUSHSTYLE_SOLID));
  memory.SetPen(*wxTRANSPARENT_PEN);
  memory.DrawRectangle(0, 0, rect.width, rect.height);

  // A row whose operation is gone shows the background only.
  const std::string id(grid.GetCellValue(row, col).utf8_str());
  const Operation* operation =
      id.empty() ? nullptr : theController->getOperationManager().findOperation(id);
  if (operation != nullptr) {
    const OperationStatus status = operation->getStatus();
    const wxBitmap icon = operationIcon(operation->getType());
    if (icon.IsOk()) {
      const int dx = (FIconWidth - icon.GetWidth()) / 2;
      const int dy = (FItemHeight - icon.GetHeight()) / 2;
      if (dx >= 0 && dy >= 0) memory.DrawBitmap(icon, dx, dy, false);
    }

    const OperationTexts texts = describeOperation(*operation);

    memory.SetFont(theController->getStyleFont(style));
    memory.SetTextBackground(theController->getStyleBackgroundColor(style));
    memory.SetTextForeground(theController->getStyleTextColor(style));
    const int x = FIconWidth + 2 * FHorizontalSpace;
    // A line with no room is cut where the row ends, visibly: the whole
    // line is the tooltip's.
    const int room = std::max(0, rect.width - x - FHorizontalSpace);
    int y = FVerticalSpace;
    memory.DrawText(fitLine(texts.header, memory, room), x, y);
    y += memory.GetTextExtent(wxString::FromUTF8(texts.header)).GetHeight() + FVerticalSpace;
    // While it looks at what else uses its device (every process, every
    // mount namespace), which can take long, a running operation says so
    // in place of a bar that does not move.
    if (status.state == Running && !status.checking) {
      const ProgressBar bar = progressBar(rect.GetSize(), x, y, status.progress);
      memory.SetBrush(
          wxBrush(theController->getStyleBackgroundColor("ProgressBarLeft"), wxBRUSHSTYLE_SOLID));
      memory.SetPen(
          wxPen(theController->getStyleBorderColor("ProgressBarLeft"), 1, wxPENSTYLE_SOLID));
      memory.DrawRectangle(bar.frame);
      memory.SetBrush(
          wxBrush(theController->getStyleBackgroundColor("ProgressBarRight"), wxBRUSHSTYLE_SOLID));
      memory.SetPen(*wxTRANSPARENT_PEN);
      memory.DrawRectangle(bar.rest);
    } else {
      // The status with no room leads with what matters.
      memory.DrawText(fitStatusLine(*operation, texts, memory, room), x, y);
    }
  }
  memory.SelectObject(wxNullBitmap);
  dc.DrawBitmap(bitmap, rect.x, rect.y, false);
}

GridCellRendererOperation::ProgressBar GridCellRendererOperation::progressBar(
    const wxSize& cell, int x, int y, float progress) const {
  const int width = std::max(0, cell.GetWidth() - x - FHorizontalSpace);
  const int height = std::max(0, cell.GetHeight() - y - FVerticalSpace);
  const float done = std::min(1.0f, std::max(0.0f, progress));
  const int filled = static_cast<int>(static_cast<float>(width) * done);
  ProgressBar bar;
  bar.frame = wxRect(x, y, width, height);
  bar.rest = wxRect(x + filled, y + 1, width - filled, std::max(0, height - 2));
  return bar;
}

wxSize GridCellRendererOperation::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) {
  return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererOperation::Clone() const {
  return new GridCellRendererOperation();
}
