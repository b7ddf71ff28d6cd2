/*
 * Tests the controller that picks the pictures a wxBitmapButton shows in its normal, pressed,
 * focused, current and disabled states. It checks how the pictures follow mouse events, what is
 * loaded from an OEM group, how a label is drawn with its alpha kept, that the controller outlives
 * its button, and the focus ring. ButtonFrame gives each test a frame and a button whose five
 * bitmaps are all the Own colour, so any state the controller leaves alone still reads as Own.
 * states() reduces each picture to its centre pixel so that a whole state set compares as one
 * vector.
 */
#include "PushButtonController.h"

#include "Group.h"
#include "GuiTest.h"
#include "SkinTestSupport.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>
#include <vector>

using WXUtils::WXPushButtonController;
using SkinTest::png;
using SkinTest::solid;
using SkinTest::solidImage;

namespace {

const wxColour Red(220, 0, 0);
const wxColour Green(0, 200, 0);
const wxColour Blue(0, 0, 210);
const wxColour Grey(128, 128, 128);
const wxColour Own(10, 20, 30);  // the button's own bitmap, before any skin

// An invalid bitmap gives wxNullColour, which equals none of the test colours; a 40x20 picture is
// read at (20, 10).
wxColour centreColour(const wxBitmap& bitmap) {
  if (!bitmap.IsOk()) return wxNullColour;
  const wxImage image = bitmap.ConvertToImage();
  return GuiTest::pixelAt(image, image.GetWidth() / 2, image.GetHeight() / 2);
}

// Destroying the frame in the destructor also takes the button, which is its child window.
struct ButtonFrame {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
  wxBitmapButton* button = new wxBitmapButton(frame, wxID_ANY, solid(40, 20, Own));
  ButtonFrame() {
    button->SetBitmapPressed(solid(40, 20, Own));
    button->SetBitmapFocus(solid(40, 20, Own));
    button->SetBitmapCurrent(solid(40, 20, Own));
    button->SetBitmapDisabled(solid(40, 20, Own));
  }
  ~ButtonFrame() { frame->Destroy(); }

  // Runs a synthetic mouse event through the button's handler chain, so an attached controller
  // sees it without any real pointer or display input.
  void send(wxEventType type) {
    wxMouseEvent event(type);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }

  // The colours shown for the normal, pressed, focused, current and disabled states.
  std::vector<wxColour> states() const {
    return {centreColour(button->GetBitmapLabel()), centreColour(button->GetBitmapPressed()),
            centreColour(button->GetBitmapFocus()), centreColour(button->GetBitmapCurrent()),
            centreColour(button->GetBitmapDisabled())};
  }
};

// From the expectations that follow, the four images map to normal (Red), hover (Green), pushing
// (Blue) and disabled (Grey); the four text colours are all black and the text centre is (20, 10).
void setColouredImages(WXPushButtonController& controller) {
  controller.setImages(solid(40, 20, Red), solid(40, 20, Green), solid(40, 20, Blue),
                       solid(40, 20, Grey), *wxBLACK, *wxBLACK, *wxBLACK, *wxBLACK, 20, 10);
}

}  // namespace

TEST(PushButton, StateMachineSwapsPictures) {
  ButtonFrame f;
  int seen = 0;  // a handler of the owner still gets every mouse event
  f.button->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) { ++seen; });
  f.button->Bind(wxEVT_LEFT_UP, [&](wxMouseEvent&) { ++seen; });
  f.button->Bind(wxEVT_LEAVE_WINDOW, [&](wxMouseEvent&) { ++seen; });

  WXPushButtonController controller;
  setColouredImages(controller);  // before attaching: setWindow builds the pictures
  controller.setWindow(f.button);
  // Released, the pressed and focused pictures are the normal one and only the current state shows
  // hover; pushed, every state but disabled shows the pushing picture.
  const std::vector<wxColour> released = {Red, Red, Red, Green, Grey};
  const std::vector<wxColour> pushed = {Blue, Blue, Blue, Blue, Grey};
  EXPECT_EQ(f.states(), released);

  const struct {
    wxEventType event;
    bool pressed;
    const std::vector<wxColour>& shown;
  } steps[] = {
      {wxEVT_LEFT_DOWN, true, pushed},      {wxEVT_LEFT_UP, false, released},
      {wxEVT_LEFT_DOWN, true, pushed},      {wxEVT_LEAVE_WINDOW, false, released},
      {wxEVT_ENTER_WINDOW, false, released},  // coming back with the button held stays normal
      {wxEVT_LEFT_UP, false, released},
  };
  int step = 0;
  for (const auto& s : steps) {
    f.send(s.event);
    EXPECT_EQ(controller.isPressed(), s.pressed) << "step " << step;
    EXPECT_EQ(f.states(), s.shown) << "step " << step;
    ++step;
  }
  // There are two downs, two ups and one leave; enter is not bound. Five calls means the
  // controller passes each bound mouse event on to other handlers.
  EXPECT_EQ(seen, 5);

  // A disabled button is not pushed.
  f.button->Disable();
  // The press is ignored, so both the pressed flag and the pictures stay in their released form.
  f.send(wxEVT_LEFT_DOWN);
  EXPECT_FALSE(controller.isPressed());
  EXPECT_EQ(f.states(), released);
  f.button->Enable();

  // Detaching starts released and stops listening.
  f.send(wxEVT_LEFT_DOWN);
  EXPECT_TRUE(controller.isPressed());
  // Detaching clears the pressed flag even while the button is held, and later events no longer
  // reach the controller.
  controller.setWindow(nullptr);
  EXPECT_FALSE(controller.isPressed());
  f.send(wxEVT_LEFT_DOWN);
  EXPECT_FALSE(controller.isPressed());
}

// Shows how each skin key falls back when it is missing or has the wrong type. A group with only
// Default puts that image in every state and centres the text at half its size: 121/2 = 60 and
// 31/2 = 15. In Full, the focused and pressed states copy Normal, while hover and disabled fall
// back to Default (Grey). The string HoverTextColor gives white and the string TextCenterY gives
// -1. Empty and Junk leave the button's own pictures, a centre of (0, 0) and the 0xDD grey.
TEST(PushButton, LoadFromOEM) {
  OEM::Group root;
  root.addGroup("OnlyDefault", "");
  root.group("OnlyDefault")->addValue("Default", png(solidImage(121, 31, Red)), "");
  root.addGroup("Empty", "");
  root.addGroup("Full", "");
  OEM::Group& full = *root.group("Full");
  full.addValue("Default", png(solidImage(30, 10, Grey)), "");
  full.addValue("Normal", png(solidImage(30, 10, Red)), "");
  full.addValue("Pushing", png(solidImage(30, 10, Blue)), "");
  full.addValue("NormalTextColor", OEM::Variant(int32_t(0x7F4080FF)), "");
  full.addValue("HoverTextColor", OEM::Variant(std::string("not a colour")), "");
  full.addValue("TextCenterX", OEM::Variant(int32_t(7)), "");
  full.addValue("TextCenterY", OEM::Variant(std::string("not a number")), "");
  root.addGroup("Junk", "");
  root.group("Junk")->addValue("Default", OEM::Variant(std::string("no image")), "");
  root.group("Junk")->addValue("Hover", OEM::Variant("x", 1), "");

  const struct {
    const char* group;
    std::vector<wxColour> shown;
    int centreX;
    int centreY;
    wxColour hoverText;
  } cases[] = {
      {"OnlyDefault", {Red, Red, Red, Red, Red}, 60, 15, wxColour(0xDD, 0xDD, 0xDD)},
      {"Empty", {Own, Own, Own, Own, Own}, 0, 0, wxColour(0xDD, 0xDD, 0xDD)},
      {"Full", {Red, Red, Red, Grey, Grey}, 7, -1, *wxWHITE},
      {"Junk", {Own, Own, Own, Own, Own}, 0, 0, wxColour(0xDD, 0xDD, 0xDD)},
  };
  for (const auto& c : cases) {
    ButtonFrame f;
    WXPushButtonController controller;
    controller.setWindow(f.button);  // attached first: loading redraws at once
    controller.loadFromOEM(*root.group(c.group));
    EXPECT_EQ(f.states(), c.shown) << c.group;
    EXPECT_EQ(controller.getTextCenterX(), c.centreX) << c.group;
    EXPECT_EQ(controller.getTextCenterY(), c.centreY) << c.group;
    EXPECT_EQ(controller.getHoverTextColor(), c.hoverText) << c.group;
  }
}

namespace {

// Starts inverted, so the first pixel taken sets all four edges; right still below zero means no
// pixel differed.
struct Box {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Where the picture differs from the plain image colour.
Box labelPixels(const wxImage& image, const wxColour& plain) {
  Box box;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // Fully transparent pixels are skipped, so rounded-off corners are not taken for label
      // pixels.
      if (image.HasAlpha() && image.GetAlpha(x, y) == 0) continue;
      if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == plain) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
  }
  return box;
}

}  // namespace

TEST(PushButton, DrawsTheLabelAroundTheTextCentreAndKeepsAlpha) {
  ButtonFrame f;
  const wxColour yellow(255, 255, 0);
  const wxColour cyan(0, 255, 255);
  WXPushButtonController controller;
  controller.setWindow(f.button);
  const wxBitmap normal = solid(80, 30, Red, 6);
  // The alpha checks below need a 32-bit bitmap; without one, the image would carry no alpha to
  // test.
  ASSERT_EQ(normal.GetDepth(), 32);
  controller.setImages(normal, solid(80, 30, Green, 6), solid(80, 30, Blue, 6),
                       solid(80, 30, Grey, 6), yellow, cyan, *wxWHITE, *wxBLACK, 40, 15);
  // No label: the pictures are the images themselves.
  EXPECT_TRUE(labelPixels(f.button->GetBitmapLabel().ConvertToImage(), Red).empty());

  controller.setLabel("Go");
  const wxImage shown = f.button->GetBitmapLabel().ConvertToImage();
  const wxImage hover = f.button->GetBitmapCurrent().ConvertToImage();
  // Yellow is the normal text colour and cyan the hover one, so the label must be yellow in the
  // normal picture and cyan only in the current one.
  EXPECT_TRUE(GuiTest::countPixels(shown, yellow, 40) > 0);
  EXPECT_FALSE(GuiTest::countPixels(shown, cyan, 40) > 0);
  EXPECT_TRUE(GuiTest::countPixels(hover, cyan, 40) > 0);

  wxSize text;
  {
    // Measures "Go" in the button's own font, giving the extent the label drawing is expected to
    // centre.
    wxBitmap scratch(1, 1, 32);
    wxMemoryDC dc(scratch);
    dc.SetFont(f.button->GetFont());
    text = dc.GetTextExtent("Go");
  }
  const Box box = labelPixels(shown, Red);
  ASSERT_FALSE(box.empty());
  // The label is centred on (40, 15): with a 20x13 extent, x = 30 and y = 15 - 6 = 9, and every
  // differing pixel must fall in [30, 50) by [9, 22).
  const int x = 40 - text.x / 2;
  const int y = 15 - text.y / 2;
  EXPECT_GE(box.left, x);
  EXPECT_GE(box.top, y);
  EXPECT_LT(box.right, x + text.x);
  EXPECT_LT(box.bottom, y + text.y);

  // The transparent corners stay transparent, the rest stays opaque.
  ASSERT_TRUE(shown.HasAlpha());
  // (0, 0) and (79, 29) are corners, while (40, 1) lies on the top edge away from them.
  EXPECT_EQ(shown.GetAlpha(0, 0), 0);
  EXPECT_EQ(shown.GetAlpha(79, 29), 0);
  EXPECT_EQ(shown.GetAlpha(40, 1), 255);

  // A label over a transparent corner is transparent there too.
  controller.setImages(normal, normal, normal, normal, yellow, yellow, yellow, yellow, 1, 1);
  const wxImage corner = f.button->GetBitmapLabel().ConvertToImage();
  for (int py = 0; py < 6; ++py) {
    for (int px = 0; px < 6; ++px) EXPECT_EQ(corner.GetAlpha(px, py), 0) << px << "," << py;
  }
  EXPECT_FALSE(labelPixels(corner, Red).empty());
}

TEST(PushButton, OutlivesItsButton) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
  auto* button = new wxBitmapButton(frame, wxID_ANY, solid(40, 20, Own));
  WXPushButtonController controller;
  setColouredImages(controller);
  controller.setWindow(button);
  button->Destroy();
  // The controller has noticed its button's destruction and dropped its pointer, so a later
  // setLabel does not touch the dead window.
  EXPECT_EQ(controller.getWindow(), nullptr);
  controller.setLabel("x");  // nothing attached: stored only
  frame->Destroy();
}

// The keyboard's button shows its normal picture with a ring just inside the
// edge in the hover text colour; the other states stay as they were.
TEST(PushButton, TheFocusedPictureIsTheNormalOneWithARing) {
  // Cyan is the hover text colour here, so any cyan in the focused picture can only come from the
  // ring.
  ButtonFrame f;
  const wxColour cyan(0, 255, 255);
  WXPushButtonController controller;
  controller.setImages(solid(48, 48, Red), solid(48, 48, Green), solid(48, 48, Blue),
                       solid(48, 48, Grey), *wxBLACK, cyan, *wxBLACK, *wxBLACK, 24, 24);
  controller.setWindow(f.button);
  const wxImage focus = f.button->GetBitmapFocus().ConvertToImage();
  const wxImage normal = f.button->GetBitmapLabel().ConvertToImage();
  EXPECT_EQ(GuiTest::countPixels(normal, cyan, 40), 0);
  // Four sides of about 40 pixels, 2 pixels wide.
  EXPECT_GT(GuiTest::countPixels(focus, cyan, 40), 250);
  EXPECT_EQ(GuiTest::pixelAt(focus, 24, 24), Red);
  // Only near the edge.
  EXPECT_EQ(GuiTest::countPixels(focus.GetSubImage(wxRect(6, 6, 36, 36)), cyan, 40), 0);
  // Pushed, every state shows the pushing picture, the focused one too.
  f.send(wxEVT_LEFT_DOWN);
  EXPECT_EQ(centreColour(f.button->GetBitmapFocus()), Blue);
  EXPECT_EQ(GuiTest::countPixels(f.button->GetBitmapFocus().ConvertToImage(), cyan, 40), 0);
}
