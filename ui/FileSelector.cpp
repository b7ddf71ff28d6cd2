#include "FileSelector.h"

#include <wx/cmndata.h>
#include <wx/filedlg.h>
#if wxUSE_GTKPRINT
#include <wx/gtk/print.h>
#endif

#include <vector>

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

// The action groups of a chooser whose actions change something rather
// than show it, as the toolkit names them: its file list's menu (rename,
// delete and trash the selected file, add its folder to the bookmarks, and
// start a file manager on it, which would run as root) and the menu of a
// row of its places sidebar (add, rename and remove a bookmark; mount,
// unmount, eject, poll, start and stop a volume or drive). Opening a place
// stays: it only shows a folder.
struct ChangingActions {
  const char* group;
  std::vector<const char*> names;
};

const std::vector<ChangingActions>& changingActions() {
  static const std::vector<ChangingActions> groups = {
      {"item", {"rename", "delete", "trash", "open", "add-shortcut"}},
      {"row", {"bookmark", "remove", "rename", "mount", "unmount", "eject", "rescan", "start", "stop"}},
  };
  return groups;
}

// Marks a chooser looked at, and an action group, a places sidebar and
// each of its rows whose changing actions are withheld.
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

void keepNoOtherLocations(void* sidebar, void*, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.getShowOtherLocations(sidebar) != 0) gtk.setShowOtherLocations(sidebar, 0);
}

// The sidebar makes all its rows sensitive again whenever it lists them
// anew or a drag ends; a row's eject button is kept hidden the same way.
void keepHidden(void* widget, void*, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.widgetVisible(widget) != 0) gtk.hideWidget(widget);
}

void keepInsensitive(void* widget, void*, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.widgetSensitive(widget) != 0) gtk.setSensitive(widget, 0);
}

void connectKeeper(void* object, const char* signal, void (*keeper)(void*, void*, void*)) {
  ToolkitCalls::get().connectSignal(object, signal, reinterpret_cast<void (*)()>(keeper), nullptr, nullptr, 0);
}

// Puts a stand-in, switched off for good and doing nothing, in the place of
// each changing action in the groups the widget sees, once per group.
// found gets a bit for each group of changingActions() seen so.
void withholdActions(void* widget, unsigned& found) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  const std::vector<ChangingActions>& groups = changingActions();
  for (size_t index = 0; index < groups.size(); ++index) {
    void* group = gtk.actionGroupOf(widget, groups[index].group);
    if (group == nullptr || gtk.instanceIsA(group, gtk.actionMapType()) == 0) continue;
    if (gtk.objectData(group, kWithheld) != nullptr) {
      found |= 1u << index;
      continue;
    }
    bool all = true;
    for (const char* name : groups[index].names) all = all && gtk.lookupAction(group, name) != nullptr;
    if (!all) continue;
    gtk.setObjectData(group, kWithheld, group);
    for (const char* name : groups[index].names) {
      gtk.removeAction(group, name);
      void* standIn = gtk.newAction(name, nullptr);
      gtk.setActionEnabled(standIn, 0);
      connectKeeper(standIn, "notify::enabled", &keepSwitchedOff);
      gtk.addAction(group, standIn);
      gtk.unreference(standIn);
    }
    found |= 1u << index;
  }
}

// The places sidebar has a view of Other Locations that mounts, unmounts
// and ejects volumes from its own rows and menus: the sidebar lists every
// volume itself instead. Nothing dropped on it becomes a bookmark or moves
// one. Its rows are seen to as they are mapped (withholdPlace).
void withholdPlaces(void* sidebar) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  gtk.setObjectData(sidebar, kWithheld, sidebar);
  gtk.setShowOtherLocations(sidebar, 0);
  connectKeeper(sidebar, "notify::show-other-locations", &keepNoOtherLocations);
}

struct Walk {
  unsigned found = 0;
};

void withholdInside(void* widget, void* walk) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  withholdActions(widget, static_cast<Walk*>(walk)->found);
  if (gtk.instanceIsA(widget, gtk.placesSidebarType()) != 0) withholdPlaces(widget);
  if (gtk.instanceIsA(widget, gtk.listBoxType()) != 0 && gtk.widgetAncestor(widget, gtk.placesSidebarType()) != nullptr)
    gtk.dragDestUnset(widget);
  if (gtk.instanceIsA(widget, gtk.containerType()) != 0) gtk.containerForall(widget, &withholdInside, walk);
}

void hideButtons(void* widget, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.instanceIsA(widget, gtk.buttonType()) != 0) {
    gtk.hideWidget(widget);
    connectKeeper(widget, "notify::visible", &keepHidden);
  } else if (gtk.instanceIsA(widget, gtk.containerType()) != 0) {
    gtk.containerForall(widget, &hideButtons, nullptr);
  }
}

// Whether opening the row (a click, its menu's Open, Enter) only shows a
// folder: a place without one mounts its volume or starts its drive. A row
// that does not say is taken for one that changes something.
bool opensAFolder(void* row) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  void* rowClass = *static_cast<void**>(row);
  for (const char* property : {"uri", "volume", "drive"})
    if (gtk.findProperty(rowClass, property) == nullptr) return false;
  char* uri = nullptr;
  void* volume = nullptr;
  void* drive = nullptr;
  gtk.objectGet(row, "uri", &uri, "volume", &volume, "drive", &drive, nullptr);
  const bool folder = uri != nullptr || (volume == nullptr && drive == nullptr);
  gtk.freeMemory(uri);
  if (volume != nullptr) gtk.unreference(volume);
  if (drive != nullptr) gtk.unreference(drive);
  return folder;
}

// A row of a withheld sidebar, as it is mapped, before what is inside it:
// its eject button (which unmounts or ejects at once) stays hidden, and a
// row whose opening mounts or starts something takes no clicks.
void withholdPlace(void* row) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  if (gtk.objectData(row, kWithheld) != nullptr) return;
  gtk.setObjectData(row, kWithheld, row);
  gtk.containerForall(row, &hideButtons, nullptr);
  if (!opensAFolder(row)) {
    gtk.setSensitive(row, 0);
    connectKeeper(row, "notify::sensitive", &keepInsensitive);
  }
}

// The sidebar's own keys, taken by the window before the focus has them:
// Delete removes the selected bookmark, F2 renames it, Alt+Down unmounts
// or ejects the selected volume, and Enter or Space opens the selected row
// also where that mounts. Answers whether the key is withheld.
int onWindowKey(void* window, const void* event, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  void* focus = gtk.windowFocus(window);
  void* sidebar = focus != nullptr ? gtk.widgetAncestor(focus, gtk.placesSidebarType()) : nullptr;
  if (sidebar == nullptr || gtk.objectData(sidebar, kWithheld) == nullptr) return 0;
  unsigned key = 0;
  unsigned state = 0;
  if (gtk.eventKeyval(event, &key) == 0 || gtk.eventState(event, &state) == 0) return 1;
  const unsigned modifiers = state & gtk.defaultModifiers();
  // GDK's key symbols and GDK_MOD1_MASK.
  constexpr unsigned kDelete = 0xffff, kKeypadDelete = 0xff9f, kF2 = 0xffbf, kDown = 0xff54;
  constexpr unsigned kReturn = 0xff0d, kKeypadEnter = 0xff8d, kIsoEnter = 0xfe34, kSpace = 0x20;
  constexpr unsigned kAlt = 1u << 3;
  if (key == kDelete || key == kKeypadDelete || key == kF2) return modifiers == 0 ? 1 : 0;
  if (key == kDown) return modifiers == kAlt ? 1 : 0;
  if (key == kReturn || key == kKeypadEnter || key == kIsoEnter || key == kSpace) {
    void* list = gtk.widgetAncestor(focus, gtk.listBoxType());
    void* selected = list != nullptr ? gtk.selectedRow(list) : nullptr;
    return selected != nullptr && gtk.widgetSensitive(selected) == 0 ? 1 : 0;
  }
  return 0;
}

void withholdFileActions(void* chooser) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  gtk.setCreateFolders(chooser, 0);
  connectKeeper(chooser, "notify::create-folders", &keepNoNewFolder);
  Walk walk;
  gtk.containerForall(chooser, &withholdInside, &walk);
  void* window = gtk.widgetToplevel(chooser);
  if (window != nullptr && gtk.instanceIsA(window, gtk.windowType()) != 0 &&
      gtk.objectData(window, kWithheld) == nullptr) {
    gtk.setObjectData(window, kWithheld, window);
    gtk.connectSignal(window, "key-press-event", reinterpret_cast<void (*)()>(&onWindowKey), nullptr, nullptr, 0);
  }
  if (walk.found != (1u << changingActions().size()) - 1) {
    LOG_GLOBAL(Log::llError) << "A file chooser's own file or place actions were not found; the chooser is "
                                "switched off, since it would rename and delete files and unmount volumes as root";
    gtk.setSensitive(chooser, 0);
  }
}

// Called for every widget the toolkit maps, before its children are;
// acts on each file chooser once, and on each row of a withheld places
// sidebar. Stays installed (answers true).
int onWidgetMapped(void*, unsigned, const void* values, void*) {
  const ToolkitCalls& gtk = ToolkitCalls::get();
  void* widget = gtk.valueObject(values);
  if (widget == nullptr) return 1;
  if (gtk.instanceIsA(widget, gtk.listBoxRowType()) != 0) {
    void* sidebar = gtk.widgetAncestor(widget, gtk.placesSidebarType());
    if (sidebar != nullptr && gtk.objectData(sidebar, kWithheld) != nullptr) withholdPlace(widget);
    return 1;
  }
  if (gtk.instanceIsA(widget, gtk.fileChooserWidgetType()) == 0 || gtk.objectData(widget, kLookedAt) != nullptr)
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
