/*
 * Checks the loaders that turn customisation values into toolkit objects: image byte blocks into
 * bitmaps, font groups into fonts, and named pictures into bitmap buttons, static bitmaps, image
 * lists and animation controls. imageFile encodes a solid picture in a chosen format and block
 * wraps bytes as a byte-block value. Each loader is fed real image files as well as junk, strings
 * and missing keys. The tests check both the count or flag each loader returns and what it leaves
 * on the target when a value is refused.
 */
#include "WXLoaders.h"

#include <gtest/gtest.h>
#include <wx/animate.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

#include "Group.h"

namespace {

using OEM::Group;
using OEM::Variant;

// A complete image file of the given size and type, as a customisation
// byte block holds it.
std::string imageFile(int width, int height, wxBitmapType type = wxBITMAP_TYPE_PNG) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), 10, 120, 230);
  wxMemoryOutputStream out;
  // Checked here, so that a format without a registered handler shows up as a failure rather than
  // as an empty block.
  EXPECT_TRUE(image.SaveFile(out, type));
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(&bytes[0], bytes.size());
  return bytes;
}

// A byte-block value; the same bytes given as a string value are refused by loadBitmap.
Variant block(const std::string& bytes) { return Variant(bytes.data(), bytes.size()); }

// The smallest GIF: one white pixel.
const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff,
                              0xff, 0, 0, 0, '!', 0xf9, 4, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1,
                              0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};

TEST(WXLoaders, LoadBitmapDecodesImageBlocksAndRefusesTheRest) {
  struct Case {
    const char* what;
    Variant value;
    wxSize expected;  // wxDefaultSize: wxNullBitmap
  };
  const std::string png = imageFile(7, 5);
  const Case cases[] = {
      {"PNG", block(png), wxSize(7, 5)},
      {"BMP", block(imageFile(3, 4, wxBITMAP_TYPE_BMP)), wxSize(3, 4)},
      {"JPEG", block(imageFile(16, 8, wxBITMAP_TYPE_JPEG)), wxSize(16, 8)},
      {"empty block", Variant("", 0), wxDefaultSize},
      {"string value", Variant(png), wxDefaultSize},
      {"integer value", Variant(int32_t(7)), wxDefaultSize},
      {"text that is no image", block("this is no picture at all"), wxDefaultSize},
      {"cut-off PNG", block(png.substr(0, 40)), wxDefaultSize},
  };
  // Each value is stored under a key of a fresh group and read back as a value, the way the
  // loaders see it in a skin.
  for (const Case& c : cases) {
    Group group;
    group.addValue("Image", c.value, "");
    const wxBitmap bitmap = WXUtils::loadBitmap(*group.value("Image"));
    if (c.expected == wxDefaultSize) {
      EXPECT_FALSE(bitmap.IsOk()) << c.what;
    } else {
      ASSERT_TRUE(bitmap.IsOk()) << c.what;
      EXPECT_EQ(c.expected, bitmap.GetSize()) << c.what;
    }
  }
}

// Name and the three style flags are always present; Size and SizeOSX are switched on per test.
Group* fontGroup(Group& parent, bool withSize, bool withSizeOSX) {
  parent.addGroup("Font", "");
  Group* font = parent.group("Font");
  font->addValue("Name", Variant("DejaVu Sans"), "");
  if (withSize) font->addValue("Size", Variant(int32_t(12)), "");
  if (withSizeOSX) font->addValue("SizeOSX", Variant(int32_t(13)), "");
  font->addValue("Bold", Variant(true), "");
  font->addValue("Italics", Variant(false), "");
  font->addValue("Underline", Variant(true), "");
  return font;
}

TEST(WXLoaders, LoadFontAddsTheAdditionalSizeAndPrefersSizeOSX) {
  // Set just around the two loads and reset before the checks, so a failed expectation cannot
  // leave the global at 2 for later tests.
  WXUtils::additionalFontSize = 2;
  Group withOSX;
  const wxFont larger = WXUtils::loadFont(*fontGroup(withOSX, true, true));
  Group plain;
  const wxFont font = WXUtils::loadFont(*fontGroup(plain, true, false));
  WXUtils::additionalFontSize = 0;

  // SizeOSX wins when present, giving 13 + 2 = 15; without it the size is 12 + 2 = 14.
  EXPECT_EQ(15, larger.GetPointSize());
  EXPECT_EQ(14, font.GetPointSize());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, font.GetWeight());
  EXPECT_EQ(wxFONTSTYLE_NORMAL, font.GetStyle());
  EXPECT_TRUE(font.GetUnderlined());
  EXPECT_EQ("DejaVu Sans", font.GetFaceName());
}

TEST(WXLoaders, LoadFontRaisesForAMissingRequiredValue) {
  Group onlyOSX;
  // Size is required even when SizeOSX is given, and so is Bold.
  EXPECT_THROW(WXUtils::loadFont(*fontGroup(onlyOSX, false, true)), OEM::OEMError);
  Group noBold;
  fontGroup(noBold, true, false)->removeValue("Bold");
  EXPECT_THROW(WXUtils::loadFont(*noBold.group("Font")), OEM::OEMError);
}

TEST(WXLoaders, LoadBitmapButtonFallsBackToDefaultForTheUncountedStates) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
  auto* button = new wxBitmapButton(frame, wxID_ANY, wxBitmap(2, 2));
  const wxBitmap disabledBefore(4, 4);
  button->SetBitmapDisabled(disabledBefore);

  Group onlyDefault;
  onlyDefault.addValue("Default", block(imageFile(9, 9)), "");
  // Only Default was present and valid, so the count is 1; it fills the label, hover, pressed and
  // focus bitmaps, while the disabled bitmap keeps its 4 by 4 picture.
  EXPECT_EQ(1, WXUtils::loadBitmapButton(button, onlyDefault));
  EXPECT_EQ(wxSize(9, 9), button->GetBitmapLabel().GetSize());
  EXPECT_EQ(wxSize(9, 9), button->GetBitmapCurrent().GetSize());
  EXPECT_EQ(wxSize(9, 9), button->GetBitmapPressed().GetSize());
  EXPECT_EQ(wxSize(9, 9), button->GetBitmapFocus().GetSize());
  EXPECT_EQ(wxSize(4, 4), button->GetBitmapDisabled().GetSize());

  Group all;
  all.addValue("Default", block(imageFile(9, 9)), "");
  all.addValue("Disabled", block(imageFile(10, 10)), "");
  all.addValue("Hover", block(imageFile(11, 11)), "");
  all.addValue("Selected", block("junk"), "");
  all.addValue("Focus", block(imageFile(13, 13)), "");
  // Selected holds junk, so four of the five values count, and the pressed bitmap falls back to
  // Default's 9 by 9.
  EXPECT_EQ(4, WXUtils::loadBitmapButton(button, all));
  EXPECT_EQ(wxSize(10, 10), button->GetBitmapDisabled().GetSize());
  EXPECT_EQ(wxSize(11, 11), button->GetBitmapCurrent().GetSize());
  EXPECT_EQ(wxSize(9, 9), button->GetBitmapPressed().GetSize());
  EXPECT_EQ(wxSize(13, 13), button->GetBitmapFocus().GetSize());

  EXPECT_TRUE(WXUtils::setButtonBitmap(button, *all.value("Hover")));
  EXPECT_EQ(wxSize(11, 11), button->GetBitmapLabel().GetSize());
  // A value that does not decode returns false and leaves the label as it was.
  EXPECT_FALSE(WXUtils::setButtonBitmap(button, *all.value("Selected")));
  EXPECT_EQ(wxSize(11, 11), button->GetBitmapLabel().GetSize());
  frame->Destroy();
}

TEST(WXLoaders, StaticBitmapsTakeOnlyValidPictures) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "static");
  auto* picture = new wxStaticBitmap(frame, wxID_ANY, wxBitmap(3, 3));
  Group group;
  // A missing Image key and an undecodable one both return false without touching the shown
  // bitmap.
  EXPECT_FALSE(WXUtils::loadStaticBitmap(picture, group));
  group.addValue("Image", block("junk"), "");
  EXPECT_FALSE(WXUtils::loadStaticBitmap(picture, group));
  EXPECT_EQ(wxSize(3, 3), picture->GetBitmap().GetSize());
  Group good;
  good.addValue("Image", block(imageFile(6, 6)), "");
  EXPECT_TRUE(WXUtils::loadStaticBitmap(picture, good));
  EXPECT_EQ(wxSize(6, 6), picture->GetBitmap().GetSize());
  frame->Destroy();
}

TEST(WXLoaders, LoadImageListMarksMissingAndBrokenImages) {
  wxImageList list(8, 8);
  list.Add(wxBitmap(8, 8));
  Group group;
  group.addValue("Broken", block("junk"), "");
  group.addValue("Second", block(imageFile(8, 8)), "");
  std::map<std::string, int> indices{{"First", 5}, {"Second", 5}};
  // Each name's input index is overwritten: -1 when the key is missing or broken, otherwise the
  // index of the picture just added, here 1, after the picture already in the list. Any -1 makes
  // the result false.
  EXPECT_FALSE(WXUtils::loadImageList(&list, indices, group));
  EXPECT_EQ(-1, indices["First"]);
  EXPECT_EQ(1, indices["Second"]);

  std::map<std::string, int> broken{{"Broken", 0}, {"Second", 0}};
  EXPECT_FALSE(WXUtils::loadImageList(&list, broken, group));
  EXPECT_EQ(-1, broken["Broken"]);
  // Second is appended again, at index 2; the list keeps growing across calls and holds four
  // pictures after the last call.
  EXPECT_EQ(2, broken["Second"]);

  std::map<std::string, int> good{{"Second", 0}};
  EXPECT_TRUE(WXUtils::loadImageList(&list, good, group));
  EXPECT_EQ(4, list.GetImageCount());
}

TEST(WXLoaders, AnimationsLoadFromBlocks) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "animation");
  auto* control = new wxAnimationCtrl(frame, wxID_ANY);
  Group group;
  group.addValue("Animation", Variant(kGif, sizeof kGif), "");
  group.addValue("Idle", block(imageFile(5, 5)), "");
  group.addValue("Junk", block("junk"), "");
  group.addValue("Text", Variant("GIF89a"), "");
  // Only a byte block in an animation format loads; junk does not, and neither does a string value
  // starting with the GIF signature.
  EXPECT_TRUE(WXUtils::loadAnimation(*group.value("Animation")).IsOk());
  EXPECT_FALSE(WXUtils::loadAnimation(*group.value("Junk")).IsOk());
  EXPECT_FALSE(WXUtils::loadAnimation(*group.value("Text")).IsOk());
  EXPECT_FALSE(WXUtils::setAnimation(control, *group.value("Junk")));
  // Animation and Idle are both applied, the second as the inactive bitmap; the other keys are not
  // counted, and an empty group gives 0.
  EXPECT_EQ(2, WXUtils::loadAnimationCtrl(control, group));
  EXPECT_TRUE(control->GetAnimation().IsOk());
  EXPECT_EQ(wxSize(5, 5), control->GetInactiveBitmap().GetSize());
  Group empty;
  EXPECT_EQ(0, WXUtils::loadAnimationCtrl(control, empty));
  frame->Destroy();
}

}  // namespace
