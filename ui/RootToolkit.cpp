#include "RootToolkit.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileRights.h"

namespace WXUtils {

namespace {

// The settings whose values name a module, or a theme that is looked up by
// its name as a folder (a name with "../" leads anywhere).
constexpr const char* kSystemOnly[] = {"gtk-modules",           "gtk-theme-name",       "gtk-icon-theme-name",
                                       "gtk-key-theme-name",    "gtk-cursor-theme-name", "gtk-sound-theme-name",
                                       "gtk-im-module"};

// The X cursor library's own name for the cursor theme it uses when it is
// given none.
constexpr char kDefaultCursorTheme[] = "default";

void (*settingsConstructed)(GObject*) = nullptr;
void (*recentManagerSetProperty)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;
GType (*builderTypeFromName)(GtkBuilder*, const char*) = nullptr;
void (*placesViewConstructed)(GObject*) = nullptr;
void (*placesViewSetProperty)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;
GObjectClass* placesViewParent = nullptr;

// The type name of a file chooser's view of Other Locations, which the
// toolkit keeps to itself.
constexpr char kPlacesView[] = "GtkPlacesView";

// The files the toolkit reads its settings from, the later over the
// earlier: its own data folder's, the system's configuration folders' and
// the process's own (root's). A root process's environment names none of
// the user's folders.
std::vector<std::string> settingsFiles() {
  std::vector<std::string> files = {QIV_GTK_DATA_PREFIX "/share/gtk-3.0/settings.ini",
                                    QIV_GTK_SYSCONFDIR "/gtk-3.0/settings.ini"};
  for (const gchar* const* folder = g_get_system_config_dirs(); *folder != nullptr; ++folder)
    files.push_back(std::string(*folder) + "/gtk-3.0/settings.ini");
  files.push_back(std::string(g_get_user_config_dir()) + "/gtk-3.0/settings.ini");
  return files;
}

// The value those files give the setting, else its default: what the
// toolkit takes without the display. Read from the files themselves: the
// settings object asks the display for any value read from it before it
// has a screen, and complains.
gchar* systemValue(GObject* settings, const std::vector<GKeyFile*>& files, const char* name) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name);
  gchar* value = spec != nullptr && G_IS_PARAM_SPEC_STRING(spec) ? g_strdup(G_PARAM_SPEC_STRING(spec)->default_value)
                                                                 : nullptr;
  for (GKeyFile* keys : files) {
    if (!g_key_file_has_key(keys, "Settings", name, nullptr)) continue;
    g_free(value);
    value = g_key_file_get_string(keys, "Settings", name, nullptr);
  }
  return value;
}

// Runs as each of the toolkit's settings objects is made, before it takes
// the display's settings, which never override the program's own.
void keepSystemSettings(GObject* settings) {
  settingsConstructed(settings);
  std::vector<GKeyFile*> files;
  for (const std::string& file : settingsFiles()) {
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr))
      files.push_back(keys);
    else
      g_key_file_free(keys);
  }
  for (const char* name : kSystemOnly) {
    gchar* value = systemValue(settings, files, name);
    if (value == nullptr && std::strcmp(name, "gtk-cursor-theme-name") == 0) value = g_strdup(kDefaultCursorTheme);
    g_object_set(settings, name, value, nullptr);
    g_free(value);
  }
  for (GKeyFile* keys : files) g_key_file_free(keys);
  // Set before anything uses the list: it records and offers nothing then.
  if (isRaised()) g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
}

// Sets a property of a list of recently used files as it is made. The list
// takes its file (root's) then, and writes the file whenever it is marked
// changed and, marked or not, as the toolkit's outermost main loop ends:
// with the list switched off, empty. In a raised program the list gets no
// file: it reads nothing of root's and writes nothing there.
void keepNoRecentFile(GObject* manager, guint id, const GValue* value, GParamSpec* spec) {
  if (std::strcmp(spec->name, "filename") == 0 && isRaised()) return;
  recentManagerSetProperty(manager, id, value, spec);
}

// A file chooser holds a view of Other Locations, shown or not (a raised
// chooser never shows it). The view lists itself as it is made, whenever it
// is told whether to list local places only, and at each mount change: it
// then reads the servers the user connected to from the process's (root's)
// folder of settings, and makes that folder to watch the list. In a raised
// program the view lists nothing: it is made as the box it is, and which
// places it would list is left as it was.
void keepPlacesViewUnlisted(GObject* view) {
  if (isRaised())
    placesViewParent->constructed(view);
  else
    placesViewConstructed(view);
}

void keepPlacesViewLocalOnlyAsItWas(GObject* view, guint id, const GValue* value, GParamSpec* spec) {
  if (std::strcmp(spec->name, "local-only") == 0 && isRaised()) return;
  placesViewSetProperty(view, id, value, spec);
}

// The view's type is the toolkit's own and is made only as the first file
// chooser is: its template asks its builder for the type by name before
// the view is made, and the class is seen to then, once.
GType seeToPlacesView(GtkBuilder* builder, const char* name) {
  const GType type = builderTypeFromName(builder, name);
  if (placesViewParent != nullptr || std::strcmp(name, kPlacesView) != 0 || !g_type_is_a(type, G_TYPE_OBJECT))
    return type;
  // Kept for the process, as the toolkit keeps it.
  auto* viewClass = static_cast<GObjectClass*>(g_type_class_ref(type));
  placesViewParent = static_cast<GObjectClass*>(g_type_class_peek_parent(viewClass));
  placesViewConstructed = viewClass->constructed;
  viewClass->constructed = &keepPlacesViewUnlisted;
  placesViewSetProperty = viewClass->set_property;
  viewClass->set_property = &keepPlacesViewLocalOnlyAsItWas;
  return type;
}

// The first handler of the signal: the toolkit's own, which loads the
// modules the display's settings name, does not run. It only loads those
// and starts the modules named otherwise, of which a root process has none.
void skipDisplayModules(GdkDisplayManager* manager, GdkDisplay*, gpointer) {
  g_signal_stop_emission_by_name(manager, "display-opened");
}

}  // namespace

void prepareRootToolkit() {
  static bool prepared = false;
  if (prepared || geteuid() != 0) return;
  prepared = true;
  g_signal_connect(gdk_display_manager_get(), "display-opened", G_CALLBACK(&skipDisplayModules), nullptr);
  // The class is kept for the process, as the toolkit keeps it.
  auto* settingsClass = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_SETTINGS));
  settingsConstructed = settingsClass->constructed;
  settingsClass->constructed = &keepSystemSettings;
  auto* recentClass = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  recentManagerSetProperty = recentClass->set_property;
  recentClass->set_property = &keepNoRecentFile;
  auto* builderClass = static_cast<GtkBuilderClass*>(g_type_class_ref(GTK_TYPE_BUILDER));
  builderTypeFromName = builderClass->get_type_from_name;
  builderClass->get_type_from_name = &seeToPlacesView;
}

bool isRaised() {
  const Files::FileRights rights(Files::riUser);
  return !rights.isKnown() || rights.isOtherUser();
}

}  // namespace WXUtils
