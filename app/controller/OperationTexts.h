#pragma once

#include <wx/string.h>

#include <string>

class Operation;
class wxDC;

// What the windows say of an operation, in the current language, all made
// from the one set of variables Operation::getVariables gives: the queue's
// row and its tooltip, the report window's list and its tooltip and the log
// take these, and the report expands the same texts from the same
// variables, so no two of them can disagree. GUI thread; needs the
// application's controller.
struct OperationTexts {
  // What runs on which device, and how far it is ("Wipe with zeros ·
  // PAYLOAD · 42 %"): OperationList.Header, or HeaderNoDevice without one.
  std::string header;
  // The short status a row has room for: OperationList.Status, or
  // StatusNoDevice without a device.
  std::string status;
  // The whole status with every reason and note: OperationList.ToolTip.
  std::string fullStatus;
  // The image file a backup writes or a restore reads, by its whole path
  // ("Image file: /home/u/disk.img"): OperationList.ImageFile; "" for an
  // operation without one.
  std::string imageFile;

  // What a row's tooltip shows: the header, the image file where there is
  // one, and the whole status below them.
  std::string toolTip() const {
    return header + "\n" + (imageFile.empty() ? "" : imageFile + "\n") + fullStatus;
  }
};

// UTF-8 texts; a value that is not UTF-8 shows U+FFFD for each byte that is
// not.
OperationTexts describeOperation(const Operation& operation);

// The status of a row too narrow for OperationTexts::status: the same, but
// that a write refused because the device is in use names only who holds
// it, not how or where (OperationListInShort set).
std::string describeStatusInShort(const Operation& operation);

// A line of a row with room for that many pixels of text in the font the
// DC draws with: the line, or where it is wider its start ending in an
// ellipsis (the tooltip has it whole). The queue's rows and the Report
// window's list show their headers so.
wxString fitLine(const std::string& line, wxDC& dc, int room);

// The status line of such a row: the status, or where that is wider the
// status in short, fitted as fitLine fits it.
wxString fitStatusLine(const Operation& operation, const OperationTexts& texts, wxDC& dc, int room);
