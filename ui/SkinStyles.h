#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace OEM {
class Group;
}

namespace WXUtils {

// The style operations of the GUI controller, as free functions over the
// customisation group of all styles (UI/Styles), so that they need no
// controller of their own. Required keys are read with the throwing lookup:
// a missing style or key raises OEM::OEMError naming it.

// A skin colour: red in the lowest byte, green in the next, blue in the
// third; the top byte is ignored and the colour is always opaque.
wxColour skinColour(int32_t value);

// Reads OSXAdditionalFontSize into WXUtils::additionalFontSize the first time
// it is present; loaded records that it was read.
void loadAdditionalFontSize(const OEM::Group& styles, bool& loaded);

// Answers true and the expanded text when the translations hold the string.
using TranslationLookup = std::function<bool(const std::string& id, std::string& text)>;
// The forced face names in the order they are tried: the translations of
// "ForcedFontNameOSX" and "ForcedFontName", then the styles' own values of
// those names; absent ones are left out.
std::vector<std::string> forcedFaceCandidates(const OEM::Group& styles,
                                              const TranslationLookup& translate);
// Gives the font the first non-empty candidate face the system knows; when
// none is, the font stays as it was.
void applyForcedFace(wxFont& font, const std::vector<std::string>& candidates);

using ForcedFontHook = std::function<void(wxFont&)>;
// Applies every key of the style to the window: font, colours, fixed size and
// the keys of the window's kind (skinned button, gradient and ring panels,
// state indicator, grid); then refreshes it.
void applyStyle(wxWindow* window, const OEM::Group& styles, const std::string& styleName,
                const ForcedFontHook& applyForcedFont);
// The colour of a required key of the style (BackgroundColor, TextColor,
// BorderColor).
wxColour getStyleColour(const OEM::Group& styles, const std::string& styleName, const char* key);
// The style's required font group, loaded, with the forced face applied.
wxFont getStyleFont(const OEM::Group& styles, const std::string& styleName,
                    const ForcedFontHook& applyForcedFont);

}  // namespace WXUtils
