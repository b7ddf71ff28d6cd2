// The GUI controller's skin-style operations: thin calls into the style code
// of SkinStyles, over the customisation group UI/Styles.

#include "GUIController.h"

#include "Group.h"
#include "SkinStyles.h"
#include "TranslationManager.h"
#include "VariableSet.h"

namespace Application {

const OEM::Group* GUIController::getStyles() { return getOEM()->getGroup("UI/Styles"); }

// The extra font size is loaded before the style is applied. The same flag goes to
// loadAdditionalFontSize here and in getStyleFont, so both calls share its state. Fonts pass
// through applyForcedFont.
void GUIController::applyStyle(wxWindow* window, const std::string& styleName) {
  const OEM::Group& styles = *getStyles();
  WXUtils::loadAdditionalFontSize(styles, FAdditionalFontSizeLoaded);
  WXUtils::applyStyle(window, styles, styleName, [this](wxFont& font) { applyForcedFont(font); });
}

// The three colour getters differ only in the key they read from the named style: BackgroundColor,
// TextColor or BorderColor.
wxColour GUIController::getStyleBackgroundColor(const std::string& styleName) {
  return WXUtils::getStyleColour(*getStyles(), styleName, "BackgroundColor");
}

wxColour GUIController::getStyleTextColor(const std::string& styleName) {
  return WXUtils::getStyleColour(*getStyles(), styleName, "TextColor");
}

wxColour GUIController::getStyleBorderColor(const std::string& styleName) {
  return WXUtils::getStyleColour(*getStyles(), styleName, "BorderColor");
}

wxFont GUIController::getStyleFont(const std::string& styleName) {
  const OEM::Group& styles = *getStyles();
  WXUtils::loadAdditionalFontSize(styles, FAdditionalFontSizeLoaded);
  return WXUtils::getStyleFont(styles, styleName, [this](wxFont& font) { applyForcedFont(font); });
}

// The face candidates come from the styles group, looked up through translations. The lookup
// answers false for an id the translation manager lacks, so only ids it knows yield translated
// text.
void GUIController::applyForcedFont(wxFont& font) {
  const WXUtils::TranslationLookup translation = [this](const std::string& id, std::string& text) {
    if (!getTranslationManager()->hasString(id)) return false;
    text = translate(id, Translation::VariableSet());
    return true;
  };
  WXUtils::applyForcedFace(font, WXUtils::forcedFaceCandidates(*getStyles(), translation));
}

}  // namespace Application
