/*
 * Transfers the skin's style groups onto windows and exposes single colours and fonts from them.
 * applyStyle reads a named style's font, colours and fixed size, then the keys belonging to the
 * window's kind, and finally refreshes. Keys read through intOf and colourOf are dereferenced
 * without checking; optional keys are guarded by hasValue or hasGroup first. Fonts go through a
 * caller-supplied hook, which can apply the face chosen by forcedFaceCandidates and
 * applyForcedFace.
 */
#include "SkinStyles.h"

#include "Group.h"
#include "WXLoaders.h"
#include "SkinPanels.h"
#include "StateIndicator.h"

#include <wx/anybutton.h>
#include <wx/grid.h>
#include <wx/window.h>

namespace WXUtils {

namespace {

// The platform suffix of the forced face's first name.
const std::string ForcedFontName = "ForcedFontName";
// This platform name is tried before the plain name in both loops of forcedFaceCandidates.
const std::string ForcedFontNamePlatform = ForcedFontName + "OSX";

// The lookup result is dereferenced directly, so callers check hasValue first for any key that may
// be absent.
int32_t intOf(const OEM::Group& group, const char* key) {
  return group.value(key)->getVariant().getInt();
}

wxColour colourOf(const OEM::Group& group, const char* key) {
  return skinColour(intOf(group, key));
}

void applyButtonKeys(wxAnyButton& button, const OEM::Group& style) {
  // Only buttons that already have a current (hover) bitmap get the bitmap layout.
  if (!button.GetBitmapCurrent().IsOk()) return;
  button.SetBitmapPosition(wxTOP);
  // Clearing wxBU_NOTEXT lets the label show below the picture.
  button.SetWindowStyleFlag(button.GetWindowStyleFlag() & ~wxBU_NOTEXT);
  // The margin is applied only vertically; the horizontal margin stays 0.
  if (style.hasValue("BitmapMargin")) button.SetBitmapMargins(0, intOf(style, "BitmapMargin"));
}

void applyGridKeys(wxGrid& grid, const OEM::Group& style) {
  if (style.hasGroup("HeaderFont")) grid.SetLabelFont(loadFont(*style.group("HeaderFont")));
  if (style.hasValue("HeaderTextColor")) grid.SetLabelTextColour(colourOf(style, "HeaderTextColor"));
  if (style.hasValue("HeaderBackgroundColor")) {
    grid.SetLabelBackgroundColour(colourOf(style, "HeaderBackgroundColor"));
  }
  if (style.hasValue("GridLineColor")) grid.SetGridLineColour(colourOf(style, "GridLineColor"));
  if (style.hasValue("TextColor")) grid.SetDefaultCellTextColour(colourOf(style, "TextColor"));
  // The cell font and background are copied from the grid itself, which applyStyle has just set.
  grid.SetDefaultCellFont(grid.GetFont());
  grid.SetDefaultCellBackgroundColour(grid.GetBackgroundColour());
  // Passing true resizes existing rows as well.
  if (style.hasValue("CellHeight")) grid.SetDefaultRowSize(intOf(style, "CellHeight"), true);
  if (style.hasValue("HeaderHeight")) grid.SetColLabelSize(intOf(style, "HeaderHeight"));
}

}  // namespace

wxColour skinColour(int32_t value) {
  // For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void loadAdditionalFontSize(const OEM::Group& styles, bool& loaded) {
  // Once the caller's flag is true, later calls never read the value again, even from other
  // styles.
  if (loaded || !styles.hasValue("OSXAdditionalFontSize")) return;
  additionalFontSize = intOf(styles, "OSXAdditionalFontSize");
  loaded = true;
}

std::vector<std::string> forcedFaceCandidates(const OEM::Group& styles,
                                              const TranslationLookup& translate) {
  std::vector<std::string> candidates;
  std::string text;
  // Translations come first; a null lookup is skipped. text is reused across both calls.
  for (const std::string& id : {ForcedFontNamePlatform, ForcedFontName}) {
    if (translate && translate(id, text)) candidates.push_back(text);
  }
  for (const std::string& key : {ForcedFontNamePlatform, ForcedFontName}) {
    // Style values are appended after the translations, giving at most four candidates; duplicates
    // are kept.
    if (styles.hasValue(key)) candidates.push_back(styles.value(key)->getVariant().getString());
  }
  return candidates;
}

void applyForcedFace(wxFont& font, const std::vector<std::string>& candidates) {
  for (const std::string& face : candidates) {
    if (face.empty()) continue;
    // The face is tried on a copy, so a rejected face leaves the font untouched.
    wxFont copy = font;
    // A face the system does not know leaves the copy invalid.
    if (copy.SetFaceName(wxString::FromUTF8(face)) && copy.IsOk()) {
      font = copy;
      return;
    }
  }
}

void applyStyle(wxWindow* window, const OEM::Group& styles, const std::string& styleName,
                const ForcedFontHook& applyForcedFont) {
  const OEM::Group& style = *styles.group(styleName);

  // Without a Font group the window's current font is kept, and the forced face is still applied
  // to it.
  wxFont font = window->GetFont();
  if (style.hasGroup("Font")) font = loadFont(*style.group("Font"));
  applyForcedFont(font);
  window->SetFont(font);

  if (style.hasValue("BackgroundColor")) window->SetBackgroundColour(colourOf(style, "BackgroundColor"));
  if (style.hasValue("TextColor")) window->SetForegroundColour(colourOf(style, "TextColor"));

  const bool fixedHeight = style.hasValue("FixedHeight");
  const bool fixedWidth = style.hasValue("FixedWidth");
  if (fixedHeight || fixedWidth) {
    wxSize size = window->GetSize();
    // A missing dimension becomes -1. For FixedHeight 30 alone, the minimum and maximum height are
    // both 30 and the width stays unconstrained.
    size.SetHeight(fixedHeight ? intOf(style, "FixedHeight") : -1);
    size.SetWidth(fixedWidth ? intOf(style, "FixedWidth") : -1);
    window->SetSize(size);
    window->SetMinSize(size);
    window->SetMaxSize(size);
  }

  // The casts are independent, so a window matching several kinds gets the keys of each.
  if (auto* button = dynamic_cast<wxAnyButton*>(window)) applyButtonKeys(*button, style);
  if (auto* panel = dynamic_cast<GradientPanel*>(window)) {
    // Both gradient colours are required; without GradientStyle the style is 1 (left to right),
    // not the panel's plain default.
    panel->setGradientStartColor(colourOf(style, "GradientStartColor"));
    panel->setGradientEndColor(colourOf(style, "GradientEndColor"));
    panel->setGradientStyle(style.hasValue("GradientStyle") ? intOf(style, "GradientStyle") : 1);
  }
  if (auto* panel = dynamic_cast<CirclePanel*>(window)) {
    // All four ring keys are required.
    panel->setRingColor(colourOf(style, "RingColor"));
    panel->setCircleColor(colourOf(style, "CircleColor"));
    panel->setBorderThickness(intOf(style, "BorderThickness"));
    panel->setRingThickness(intOf(style, "RingThickness"));
  }
  if (auto* indicator = dynamic_cast<StateIndicator*>(window)) {
    // Both images are required. A value holding no binary block loads as wxNullBitmap, and the
    // indicator then shows no picture.
    indicator->setOnImage(loadBitmap(*style.value("OnImage")));
    indicator->setOffImage(loadBitmap(*style.value("OffImage")));
  }
  if (auto* grid = dynamic_cast<wxGrid*>(window)) applyGridKeys(*grid, style);

  window->Refresh(true);
}

wxColour getStyleColour(const OEM::Group& styles, const std::string& styleName, const char* key) {
  return colourOf(*styles.group(styleName), key);
}

wxFont getStyleFont(const OEM::Group& styles, const std::string& styleName,
                    const ForcedFontHook& applyForcedFont) {
  // Unlike applyStyle, this requires the style's Font group.
  wxFont font = loadFont(*styles.group(styleName)->group("Font"));
  applyForcedFont(font);
  return font;
}

}  // namespace WXUtils
