#include "FileSelector.h"

#include <wx/cmndata.h>
#include <wx/filedlg.h>
#if wxUSE_GTKPRINT
#include <wx/gtk/print.h>
#endif

#include "FileRights.h"
#include "Log.h"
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

// The actions of a chooser's file list (its menu's) that act on files
// themselves: rename, delete and trash the selected file, and start a file
// manager on it, which would run as root.
constexpr const char* kFileActions[] = {"rename", "delete", "trash", "open"};
constexpr char kListActions[] = "item";
// Marks a chooser looked at, and an action group whose file actions are
// withheld.
constexpr char kLookedAt[] = "qiv-file-actions-looked-at";
constexpr char kWithheld[] = "qiv-file-actions-withheld";

// The chooser switches its actions on again whenever its menu is shown.
void keepSwitchedOff(void* action, void*, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.actionEnabled(action) != 0) gtk.setActionEnabled(action, 0);
}

void keepNoNewFolder(void* chooser, void*, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.getCreateFolders(chooser) != 0) gtk.setCreateFolders(chooser, 0);
}

// Puts a stand-in, switched off for good and doing nothing, in the place of
// each file action in the group of file-list actions the widget sees, once
// per group. found counts the groups.
void withholdListActions(void* widget, void* found) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  void* group = gtk.actionGroupOf(widget, kListActions);
  if (group != nullptr && gtk.instanceIsA(group, gtk.actionMapType()) != 0 &&
      gtk.objectData(group, kWithheld) == nullptr) {
    bool all = true;
    for (const char* name : kFileActions) all = all && gtk.lookupAction(group, name) != nullptr;
    if (all) {
      gtk.setObjectData(group, kWithheld, group);
      for (const char* name : kFileActions) {
        gtk.removeAction(group, name);
        void* standIn = gtk.newAction(name, nullptr);
        gtk.setActionEnabled(standIn, 0);
        gtk.connectSignal(standIn, "notify::enabled", reinterpret_cast<void (*)()>(&keepSwitchedOff), nullptr,
                          nullptr, 0);
        gtk.addAction(group, standIn);
        gtk.unreference(standIn);
      }
      ++*static_cast<int*>(found);
    }
  }
  if (gtk.instanceIsA(widget, gtk.containerType()) != 0) gtk.containerForall(widget, &withholdListActions, found);
}

void withholdFileActions(void* chooser) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  gtk.setCreateFolders(chooser, 0);
  gtk.connectSignal(chooser, "notify::create-folders", reinterpret_cast<void (*)()>(&keepNoNewFolder), nullptr,
                    nullptr, 0);
  int lists = 0;
  gtk.containerForall(chooser, &withholdListActions, &lists);
  if (lists == 0) {
    LOG_GLOBAL(Log::llError) << "A file chooser's own file actions were not found; the chooser is switched off, "
                                "since it would rename and delete files as root";
    gtk.setSensitive(chooser, 0);
  }
}

// Called for every widget the toolkit maps, before its children are;
// acts on each file chooser once. Stays installed (answers true).
int onWidgetMapped(void*, unsigned, const void* values, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  void* widget = gtk.valueObject(values);
  if (widget == nullptr || gtk.instanceIsA(widget, gtk.fileChooserWidgetType()) == 0 ||
      gtk.objectData(widget, kLookedAt) != nullptr)
    return 1;
  gtk.setObjectData(widget, kLookedAt, widget);
  const Files::FileRights rights(Files::riUser);
  if (!rights.isKnown() || rights.isOtherUser()) withholdFileActions(widget);
  return 1;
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

void withholdChooserFileActions() {
  static const bool installed = [] {
    const ToolkitCalls& gtk = ToolkitCalls::get();
    if (!gtk.fileActionsUsable) {
      LOG_GLOBAL(Log::llError) << "The toolkit's file choosers cannot be reached: a raised program's choosers "
                                  "rename and delete files as root";
      return false;
    }
    const unsigned mapped = gtk.signalLookup("map", gtk.widgetType());
    return mapped != 0 && gtk.addEmissionHook(mapped, 0, &onWidgetMapped, nullptr, nullptr) != 0;
  }();
  (void)installed;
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
