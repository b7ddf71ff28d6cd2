/*
 * Resolves GTK, GDK and GLib functions at run time with dlsym on RTLD_DEFAULT, which searches the
 * symbols already loaded in the process, into one singleton built on first use. The constructor
 * fills each group's function pointers through a chain of && loads and sets that group's flag from
 * the chain. Callers must check a group's flag before calling any of its pointers. Some groups
 * require earlier flags, so the order of the groups in the constructor matters.
 */
#include "ToolkitCalls.h"

#include <dlfcn.h>

namespace WXUtils {

namespace {

template <typename Function>
bool load(Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
  return function != nullptr;
}

}  // namespace

const ToolkitCalls& ToolkitCalls::get() {
  // A function-local static is built once, on the first call, and stays read-only afterwards.
  static const ToolkitCalls calls;
  return calls;
}

ToolkitCalls::ToolkitCalls() {
  // && short-circuits, so the first missing name stops the chain. The pointers after it stay
  // nullptr while earlier ones stay set, so callers must go by the flag, not by individual
  // pointers.
  xUsable = load(widgetWindow, "gtk_widget_get_window") && load(windowXid, "gdk_x11_window_get_xid") &&
            load(windowDisplay, "gdk_window_get_display") &&
            load(displayXDisplay, "gdk_x11_display_get_xdisplay") &&
            load(trapPush, "gdk_x11_display_error_trap_push") && load(trapPop, "gdk_x11_display_error_trap_pop");
  signalsUsable = load(connectSignal, "g_signal_connect_data");
  // The focus marks also require the signal group.
  focusMarksUsable = signalsUsable && load(getFocusVisible, "gtk_window_get_focus_visible") &&
                     load(setFocusVisible, "gtk_window_set_focus_visible");
  // Names shared with other groups, such as gtk_widget_get_window, are loaded again here. Their
  // pointers are then set even when an earlier group stopped before reaching them.
  geometryUsable = load(windowType, "gtk_window_get_type") && load(instanceIsA, "g_type_check_instance_is_a") &&
                   load(widgetType, "gtk_widget_get_type") && load(signalLookup, "g_signal_lookup") &&
                   load(addEmissionHook, "g_signal_add_emission_hook") &&
                   load(valueObject, "g_value_get_object") && load(toplevelKind, "gtk_window_get_window_type") &&
                   load(typeHint, "gtk_window_get_type_hint") &&
                   load(transientFor, "gtk_window_get_transient_for") && load(getSize, "gtk_window_get_size") &&
                   load(getPosition, "gtk_window_get_position") && load(resize, "gtk_window_resize") &&
                   load(move, "gtk_window_move") && load(setGravity, "gtk_window_set_gravity") &&
                   load(widgetWindow, "gtk_widget_get_window") &&
                   load(frameExtents, "gdk_window_get_frame_extents") && load(origin, "gdk_window_get_origin");
  // g_free is loaded here to release the file name the chooser returns.
  fileChooserUsable = load(fileChooserFilename, "gtk_file_chooser_get_filename") && load(freeMemory, "g_free");
  // This reads geometryUsable and signalsUsable, which were set above. If either is false, nothing
  // further is loaded for this group.
  fileActionsUsable = geometryUsable && signalsUsable &&
                      load(fileChooserWidgetType, "gtk_file_chooser_widget_get_type") &&
                      load(containerType, "gtk_container_get_type") &&
                      load(containerForall, "gtk_container_forall") &&
                      load(setCreateFolders, "gtk_file_chooser_set_create_folders") &&
                      load(getCreateFolders, "gtk_file_chooser_get_create_folders") &&
                      load(setSensitive, "gtk_widget_set_sensitive") &&
                      load(actionGroupOf, "gtk_widget_get_action_group") &&
                      load(actionMapType, "g_action_map_get_type") &&
                      load(lookupAction, "g_action_map_lookup_action") &&
                      load(removeAction, "g_action_map_remove_action") &&
                      load(addAction, "g_action_map_add_action") && load(newAction, "g_simple_action_new") &&
                      load(actionEnabled, "g_action_get_enabled") &&
                      load(setActionEnabled, "g_simple_action_set_enabled") &&
                      load(unreference, "g_object_unref") && load(objectData, "g_object_get_data") &&
                      load(setObjectData, "g_object_set_data") &&
                      load(placesSidebarType, "gtk_places_sidebar_get_type") &&
                      load(listBoxType, "gtk_list_box_get_type") &&
                      load(listBoxRowType, "gtk_list_box_row_get_type") &&
                      load(buttonType, "gtk_button_get_type") &&
                      load(widgetAncestor, "gtk_widget_get_ancestor") &&
                      load(widgetToplevel, "gtk_widget_get_toplevel") &&
                      load(setShowOtherLocations, "gtk_places_sidebar_set_show_other_locations") &&
                      load(getShowOtherLocations, "gtk_places_sidebar_get_show_other_locations") &&
                      load(dragDestUnset, "gtk_drag_dest_unset") && load(hideWidget, "gtk_widget_hide") &&
                      load(widgetVisible, "gtk_widget_get_visible") &&
                      load(widgetSensitive, "gtk_widget_get_sensitive") &&
                      load(windowFocus, "gtk_window_get_focus") &&
                      load(selectedRow, "gtk_list_box_get_selected_row") &&
                      load(eventKeyval, "gdk_event_get_keyval") && load(eventState, "gdk_event_get_state") &&
                      load(defaultModifiers, "gtk_accelerator_get_default_mod_mask") &&
                      load(objectGet, "g_object_get") && load(findProperty, "g_object_class_find_property") &&
                      load(freeMemory, "g_free");
  // g_free is loaded again so this group does not depend on the file-chooser group.
  printSettingsUsable = load(printSettingsSet, "gtk_print_settings_set") &&
                        load(filenameToUri, "g_filename_to_uri") && load(freeMemory, "g_free");
  // This requires the print-settings flag and reloads the signal and value calls the geometry
  // group also uses.
  printJobsUsable = printSettingsUsable && load(printJobType, "gtk_print_job_get_type") &&
                    load(classReference, "g_type_class_ref") && load(signalLookup, "g_signal_lookup") &&
                    load(addEmissionHook, "g_signal_add_emission_hook") &&
                    load(removeEmissionHook, "g_signal_remove_emission_hook") &&
                    load(valueObject, "g_value_get_object") && load(jobStatus, "gtk_print_job_get_status") &&
                    load(jobSettings, "gtk_print_job_get_settings") &&
                    load(jobPrinter, "gtk_print_job_get_printer") &&
                    load(printerBackend, "gtk_printer_get_backend") &&
                    load(instanceTypeName, "g_type_name_from_instance") &&
                    load(printSettingsGet, "gtk_print_settings_get") &&
                    load(filenameFromUri, "g_filename_from_uri");
}

}  // namespace WXUtils
