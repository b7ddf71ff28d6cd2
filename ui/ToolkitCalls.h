#pragma once

// The few GTK, GDK and GLib calls the windows need below the toolkit's own
// classes (a window's X window, its focus marks, its size as the toolkit
// keeps it, print settings and jobs), taken from the toolkit's libraries
// already loaded: the GTK headers are not needed for a handful of calls.
// Each group is usable only when every call of it was found.

// Xlib's Display; its header's macros (None, Status, Bool) would meet the
// toolkit's headers.
struct _XDisplay;

namespace WXUtils {

struct ToolkitCalls {
  static const ToolkitCalls& get();

  // A window's X window, and errors of X calls caught instead of ending the
  // program.
  bool xUsable = false;
  void* (*widgetWindow)(void*) = nullptr;
  unsigned long (*windowXid)(void*) = nullptr;
  void* (*windowDisplay)(void*) = nullptr;
  _XDisplay* (*displayXDisplay)(void*) = nullptr;
  void (*trapPush)(void*) = nullptr;
  int (*trapPop)(void*) = nullptr;

  // Signals.
  bool signalsUsable = false;
  unsigned long (*connectSignal)(void*, const char*, void (*)(), void*, void*, int) = nullptr;

  // The focus marks of a window.
  bool focusMarksUsable = false;
  int (*getFocusVisible)(void*) = nullptr;
  void (*setFocusVisible)(void*, int) = nullptr;

  // Where a top-level window is and how large, and every window's map
  // signal.
  struct Rectangle {
    int x, y, width, height;
  };
  bool geometryUsable = false;
  unsigned long (*windowType)() = nullptr;
  int (*instanceIsA)(void*, unsigned long) = nullptr;
  unsigned long (*widgetType)() = nullptr;
  unsigned (*signalLookup)(const char*, unsigned long) = nullptr;
  unsigned long (*addEmissionHook)(unsigned, unsigned, int (*)(void*, unsigned, const void*, void*), void*,
                                   void (*)(void*)) = nullptr;
  void* (*valueObject)(const void*) = nullptr;
  int (*toplevelKind)(void*) = nullptr;  // GTK_WINDOW_TOPLEVEL is 0
  int (*typeHint)(void*) = nullptr;      // GDK_WINDOW_TYPE_HINT_DIALOG is 1
  void* (*transientFor)(void*) = nullptr;
  void (*getSize)(void*, int*, int*) = nullptr;
  void (*getPosition)(void*, int*, int*) = nullptr;
  void (*resize)(void*, int, int) = nullptr;
  void (*move)(void*, int, int) = nullptr;
  void (*setGravity)(void*, int) = nullptr;  // GDK_GRAVITY_STATIC is 10
  void (*frameExtents)(void*, Rectangle*) = nullptr;
  int (*origin)(void*, int*, int*) = nullptr;

  // The file a file chooser chose, named as its file system names it.
  bool fileChooserUsable = false;
  char* (*fileChooserFilename)(void*) = nullptr;

  // A file chooser's own file actions, as every chooser is mapped: its
  // type and the widgets inside it, its new-folder switch, the actions its
  // file list's menu and its places sidebar's row menu offer (a GAction
  // group of the list's, one of the sidebar's), the sidebar's rows, their
  // buttons and what they open, its drop site, its Other Locations row and
  // the keys it takes; with the geometry group's signal calls.
  bool fileActionsUsable = false;
  unsigned long (*fileChooserWidgetType)() = nullptr;
  unsigned long (*containerType)() = nullptr;
  void (*containerForall)(void*, void (*)(void*, void*), void*) = nullptr;
  void (*setCreateFolders)(void*, int) = nullptr;
  int (*getCreateFolders)(void*) = nullptr;
  void (*setSensitive)(void*, int) = nullptr;
  void* (*actionGroupOf)(void*, const char*) = nullptr;
  unsigned long (*actionMapType)() = nullptr;
  void* (*lookupAction)(void*, const char*) = nullptr;
  void (*removeAction)(void*, const char*) = nullptr;
  void (*addAction)(void*, void*) = nullptr;
  void* (*newAction)(const char*, const void*) = nullptr;
  int (*actionEnabled)(void*) = nullptr;
  void (*setActionEnabled)(void*, int) = nullptr;
  void (*unreference)(void*) = nullptr;
  void* (*objectData)(void*, const char*) = nullptr;
  void (*setObjectData)(void*, const char*, void*) = nullptr;
  unsigned long (*placesSidebarType)() = nullptr;
  unsigned long (*listBoxType)() = nullptr;
  unsigned long (*listBoxRowType)() = nullptr;
  unsigned long (*buttonType)() = nullptr;
  void* (*widgetAncestor)(void*, unsigned long) = nullptr;
  void* (*widgetToplevel)(void*) = nullptr;
  void (*setShowOtherLocations)(void*, int) = nullptr;
  int (*getShowOtherLocations)(void*) = nullptr;
  void (*dragDestUnset)(void*) = nullptr;
  void (*hideWidget)(void*) = nullptr;
  int (*widgetVisible)(void*) = nullptr;
  int (*widgetSensitive)(void*) = nullptr;  // the widget's own switch, not its parents'
  void* (*windowFocus)(void*) = nullptr;
  void* (*selectedRow)(void*) = nullptr;
  int (*eventKeyval)(const void*, unsigned*) = nullptr;
  int (*eventState)(const void*, unsigned*) = nullptr;
  unsigned (*defaultModifiers)() = nullptr;
  void (*objectGet)(void*, const char*, ...) = nullptr;
  void* (*findProperty)(void*, const char*) = nullptr;  // of a class

  // Print settings, and file names as URIs.
  bool printSettingsUsable = false;
  void (*printSettingsSet)(void*, const char*, const char*) = nullptr;
  char* (*filenameToUri)(const char*, const char*, void**) = nullptr;
  void (*freeMemory)(void*) = nullptr;

  // Print jobs as they change their status, what they print to and with
  // which settings; with the print settings' calls.
  bool printJobsUsable = false;
  unsigned long (*printJobType)() = nullptr;
  void* (*classReference)(unsigned long) = nullptr;
  void (*removeEmissionHook)(unsigned, unsigned long) = nullptr;
  int (*jobStatus)(void*) = nullptr;  // GTK_PRINT_STATUS_SENDING_DATA is 3, FINISHED 7
  void* (*jobSettings)(void*) = nullptr;
  void* (*jobPrinter)(void*) = nullptr;
  void* (*printerBackend)(void*) = nullptr;
  const char* (*instanceTypeName)(void*) = nullptr;
  const char* (*printSettingsGet)(void*, const char*) = nullptr;
  char* (*filenameFromUri)(const char*, char**, void**) = nullptr;

 private:
  ToolkitCalls();
};

}  // namespace WXUtils
