#include "FileSelector.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <wx/cmndata.h>
#include <wx/filedlg.h>
#if wxUSE_GTKPRINT
#include <wx/gtk/print.h>
#endif

#include <vector>

#include "Log.h"
#include "RootToolkit.h"
#include "TextConversion.h"

namespace WXUtils {

namespace {

std::string runFileDialog(const FileSelectorRequest& request) {
  // Given no folder, the dialog opens in the folder the program was started
  // in, which is no place of the user's (root's home under pkexec), and it
  // takes a relative one from there: it opens at the top instead.
  const std::string folder = !request.folder.empty() && request.folder[0] == '/' ? request.folder : "/";
  // The toolkit's file-name conversion carries each byte that is not UTF-8
  // to the chooser.
  wxFileDialog dialog(request.parent, request.message, wxString(folder.c_str(), *wxConvFileName),
                      request.fileName, request.wildcard, request.flags);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  // The toolkit answers an empty path for a name that is not UTF-8, which
  // would pass for a cancel: the chooser itself has the bytes.
  GtkWidget* chooser = dialog.GetHandle();
  gchar* chosen = chooser != nullptr && GTK_IS_FILE_CHOOSER(chooser)
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                      : nullptr;
  if (chosen != nullptr) {
    const std::string path(chosen);
    g_free(chosen);
    return path;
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

// Marks a chooser or print dialog looked at, and a chooser, an action
// group, a places sidebar and each of its rows whose changing actions are
// withheld.
constexpr char kLookedAt[] = "qiv-file-actions-looked-at";
constexpr char kWithheld[] = "qiv-file-actions-withheld";

// The chooser switches its actions on again whenever its menu is shown.
void keepSwitchedOff(GSimpleAction* action, GParamSpec*, gpointer) {
  if (g_action_get_enabled(G_ACTION(action))) g_simple_action_set_enabled(action, FALSE);
}

void keepNoNewFolder(GtkFileChooser* chooser, GParamSpec*, gpointer) {
  if (gtk_file_chooser_get_create_folders(chooser)) gtk_file_chooser_set_create_folders(chooser, FALSE);
}

void keepNoOtherLocations(GtkPlacesSidebar* sidebar, GParamSpec*, gpointer) {
  if (gtk_places_sidebar_get_show_other_locations(sidebar))
    gtk_places_sidebar_set_show_other_locations(sidebar, FALSE);
}

// The sidebar makes all its rows sensitive again whenever it lists them
// anew or a drag ends; a row's eject button is kept hidden the same way.
void keepHidden(GtkWidget* widget, GParamSpec*, gpointer) {
  if (gtk_widget_get_visible(widget)) gtk_widget_hide(widget);
}

void keepInsensitive(GtkWidget* widget, GParamSpec*, gpointer) {
  if (gtk_widget_get_sensitive(widget)) gtk_widget_set_sensitive(widget, FALSE);
}

// The print dialog offers Preview as long as its capabilities hold it.
void keepNoPreview(GtkPrintUnixDialog* dialog, GParamSpec*, gpointer) {
  const GtkPrintCapabilities capabilities = gtk_print_unix_dialog_get_manual_capabilities(dialog);
  if ((capabilities & GTK_PRINT_CAPABILITY_PREVIEW) != 0)
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, GtkPrintCapabilities(capabilities & ~GTK_PRINT_CAPABILITY_PREVIEW));
}

// Puts a stand-in, switched off for good and doing nothing, in the place of
// each changing action in the groups the widget sees, once per group.
// found gets a bit for each group of changingActions() seen so.
void withholdActions(GtkWidget* widget, unsigned& found) {
  const std::vector<ChangingActions>& groups = changingActions();
  for (size_t index = 0; index < groups.size(); ++index) {
    GActionGroup* group = gtk_widget_get_action_group(widget, groups[index].group);
    if (group == nullptr || !G_IS_ACTION_MAP(group)) continue;
    if (g_object_get_data(G_OBJECT(group), kWithheld) != nullptr) {
      found |= 1u << index;
      continue;
    }
    GActionMap* map = G_ACTION_MAP(group);
    bool all = true;
    for (const char* name : groups[index].names) all = all && g_action_map_lookup_action(map, name) != nullptr;
    if (!all) continue;
    g_object_set_data(G_OBJECT(group), kWithheld, group);
    for (const char* name : groups[index].names) {
      g_action_map_remove_action(map, name);
      GSimpleAction* standIn = g_simple_action_new(name, nullptr);
      g_simple_action_set_enabled(standIn, FALSE);
      g_signal_connect(standIn, "notify::enabled", G_CALLBACK(&keepSwitchedOff), nullptr);
      g_action_map_add_action(map, G_ACTION(standIn));
      g_object_unref(standIn);
    }
    found |= 1u << index;
  }
}

// The places sidebar has a view of Other Locations that mounts, unmounts
// and ejects volumes from its own rows and menus: the sidebar lists every
// volume itself instead. Nothing dropped on it becomes a bookmark or moves
// one. Its rows are seen to as they are mapped (withholdPlace).
void withholdPlaces(GtkPlacesSidebar* sidebar) {
  g_object_set_data(G_OBJECT(sidebar), kWithheld, sidebar);
  gtk_places_sidebar_set_show_other_locations(sidebar, FALSE);
  g_signal_connect(sidebar, "notify::show-other-locations", G_CALLBACK(&keepNoOtherLocations), nullptr);
}

struct Walk {
  unsigned found = 0;
};

void withholdInside(GtkWidget* widget, gpointer walk) {
  withholdActions(widget, static_cast<Walk*>(walk)->found);
  if (GTK_IS_PLACES_SIDEBAR(widget)) withholdPlaces(GTK_PLACES_SIDEBAR(widget));
  if (GTK_IS_LIST_BOX(widget) && gtk_widget_get_ancestor(widget, GTK_TYPE_PLACES_SIDEBAR) != nullptr)
    gtk_drag_dest_unset(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &withholdInside, walk);
}

void hideButtons(GtkWidget* widget, gpointer) {
  if (GTK_IS_BUTTON(widget)) {
    gtk_widget_hide(widget);
    g_signal_connect(widget, "notify::visible", G_CALLBACK(&keepHidden), nullptr);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &hideButtons, nullptr);
  }
}

// Whether opening the row (a click, its menu's Open, Enter) only shows a
// folder: a place without one mounts its volume or starts its drive. A row
// that does not say is taken for one that changes something.
bool opensAFolder(GtkWidget* row) {
  GObjectClass* rowClass = G_OBJECT_GET_CLASS(row);
  for (const char* property : {"uri", "volume", "drive"})
    if (g_object_class_find_property(rowClass, property) == nullptr) return false;
  gchar* uri = nullptr;
  GObject* volume = nullptr;
  GObject* drive = nullptr;
  g_object_get(row, "uri", &uri, "volume", &volume, "drive", &drive, nullptr);
  const bool folder = uri != nullptr || (volume == nullptr && drive == nullptr);
  g_free(uri);
  if (volume != nullptr) g_object_unref(volume);
  if (drive != nullptr) g_object_unref(drive);
  return folder;
}

// A row of a withheld sidebar, as it is mapped, before what is inside it:
// its eject button (which unmounts or ejects at once) stays hidden, and a
// row whose opening mounts or starts something takes no clicks.
void withholdPlace(GtkWidget* row) {
  if (g_object_get_data(G_OBJECT(row), kWithheld) != nullptr) return;
  g_object_set_data(G_OBJECT(row), kWithheld, row);
  if (GTK_IS_CONTAINER(row)) gtk_container_forall(GTK_CONTAINER(row), &hideButtons, nullptr);
  if (!opensAFolder(row)) {
    gtk_widget_set_sensitive(row, FALSE);
    g_signal_connect(row, "notify::sensitive", G_CALLBACK(&keepInsensitive), nullptr);
  }
}

// Whether the key is one the chooser takes for its list of recently used
// files (Alt+R), on whichever keyboard layout: the toolkit matches its keys
// by the key pressed, in every layout, and lets Shift pass.
bool isRecentKey(GtkWidget* window, const GdkEventKey& event, GdkModifierType modifiers) {
  if ((modifiers & ~GDK_SHIFT_MASK) != GDK_MOD1_MASK) return false;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  bool recent = gdk_keyval_to_lower(event.keyval) == GDK_KEY_r;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(window)), GDK_KEY_r,
                                        &keys, &count)) {
    for (gint i = 0; i < count; ++i) recent = recent || keys[i].keycode == event.hardware_keycode;
    g_free(keys);
  }
  return recent;
}

// The keys of a withheld chooser, taken by the window that holds it before
// the focus has them: in its places sidebar, Delete removes the selected
// bookmark, F2 renames it, Alt+Down unmounts or ejects the selected volume,
// and Enter or Space opens the selected row also where that mounts;
// anywhere in the window, Alt+R shows the list of recently used files,
// which the toolkit reads from root's home: a chooser dialog with a header
// bar puts a save chooser's name entry there, outside the chooser, which
// still takes its keys from it. Answers whether the key is withheld.
gboolean onWindowKey(GtkWidget* window, GdkEventKey* event, gpointer) {
  const GdkModifierType modifiers =
      GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  if (isRecentKey(window, *event, modifiers)) return TRUE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  GtkWidget* sidebar = focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_PLACES_SIDEBAR) : nullptr;
  if (sidebar == nullptr || g_object_get_data(G_OBJECT(sidebar), kWithheld) == nullptr) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
    case GDK_KEY_F2:
      return modifiers == 0;
    case GDK_KEY_Down:
      return modifiers == GDK_MOD1_MASK;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space: {
      GtkWidget* list = gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX);
      GtkListBoxRow* selected = list != nullptr ? gtk_list_box_get_selected_row(GTK_LIST_BOX(list)) : nullptr;
      return selected != nullptr && !gtk_widget_get_sensitive(GTK_WIDGET(selected));
    }
    default:
      return FALSE;
  }
}

void withholdFileActions(GtkFileChooserWidget* chooser) {
  g_object_set_data(G_OBJECT(chooser), kWithheld, chooser);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), FALSE);
  g_signal_connect(chooser, "notify::create-folders", G_CALLBACK(&keepNoNewFolder), nullptr);
  Walk walk;
  gtk_container_forall(GTK_CONTAINER(chooser), &withholdInside, &walk);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(chooser));
  if (window != nullptr && GTK_IS_WINDOW(window) && g_object_get_data(G_OBJECT(window), kWithheld) == nullptr) {
    g_object_set_data(G_OBJECT(window), kWithheld, window);
    g_signal_connect(window, "key-press-event", G_CALLBACK(&onWindowKey), nullptr);
  }
  if (walk.found != (1u << changingActions().size()) - 1) {
    LOG_GLOBAL(Log::llError) << "A file chooser's own file or place actions were not found; the chooser is "
                                "switched off, since it would rename and delete files and unmount volumes as root";
    gtk_widget_set_sensitive(GTK_WIDGET(chooser), FALSE);
  }
}

// Preview would write the printout and its settings into the folder for
// temporary files and start the desktop's document viewer on them, as root.
void withholdPreview(GtkPrintUnixDialog* dialog) {
  keepNoPreview(dialog, nullptr, nullptr);
  g_signal_connect(dialog, "notify::manual-capabilities", G_CALLBACK(&keepNoPreview), nullptr);
}

// Whether a row of a print or page setup dialog's list of paper sizes shows
// as a separator: the toolkit's own separators, and its entry for managing
// custom sizes, the one row without a page setup, which then can be chosen
// neither from the list nor with the keys.
gboolean isSeparatorOrManaging(GtkTreeModel* model, GtkTreeIter* row, gpointer) {
  GObject* setup = nullptr;
  gboolean separator = FALSE;
  gtk_tree_model_get(model, row, 0, &setup, 1, &separator, -1);
  if (setup != nullptr) g_object_unref(setup);
  return separator || setup == nullptr;
}

// The toolkit keeps the paper sizes a user makes (Manage Custom Sizes) in
// the process's folder of settings, root's, and its print and page setup
// dialogs list them from there: one raising user's sizes would be shown to
// the next, and to root's own programs. Called as the dialog is made, once
// it has read them and before it lists its paper sizes anew (for a printer
// chosen, say): it lists none of them, and its entry to manage them, which
// writes them back there, is withheld.
void withholdCustomPapers(GtkWidget* dialog, GType type) {
  GObject* kept = gtk_widget_get_template_child(dialog, type, "custom_paper_list");
  GObject* sizes = gtk_widget_get_template_child(dialog, type, "paper_size_combo");
  GtkTreeModel* model =
      sizes != nullptr && GTK_IS_COMBO_BOX(sizes) ? gtk_combo_box_get_model(GTK_COMBO_BOX(sizes)) : nullptr;
  if (kept == nullptr || !GTK_IS_LIST_STORE(kept) || model == nullptr || gtk_tree_model_get_n_columns(model) < 2 ||
      !g_type_is_a(gtk_tree_model_get_column_type(model, 0), G_TYPE_OBJECT) ||
      gtk_tree_model_get_column_type(model, 1) != G_TYPE_BOOLEAN) {
    LOG_GLOBAL(Log::llError) << "A print dialog's custom paper sizes were not found; its paper sizes are switched "
                                "off, since it would list and keep those of every raising user in root's folder";
    if (sizes != nullptr && GTK_IS_WIDGET(sizes)) {
      gtk_widget_set_sensitive(GTK_WIDGET(sizes), FALSE);
      g_signal_connect(sizes, "notify::sensitive", G_CALLBACK(&keepInsensitive), nullptr);
    }
    return;
  }
  gtk_list_store_clear(GTK_LIST_STORE(kept));
  gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(sizes), &isSeparatorOrManaging, nullptr, nullptr);
}

// The dialogs that list custom paper sizes, each with the construction its
// class had before.
struct PaperDialog {
  GType (*type)();
  void (*constructed)(GObject*);
};

std::vector<PaperDialog>& paperDialogs() {
  static std::vector<PaperDialog> dialogs = {{&gtk_print_unix_dialog_get_type, nullptr},
                                             {&gtk_page_setup_unix_dialog_get_type, nullptr}};
  return dialogs;
}

void keepNoCustomPapers(GObject* object) {
  for (const PaperDialog& dialog : paperDialogs()) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(object, dialog.type())) continue;
    dialog.constructed(object);
    if (isRaised()) withholdCustomPapers(GTK_WIDGET(object), dialog.type());
    return;
  }
}

// Called for every widget the toolkit maps, before its children are;
// acts on each file chooser and print dialog once, and on each row of a
// withheld places sidebar. Stays installed (answers true).
gboolean onWidgetMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
  if (widget == nullptr) return TRUE;
  if (GTK_IS_LIST_BOX_ROW(widget)) {
    GtkWidget* sidebar = gtk_widget_get_ancestor(GTK_WIDGET(widget), GTK_TYPE_PLACES_SIDEBAR);
    if (sidebar != nullptr && g_object_get_data(G_OBJECT(sidebar), kWithheld) != nullptr)
      withholdPlace(GTK_WIDGET(widget));
    return TRUE;
  }
  if ((!GTK_IS_FILE_CHOOSER_WIDGET(widget) && !GTK_IS_PRINT_UNIX_DIALOG(widget)) ||
      g_object_get_data(widget, kLookedAt) != nullptr)
    return TRUE;
  g_object_set_data(widget, kLookedAt, widget);
  if (!isRaised()) return TRUE;
  if (GTK_IS_PRINT_UNIX_DIALOG(widget))
    withholdPreview(GTK_PRINT_UNIX_DIALOG(widget));
  else
    withholdFileActions(GTK_FILE_CHOOSER_WIDGET(widget));
  return TRUE;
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

void withholdToolkitActions() {
  static const bool installed = [] {
    // The classes are kept for the process, as the toolkit keeps them.
    for (PaperDialog& dialog : paperDialogs()) {
      auto* dialogClass = static_cast<GObjectClass*>(g_type_class_ref(dialog.type()));
      dialog.constructed = dialogClass->constructed;
      dialogClass->constructed = &keepNoCustomPapers;
    }
    const guint mapped = g_signal_lookup("map", GTK_TYPE_WIDGET);
    return mapped != 0 && g_signal_add_emission_hook(mapped, 0, &onWidgetMapped, nullptr, nullptr) != 0;
  }();
  if (!installed)
    LOG_GLOBAL(Log::llError) << "The toolkit's windows cannot be followed as they are shown: a raised program's "
                                "file choosers rename and delete files as root";
}

void proposePrintFile(wxPrintData& data, const std::string& path) {
#if wxUSE_GTKPRINT
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  if (native == nullptr || native->GetPrintConfig() == nullptr) return;
  // As a URI, which carries any byte of the name.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  gtk_print_settings_set(native->GetPrintConfig(), "output-uri", uri);
  g_free(uri);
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
