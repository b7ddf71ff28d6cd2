#include "FileSelector.h"

#include <wx/filedlg.h>

#include "TextConversion.h"

namespace WXUtils {

namespace {

wxString runFileDialog(const FileSelectorRequest& request) {
  wxFileDialog dialog(request.parent, request.message, request.folder, request.fileName,
                      request.wildcard, request.flags);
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

std::string chosenPath(const wxString& chosen) {
  const wxCharBuffer bytes = chosen.fn_str();
  return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

wxString showPath(const std::string& path) {
  return wxString(Utils::fromUTF8(Utils::markDirectionControls(path)));
}

bool showsAsItIs(const std::string& path) { return Utils::toUTF8(showPath(path).ToStdWstring()) == path; }

}  // namespace WXUtils
