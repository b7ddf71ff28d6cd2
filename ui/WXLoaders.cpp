/*
 * Converts skin values from OEM groups into wx objects and hands them to controls. Binary values
 * pass through blockOf and are decoded from a memory stream; setIfValid passes a result on only
 * when it is valid. The load functions report how many pictures were actually set. Every font
 * loaded gets the global additionalFontSize added to its size. addImageHandlers registers the PNG
 * and JPEG decoders needed for the images those formats hold.
 */
#include "WXLoaders.h"

#include <wx/anybutton.h>
#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

#include "Group.h"

namespace WXUtils {

// This offset defaults to 0 and is set by loadAdditionalFontSize.
int additionalFontSize = 0;

void addImageHandlers() {
  // Each handler is added only if absent, so repeated calls register no duplicates.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
}

namespace {

// The value's byte block, or false when it holds none.
bool blockOf(const OEM::Value& value, const void*& data, size_t& size) {
  const OEM::Variant& variant = value.getVariant();
  // A non-binary, empty or null block is rejected before any decoding is attempted.
  if (variant.getType() != OEM::vtBinary || variant.getBlobSize() == 0 ||
      variant.getBlobData() == nullptr)
    return false;
  data = variant.getBlobData();
  size = size_t(variant.getBlobSize());
  return true;
}

// The group's picture of that name; wxNullBitmap when it has none.
wxBitmap loadNamedBitmap(const OEM::Group& group, const char* name) {
  // Absent names yield wxNullBitmap rather than dereferencing a missing value.
  return group.hasValue(name) ? loadBitmap(*group.value(name)) : wxNullBitmap;
}

// Hands a loaded picture or animation to the control when it is valid.
template <typename Loaded, typename Setter>
bool setIfValid(const Loaded& loaded, Setter set) {
  if (!loaded.IsOk()) return false;
  set(loaded);
  return true;
}

}  // namespace

wxFont loadFont(const OEM::Group& font) {
  // Name, Size, Bold, Italics and Underline are required; SizeOSX overrides Size. Size 10 with
  // SizeOSX 12 and an offset of 1 gives 13 points.
  const wxString name = wxString::FromUTF8(font.value("Name")->getVariant().getString());
  int size = font.value("Size")->getVariant().getInt();
  if (font.hasValue("SizeOSX")) size = font.value("SizeOSX")->getVariant().getInt();
  const bool bold = font.value("Bold")->getVariant().getBool();
  const bool italics = font.value("Italics")->getVariant().getBool();
  const bool underline = font.value("Underline")->getVariant().getBool();
  return wxFont(size + additionalFontSize, wxFONTFAMILY_DEFAULT,
                italics ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
                bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, underline, name,
                wxFONTENCODING_DEFAULT);
}

wxIconBundle loadIconBundle(const std::string& svgPath) {
  wxIconBundle icons;
  // An empty path returns an empty bundle.
  if (svgPath.empty()) return icons;
  // The path is converted with the file-name converter; 128×128 is the drawing's default size.
  const wxBitmapBundle drawing = wxBitmapBundle::FromSVGFile(
      wxString(svgPath.data(), *wxConvFileName, svgPath.size()), wxSize(128, 128));
  if (!drawing.IsOk()) return icons;
  // Sizes that fail to render are skipped, so the bundle may hold fewer than six icons.
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    const wxBitmap bitmap = drawing.GetBitmap(wxSize(size, size));
    if (!bitmap.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    icons.AddIcon(icon);
  }
  return icons;
}

wxBitmap loadBitmap(const OEM::Value& image) {
  const void* data = nullptr;
  size_t size = 0;
  if (!blockOf(image, data, size)) return wxNullBitmap;
  wxMemoryInputStream stream(data, size);
  wxImage decoded;
  // The format is detected from the data; -1 selects the default image of the file.
  if (!decoded.LoadFile(stream, wxBITMAP_TYPE_ANY, -1) || !decoded.IsOk()) return wxNullBitmap;
  return wxBitmap(decoded);
}

wxAnimation loadAnimation(const OEM::Value& animation) {
  wxAnimation result;
  const void* data = nullptr;
  size_t size = 0;
  // A failed load leaves the animation invalid, and setIfValid then rejects it.
  if (blockOf(animation, data, size)) {
    wxMemoryInputStream stream(data, size);
    result.Load(stream, wxANIMATION_TYPE_ANY);
  }
  return result;
}

bool setAnimation(wxAnimationCtrl* control, const OEM::Value& animation) {
  return setIfValid(loadAnimation(animation),
                    [control](const wxAnimation& loaded) { control->SetAnimation(loaded); });
}

int loadAnimationCtrl(wxAnimationCtrl* control, const OEM::Group& group) {
  int count = 0;
  // The count is 0 to 2: the animation and the idle picture.
  if (group.hasValue("Animation") && setAnimation(control, *group.value("Animation"))) ++count;
  if (setIfValid(loadNamedBitmap(group, "Idle"),
                 [control](const wxBitmap& idle) { control->SetInactiveBitmap(idle); }))
    ++count;
  return count;
}

bool setButtonBitmap(wxAnyButton* button, const OEM::Value& image) {
  return setIfValid(loadBitmap(image),
                    [button](const wxBitmap& bitmap) { button->SetBitmapLabel(bitmap); });
}

int loadBitmapButton(wxAnyButton* button, const OEM::Group& group) {
  int count = 0;
  // The default picture is kept to fill any state that has no picture of its own.
  const wxBitmap normal = loadNamedBitmap(group, "Default");
  if (setIfValid(normal, [button](const wxBitmap& bitmap) { button->SetBitmapLabel(bitmap); }))
    ++count;
  if (setIfValid(loadNamedBitmap(group, "Disabled"),
                 [button](const wxBitmap& bitmap) { button->SetBitmapDisabled(bitmap); }))
    ++count;
  typedef void (wxAnyButton::*Setter)(const wxBitmapBundle&);
  const std::pair<const char*, Setter> states[] = {
      {"Hover", &wxAnyButton::SetBitmapCurrent},
      {"Selected", &wxAnyButton::SetBitmapPressed},
      {"Focus", &wxAnyButton::SetBitmapFocus},
  };
  // Only pictures of the state's own count. A group with Default and Hover returns 2, and Selected
  // and Focus show Default.
  for (const auto& state : states) {
    const wxBitmap own = loadNamedBitmap(group, state.first);
    if (own.IsOk()) {
      (button->*state.second)(own);
      ++count;
    } else if (normal.IsOk()) {
      (button->*state.second)(normal);
    }
  }
  return count;
}

bool setStaticBitmap(wxStaticBitmap* control, const OEM::Value& image) {
  return setIfValid(loadBitmap(image),
                    [control](const wxBitmap& bitmap) { control->SetBitmap(bitmap); });
}

bool loadStaticBitmap(wxStaticBitmap* control, const OEM::Group& group) {
  // Without an Image value the control is untouched and the result is false.
  return group.hasValue("Image") && setStaticBitmap(control, *group.value("Image"));
}

// The map's keys are the inputs and every value is overwritten: the picture's index in the list,
// or -1. The result is false if any picture is missing; for keys a and b with only a present, b
// becomes -1 and the result is false.
bool loadImageList(wxImageList* list, std::map<std::string, int>& indices,
                   const OEM::Group& group) {
  bool all = true;
  for (auto& entry : indices) {
    entry.second = -1;
    const wxBitmap bitmap = loadNamedBitmap(group, entry.first.c_str());
    if (bitmap.IsOk())
      entry.second = list->Add(bitmap);
    else
      all = false;
  }
  return all;
}

}  // namespace WXUtils
