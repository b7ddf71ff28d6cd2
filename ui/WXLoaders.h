#pragma once

// Toolkit objects made from customisation values: every picture of the skin
// is a byte block holding a complete image file, decoded in memory; a font is
// a small group of typed values. Also the program's icon, from its SVG file.

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/iconbndl.h>

#include <map>
#include <string>

class wxAnyButton;
class wxImageList;
class wxStaticBitmap;

namespace OEM {
class Group;
class Value;
}  // namespace OEM

namespace WXUtils {

// Lets the toolkit decode the skin's PNG and JPEG pictures (it always has
// BMP); a handler already there is not added twice.
void addImageHandlers();

// Added to every font size loadFont builds; 0 until the skin styles set it
// from the customisation data.
extern int additionalFontSize;

// An icon drawn from an SVG file in the sizes a desktop asks of a window;
// empty when the path is empty or the file does not draw.
wxIconBundle loadIconBundle(const std::string& svgPath);

// Reads Name, Size (SizeOSX instead when present), Bold, Italics and
// Underline; a missing required value raises OEM::OEMError.
wxFont loadFont(const OEM::Group& font);

// wxNullBitmap unless the value is a non-empty byte block the toolkit decodes.
wxBitmap loadBitmap(const OEM::Value& image);

// An invalid animation unless the value is a byte block holding one.
wxAnimation loadAnimation(const OEM::Value& animation);
bool setAnimation(wxAnimationCtrl* control, const OEM::Value& animation);
// Sets the group's Animation and its inactive picture Idle; answers how many
// were valid and set.
int loadAnimationCtrl(wxAnimationCtrl* control, const OEM::Group& group);

// Sets the button's normal picture.
bool setButtonBitmap(wxAnyButton* button, const OEM::Value& image);
// Sets the state pictures Default, Disabled, Hover, Selected and Focus of the
// group; a missing Hover, Selected or Focus takes Default's picture. Answers
// how many states were set from their own key.
int loadBitmapButton(wxAnyButton* button, const OEM::Group& group);

bool setStaticBitmap(wxStaticBitmap* control, const OEM::Value& image);
// Sets the group's Image; false when it is missing or does not decode.
bool loadStaticBitmap(wxStaticBitmap* control, const OEM::Group& group);

// Adds the group's image of each name to the list and stores its index in
// the map (-1 for an image missing or not decoding); true when all loaded.
bool loadImageList(wxImageList* list, std::map<std::string, int>& indices,
                   const OEM::Group& group);

}  // namespace WXUtils
