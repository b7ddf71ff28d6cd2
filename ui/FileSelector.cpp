#include "FileSelector.h"

#include <wx/cmndata.h>
#include <wx/filedlg.h>
#if wxUSE_GTKPRINT
#include <wx/gtk/print.h>
#endif

#include "TextConversion.h"
#include "ToolkitCalls.h"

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

void proposePrintFile(wxPrintData& data, const std::string& path) {
#if wxUSE_GTKPRINT
  const ToolkitCalls& gtk = ToolkitCalls::get();
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  if (native == nullptr || native->GetPrintConfig() == nullptr || !gtk.printSettingsUsable) return;
  // As a URI, which carries any byte of the name.
  char* uri = gtk.filenameToUri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  gtk.printSettingsSet(native->GetPrintConfig(), "output-uri", uri);
  gtk.freeMemory(uri);
#else
  (void)data;
  (void)path;
#endif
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
