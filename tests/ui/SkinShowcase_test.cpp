// One window holding every skinned widget, styled from a sample skin and
// shown on the display: the widgets paint through the toolkit's own paint
// cycle here, not into a memory DC. The test keeps a screenshot of it.

#include "GuiTest.h"
#include "Group.h"
#include "PushButtonController.h"
#include "SkinPanels.h"
#include "SkinStyles.h"
#include "SkinTestSupport.h"
#include "StateIndicator.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

using OEM::Group;
using OEM::Variant;

namespace {

// A button face: a rounded rectangle, lighter at the top, with transparent
// corners.
wxImage buttonFace(int width, int height, const wxColour& colour) {
  // Builds the face pixel by pixel: the alpha gives an anti-aliased rounded outline of radius 8,
  // and the RGB gives a top-to-bottom shading of the base colour.
  wxImage image(width, height);
  image.InitAlpha();
  const double radius = 8;
  for (int y = 0; y < height; ++y) {
    // The row factor runs from 1.25 at the top to just above 0.75 at the bottom; for height 32 the
    // last row gets 1.25 - 0.5 * 31 / 32, about 0.77.
    const double shade = 1.25 - 0.5 * y / height;
    for (int x = 0; x < width; ++x) {
      // How far the pixel centre lies past the straight edges into a corner square, and 0
      // elsewhere; for width 120, x = 0 and x = 119 both give 7.5.
      const double dx = std::max({radius - x - 0.5, x + 0.5 - (width - radius), 0.0});
      const double dy = std::max({radius - y - 0.5, y + 0.5 - (height - radius), 0.0});
      // Signed distance from the corner arc: for pixel (0, 0), hypot(7.5, 7.5) - 8 is about 2.6,
      // so that pixel ends up transparent; away from the corners the distance is -8.
      const double outside = std::hypot(dx, dy) - radius;
      // Maps the distance to a one-pixel soft edge: at or below -0.5 the pixel is fully opaque, at
      // or above 0.5 fully transparent, and partly transparent in between.
      image.SetAlpha(x, y, (unsigned char)(255 * std::clamp(0.5 - outside, 0.0, 1.0)));
      // Scaling can pass 255 near the top, so each channel is capped; red 0x3A at factor 1.25
      // gives 72.5, which the cast turns into 72.
      image.SetRGB(x, y, (unsigned char)std::min(255.0, colour.Red() * shade),
                   (unsigned char)std::min(255.0, colour.Green() * shade),
                   (unsigned char)std::min(255.0, colour.Blue() * shade));
    }
  }
  return image;
}

// A round lamp for the state indicator.
wxImage lamp(const wxColour& colour) {
  const int size = 14;
  wxImage image(size, size);
  image.InitAlpha();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Distance of the pixel centre from the circle of radius 7 around (7, 7); the corner pixel
      // gives about 2.2 and is transparent, while the middle pixels are opaque, through the same
      // soft edge as the button face.
      const double outside = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) - size / 2.0;
      image.SetAlpha(x, y, (unsigned char)(255 * std::clamp(0.5 - outside, 0.0, 1.0)));
      image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
    }
  }
  return image;
}

// Packs red into the low byte and blue into bits 16 to 23, so rgb(0x1E, 0x3C, 0x72) is 0x723C1E;
// the SkinStyles tests read colours back in this order.
int32_t rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// Fixes the face to DejaVu Sans, so every styled font in the sample uses the same installed face.
void addFont(Group& style, const char* name, int size, bool bold) {
  SkinTest::addFont(style, name, "DejaVu Sans", size, bold);
}

// The sample skin: a dark blue window with light text, an orange ring and
// light native controls.
struct SampleSkin {
  // styles holds one named subgroup per style passed to applyStyle; buttons holds the state
  // pictures and text colours that the push button controllers load.
  Group styles;
  Group buttons;

  SampleSkin() {
    // Adds an empty style group and returns a reference to it, so the keys that follow land inside
    // that style.
    auto style = [this](const char* name) -> Group& {
      styles.addGroup(name, "");
      return *styles.group(name);
    };
    Group& window = style("Window");
    window.addValue("GradientStartColor", Variant(rgb(0x1E, 0x3C, 0x72)), "");
    window.addValue("GradientEndColor", Variant(rgb(0x2A, 0x52, 0x98)), "");
    window.addValue("GradientStyle", Variant(int32_t(2)), "");
    Group& title = style("Title");
    addFont(title, "Font", 16, true);
    title.addValue("TextColor", Variant(rgb(0xFF, 0xFF, 0xFF)), "");
    title.addValue("BackgroundColor", Variant(rgb(0x1E, 0x3C, 0x72)), "");
    Group& ring = style("Ring");
    ring.addValue("BackgroundColor", Variant(rgb(0x22, 0x44, 0x80)), "");
    ring.addValue("RingColor", Variant(rgb(0xFF, 0x8C, 0x1A)), "");
    ring.addValue("CircleColor", Variant(rgb(0x10, 0x1C, 0x38)), "");
    ring.addValue("BorderThickness", Variant(int32_t(6)), "");
    ring.addValue("RingThickness", Variant(int32_t(12)), "");
    // A fixed 130 by 130 size; the test's centre check relies on it by adding 65 on both axes.
    ring.addValue("FixedWidth", Variant(int32_t(130)), "");
    ring.addValue("FixedHeight", Variant(int32_t(130)), "");
    Group& status = style("Status");
    addFont(status, "Font", 10, false);
    status.addValue("BackgroundColor", Variant(rgb(0xE8, 0xEE, 0xF8)), "");
    // A green lamp for the on state and a red one for the off state, both as PNG byte blocks.
    status.addValue("OnImage", SkinTest::png(lamp(wxColour(0x2E, 0xCC, 0x40))), "");
    status.addValue("OffImage", SkinTest::png(lamp(wxColour(0xE0, 0x40, 0x30))), "");
    Group& panel = style("Panel");
    panel.addValue("BackgroundColor", Variant(rgb(0xE8, 0xEE, 0xF8)), "");
    Group& field = style("Field");
    addFont(field, "Font", 10, false);
    field.addValue("BackgroundColor", Variant(rgb(0xFF, 0xF4, 0xC8)), "");
    field.addValue("TextColor", Variant(rgb(0x80, 0x10, 0x10)), "");
    Group& grid = style("Grid");
    addFont(grid, "Font", 9, false);
    addFont(grid, "HeaderFont", 9, true);
    grid.addValue("BackgroundColor", Variant(rgb(0xFF, 0xFF, 0xFF)), "");
    grid.addValue("TextColor", Variant(rgb(0x20, 0x20, 0x30)), "");
    grid.addValue("HeaderTextColor", Variant(rgb(0xFF, 0xFF, 0xFF)), "");
    grid.addValue("HeaderBackgroundColor", Variant(rgb(0x2A, 0x52, 0x98)), "");
    grid.addValue("GridLineColor", Variant(rgb(0xC0, 0xC8, 0xD8)), "");
    grid.addValue("CellHeight", Variant(int32_t(22)), "");
    grid.addValue("HeaderHeight", Variant(int32_t(24)), "");
    Group& button = style("Button");
    addFont(button, "Font", 10, true);
    button.addValue("BitmapMargin", Variant(int32_t(0)), "");

    // Four faces of the same 120 by 32 shape that differ only in base colour, so the test can look
    // for the Normal colour on a button.
    buttons.addValue("Normal", SkinTest::png(buttonFace(120, 32, wxColour(0x3A, 0x7B, 0xD5))), "");
    buttons.addValue("Hover", SkinTest::png(buttonFace(120, 32, wxColour(0x5A, 0x9B, 0xF0))), "");
    buttons.addValue("Pushing", SkinTest::png(buttonFace(120, 32, wxColour(0x20, 0x50, 0x9A))), "");
    buttons.addValue("Disabled", SkinTest::png(buttonFace(120, 32, wxColour(0x80, 0x88, 0x98))), "");
    buttons.addValue("NormalTextColor", Variant(rgb(0xFF, 0xFF, 0xFF)), "");
    buttons.addValue("DisabledTextColor", Variant(rgb(0xD0, 0xD0, 0xD0)), "");
  }
};

}  // namespace

TEST(SkinShowcase, SampleSkinPaintsOnTheDisplay) {
  SampleSkin skin;
  // A hook that changes nothing, so the skin's own fonts stay as loaded.
  const WXUtils::ForcedFontHook noForcedFace = [](wxFont&) {};
  auto apply = [&](wxWindow* window, const char* style) {
    WXUtils::applyStyle(window, skin.styles, style, noForcedFace);
  };

  auto* frame = new wxFrame(nullptr, wxID_ANY, "Skin", wxDefaultPosition, wxSize(660, 460));
  // Every other widget is a child of this gradient panel, and the screenshot is taken of it, so
  // the children's positions are also positions in the shot.
  auto* back = new WXUtils::GradientPanel;
  back->Create(frame, wxID_ANY);
  apply(back, "Window");

  auto* title = new wxStaticText(back, wxID_ANY, "Disk skin sample");
  apply(title, "Title");
  auto* ring = new WXUtils::CirclePanel;
  ring->Create(back, wxID_ANY);
  apply(ring, "Ring");

  auto* statusPanel = new wxPanel(back);
  apply(statusPanel, "Panel");
  auto* connected = new WXUtils::StateIndicator;
  connected->Create(statusPanel, wxID_ANY, "Device connected");
  apply(connected, "Status");
  connected->SetValue(true);
  auto* locked = new WXUtils::StateIndicator;
  locked->Create(statusPanel, wxID_ANY, "Write protected");
  apply(locked, "Status");
  auto* text = new wxTextCtrl(statusPanel, wxID_ANY, "text control");
  apply(text, "Field");
  auto* check = new wxCheckBox(statusPanel, wxID_ANY, "check box");
  apply(check, "Field");
  auto* choice = new wxChoice(statusPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxArrayString(1, "choice"));
  choice->SetSelection(0);
  apply(choice, "Field");
  auto* native = new wxButton(statusPanel, wxID_ANY, "native button");
  apply(native, "Field");
  auto* label = new wxStaticText(statusPanel, wxID_ANY, "static text");
  apply(label, "Field");

  // Two cells get text, so the styled cell font and colours show in the screenshot.
  auto* grid = new wxGrid(back, wxID_ANY, wxDefaultPosition, wxSize(300, 110));
  grid->CreateGrid(3, 3);
  grid->SetCellValue(0, 0, "sda");
  grid->SetCellValue(0, 1, "500 GB");
  apply(grid, "Grid");

  // A bitmap is needed to create each button; the skin's own faces come from the controllers
  // loaded below.
  const wxBitmap placeholder(SkinTest::solidImage(120, 32, *wxBLACK));
  WXUtils::WXPushButtonController controllers[3];
  const char* labels[] = {"Start", "Options", "Cancel"};
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  wxBitmapButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new wxBitmapButton(back, wxID_ANY, placeholder, wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE);
    // The faces are loaded and the button attached before the style is applied, because applyStyle
    // applies the button keys only to a button that has a hover bitmap, as the SkinStyles test
    // checks.
    controllers[i].loadFromOEM(skin.buttons);
    controllers[i].setWindow(buttons[i]);
    apply(buttons[i], "Button");
    controllers[i].setLabel(labels[i]);
    buttonRow->Add(buttons[i], 0, wxRIGHT, 8);
  }
  // Leaves Cancel disabled, so the row also shows a disabled skinned button.
  buttons[2]->Disable();

  // Two columns, with 6 pixels between rows and 12 between columns; the seven widgets fill four
  // rows, and the last row has one cell.
  auto* statusSizer = new wxFlexGridSizer(2, 6, 12);
  for (wxWindow* w : std::initializer_list<wxWindow*>{connected, locked, text, check, choice, native, label}) {
    statusSizer->Add(w, 0, wxALIGN_CENTER_VERTICAL);
  }
  auto* statusBox = new wxBoxSizer(wxVERTICAL);
  statusBox->Add(statusSizer, 0, wxALL, 10);
  statusPanel->SetSizer(statusBox);

  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(ring, 0, wxRIGHT, 16);
  middle->Add(statusPanel, 1, wxEXPAND);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(title, 0, wxALL, 12);
  column->Add(middle, 0, wxLEFT | wxRIGHT | wxEXPAND, 12);
  column->Add(grid, 0, wxALL, 12);
  column->Add(buttonRow, 0, wxLEFT | wxRIGHT, 12);
  back->SetSizer(column);
  // Shows the frame before laying it out, then waits until it is really on screen; the extra
  // pumping lets the first paint cycle finish before the capture.
  frame->Show();
  frame->Layout();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  GuiTest::pumpFor(200);

  // Captured from the display rather than erased into a memory bitmap, so the shot shows what the
  // toolkit's paint cycle drew.
  const wxImage shot = GuiTest::captureWindow(back);
  GuiTest::saveScreenshot(back, "skin-sample");
  ASSERT_TRUE(shot.IsOk());
  // The ring panel, the gradient and the skinned button really painted.
  const wxPoint centre = ring->GetPosition() + wxPoint(65, 65);
  EXPECT_EQ(GuiTest::pixelAt(shot, centre.x, centre.y), wxColour(0x10, 0x1C, 0x38));
  // 52 pixels right of the centre is expected to lie in the orange ring band, between the dark
  // middle circle and the border.
  EXPECT_EQ(GuiTest::pixelAt(shot, centre.x + 52, centre.y), wxColour(0xFF, 0x8C, 0x1A));
  // Pixel (2, 2) lies inside the title's 12-pixel margin, so it shows the panel's gradient start
  // colour; near the bottom, the blue channel must have risen toward the end colour's 0x98, so the
  // gradient runs top to bottom.
  EXPECT_EQ(GuiTest::pixelAt(shot, 2, 2), wxColour(0x1E, 0x3C, 0x72));
  const wxColour lower = GuiTest::pixelAt(shot, 2, shot.GetHeight() - 3);
  EXPECT_GT(lower.Blue(), 0x90);
  // Four pixels in from the button's left edge at mid-height is inside the face, past its rounded
  // corner, where the shading factor is near 1, so pixels close to the Normal colour should be
  // found there.
  const wxPoint button = buttons[1]->GetPosition() + wxPoint(4, buttons[1]->GetSize().y / 2);
  EXPECT_GT(GuiTest::countPixels(shot.GetSubImage(wxRect(button, wxSize(10, 4))),
                                 wxColour(0x3A, 0x7B, 0xD5), 60),
            0);

  // A real click: the controller sees the press and the release, and the
  // click still reaches the owner.
  int downs = 0;
  int clicks = 0;
  // Skip lets the press go on to the button's own handling after it is counted; without it the
  // button would not see the press.
  buttons[0]->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
    ++downs;
    event.Skip();
  });
  buttons[0]->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
  // click returns once the condition holds, so exactly one wxEVT_BUTTON must arrive; after the
  // release, the controller must no longer report a press.
  EXPECT_TRUE(GuiTest::click(buttons[0], [&] { return clicks == 1; }));
  EXPECT_EQ(downs, 1);
  EXPECT_FALSE(controllers[0].isPressed());
}
