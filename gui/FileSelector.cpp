/*
 * Routes file requests made through selectFile to a replaceable function. The installed selector
 * answers when one is set; otherwise a modal wxFileDialog does. setFileSelector swaps in a new one
 * and returns the previous one, so a caller can restore it.
 */
#include "FileSelector.h"

#include <wx/filedlg.h>

namespace WXUtils {

namespace {

wxString runFileDialog(const FileSelectorRequest& request) {
  wxFileDialog dialog(request.parent, request.message, request.folder, request.fileName,
                      request.wildcard, request.flags);
  // An empty string means the dialog was cancelled.
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

FileSelector& currentSelector() {
  static FileSelector selector;
  return selector;
}

}  // namespace

wxString selectFile(const FileSelectorRequest& request) {
  const FileSelector& selector = currentSelector();
  return selector ? selector(request) : runFileDialog(request);
}

FileSelector setFileSelector(FileSelector selector) {
  FileSelector previous = std::move(currentSelector());
  currentSelector() = std::move(selector);
  return previous;
}

}  // namespace WXUtils
