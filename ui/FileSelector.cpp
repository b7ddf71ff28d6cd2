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

std::string runFileDialog(const FileSelectorRequest& request) {
  // The toolkit's file-name conversion carries each byte that is not UTF-8
  // to the chooser.
  wxFileDialog dialog(request.parent, request.message, wxString(request.folder.c_str(), *wxConvFileName),
                      request.fileName, request.wildcard, request.flags);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  // The toolkit answers an empty path for a name that is not UTF-8, which
  // would pass for a cancel: the chooser itself has the bytes.
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.fileChooserUsable) {
    char* chosen = gtk.fileChooserFilename(dialog.GetHandle());
    if (chosen != nullptr) {
      const std::string path(chosen);
      gtk.freeMemory(chosen);
      return path;
    }
  }
  const wxCharBuffer bytes = dialog.GetPath().fn_str();
  return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

FileSelector& currentSelector() {
  static FileSelector selector;
  return selector;
}

}  // namespace

std::string selectFile(const FileSelectorRequest& request) {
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

wxString showPath(const std::string& path) {
  return wxString(Utils::fromUTF8(Utils::markDirectionControls(path)));
}

bool showsAsItIs(const std::string& path) { return Utils::toUTF8(showPath(path).ToStdWstring()) == path; }

}  // namespace WXUtils
