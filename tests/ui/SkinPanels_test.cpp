/*
 * Tests three panels, each made by class name through wx's dynamic object factory on a throwaway
 * frame: a circle panel, a gradient panel and a state indicator. Each drawing test paints a panel
 * through SkinTest::erase with Sentinel passed in, then checks pixels of the image it returns. The
 * circle panel tests also follow its cached picture and deferred refresh: setters that change a
 * value queue one pending call, and the cached picture changes only after that call runs. Gradient
 * styles are compared byte for byte with images drawn by the DC's own linear gradient fills.
 */
#include "SkinPanels.h"
#include "GuiTest.h"
#include "SkinTestSupport.h"
#include "StateIndicator.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cmath>

using WXUtils::CirclePanel;
using WXUtils::GradientPanel;
using WXUtils::StateIndicator;

namespace {

// A colour the panels are not set to draw, so a pixel still equal to it shows the panel painted
// nothing there.
const wxColour Sentinel(1, 2, 3);
// Set on every panel made by createByClassName; tests expect it outside the disc and everywhere
// for gradient style 0.
const wxColour Background(200, 200, 200);

// Destroying the frame on scope exit takes with it the panels made as its children.
struct Frame {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "panels");
  ~Frame() { frame->Destroy(); }
};

// wxCreateDynamicObject needs the class registered under exactly this name; the dynamic_cast gives
// null for an unknown name or another type, which the tests assert against before use.
template <typename T>
T* createByClassName(const char* className, wxWindow* parent, const wxSize& size) {
  auto* window = dynamic_cast<T*>(wxCreateDynamicObject(className));
  if (window) {
    window->Create(parent, wxID_ANY, wxDefaultPosition, size);
    window->SetBackgroundColour(Background);
  }
  return window;
}

wxImage erase(wxWindow* panel, const wxSize& size) { return SkinTest::erase(panel, size, Sentinel); }

using GuiTest::pixelAt;

// Also true for an image with no pixels at all.
bool onlySentinel(const wxImage& image) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (pixelAt(image, x, y) != Sentinel) return false;
    }
  }
  return true;
}

// Several rounds, so calls queued while earlier pending events run are handled as well.
void pumpPending() {
  for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();
}

}  // namespace

TEST(CirclePanel, DrawsDiscAndRingAtTheirRadii) {
  Frame f;
  auto* panel = createByClassName<CirclePanel>("WXUtils::CirclePanel", f.frame, wxSize(102, 62));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->GetClientSize(), wxSize(102, 62));
  const wxImage image = erase(panel, panel->GetClientSize());
  // Centre (51, 31), disc radius 30, ring between radii 16 and 26.
  const struct {
    int dx;
    wxColour expected;
  } cases[] = {{0, *wxBLACK},   {10, *wxBLACK},   {14, *wxBLACK}, {18, *wxRED},    {21, *wxRED},
               {24, *wxRED},    {28, *wxBLACK},   {-21, *wxRED},  {-28, *wxBLACK}, {-32, Background},
               {33, Background}, {-50, Background}};
  // Samples along the centre row: dx 14 lies inside radius 16, so black; dx 18 lies between 16 and
  // 26, so red; dx -32 and 33 lie past radius 30, so background.
  for (const auto& c : cases) {
    EXPECT_EQ(pixelAt(image, 51 + c.dx, 31), c.expected) << "dx " << c.dx;
  }
  // Vertical samples show the ring and disc are round, not only right along the centre row.
  EXPECT_EQ(pixelAt(image, 51, 31 - 21), *wxRED);
  EXPECT_EQ(pixelAt(image, 51, 31 + 28), *wxBLACK);
  EXPECT_EQ(pixelAt(image, 0, 0), Background);
}

TEST(CirclePanel, BurstOfChangesRendersOnce) {
  Frame f;
  auto* panel = createByClassName<CirclePanel>("WXUtils::CirclePanel", f.frame, wxSize(60, 60));
  ASSERT_NE(panel, nullptr);
  // Lets the refresh queued while the panel was created run, so the first picture is the settled
  // rendering.
  pumpPending();
  erase(panel, panel->GetClientSize());
  const wxBitmap first = panel->getCachedPicture();
  ASSERT_TRUE(first.IsOk());

  // Values equal to the stored ones change nothing.
  panel->setRingColor(*wxRED);
  panel->setCircleColor(*wxBLACK);
  panel->setBorderThickness(4);
  panel->setRingThickness(10);
  // The four setters above pass the values the panel already holds, so no refresh is queued.
  EXPECT_FALSE(panel->isRefreshPending());

  panel->setRingColor(*wxGREEN);
  panel->setCircleColor(*wxBLUE);
  panel->setBorderThickness(2);
  panel->setRingThickness(5);
  EXPECT_TRUE(panel->isRefreshPending());
  // Until the deferred call runs, erasing still shows the old rendering.
  erase(panel, panel->GetClientSize());
  EXPECT_TRUE(panel->getCachedPicture().IsSameAs(first));

  // Run one queued call only: a second one would invalidate the new rendering.
  static_cast<wxEvtHandler*>(panel)->ProcessPendingEvents();
  // Processing only the panel's own queue clears the single pending call made for all four
  // changes.
  EXPECT_FALSE(panel->isRefreshPending());
  const wxImage image = erase(panel, panel->GetClientSize());
  const wxBitmap second = panel->getCachedPicture();
  EXPECT_FALSE(second.IsSameAs(first));
  EXPECT_EQ(pixelAt(image, 30, 30), *wxBLUE);
  // Centre 30, radius 29, ring between 22 and 27.
  EXPECT_EQ(pixelAt(image, 30 + 24, 30), *wxGREEN);

  // One deferred call for the whole burst: nothing is left to invalidate it.
  pumpPending();
  erase(panel, panel->GetClientSize());
  EXPECT_TRUE(panel->getCachedPicture().IsSameAs(second));

  // A new size renders anew without any change of values.
  panel->SetSize(80, 40);
  // No setter ran after the resize, yet erasing rebuilds the cached picture at the new client
  // size.
  const wxImage resized = erase(panel, panel->GetClientSize());
  EXPECT_EQ(panel->getCachedPicture().GetSize(), panel->GetClientSize());
  EXPECT_EQ(pixelAt(resized, 40, 20), *wxBLUE);
}

TEST(CirclePanel, EmptyAreaOrNoRadiusDrawsNothing) {
  Frame f;
  auto* empty = createByClassName<CirclePanel>("WXUtils::CirclePanel", f.frame, wxSize(0, 0));
  ASSERT_NE(empty, nullptr);
  // Makes the area zero; erasing into a 4x4 image must then leave it all Sentinel and build no
  // cached picture.
  empty->SetSize(0, 0);
  EXPECT_TRUE(onlySentinel(erase(empty, wxSize(4, 4))));
  EXPECT_FALSE(empty->getCachedPicture().IsOk());

  // Thicknesses larger than the disc leave no ring radius above 0: the
  // background and, where its radius allows, the disc only.
  auto* small = createByClassName<CirclePanel>("WXUtils::CirclePanel", f.frame, wxSize(12, 12));
  ASSERT_NE(small, nullptr);
  // In {20, 1} the border alone passes the radius, in {2, 40} the ring thickness does; the red
  // test rejects any pixel coloured like a ring, while the centre stays black.
  const struct { int border; int ring; } cases[] = {{20, 1}, {2, 3}, {2, 40}};
  for (const auto& c : cases) {
    small->setBorderThickness(c.border);
    small->setRingThickness(c.ring);
    pumpPending();
    const wxImage image = erase(small, small->GetClientSize());
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const wxColour p = pixelAt(image, x, y);
        EXPECT_FALSE(p.Red() > 100 && p.Green() < 100) << c.border << "/" << c.ring << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(pixelAt(image, 6, 6), *wxBLACK);
  }
}

namespace {

// The panel's painting must equal the DC's own gradient fills over these parts.
struct Part {
  wxRect rect;
  wxColour from;
  wxColour to;
  wxDirection direction;
};

// With no parts the image is all Sentinel, which styles 5 and -1 are expected to match.
wxImage reference(const wxSize& size, std::initializer_list<Part> parts) {
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(Sentinel));
    dc.Clear();
    for (const Part& p : parts) dc.GradientFillLinear(p.rect, p.from, p.to, p.direction);
  }
  return bitmap.ConvertToImage();
}

// Sizes are compared first so memcmp never reads past the smaller buffer; only RGB bytes are
// compared, three per pixel.
bool samePixels(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

}  // namespace

TEST(GradientPanel, PaintsEachStyle) {
  Frame f;
  const wxSize size(7, 7);
  auto* panel = createByClassName<GradientPanel>("WXUtils::GradientPanel", f.frame, size);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->GetClientSize(), size);
  // A new panel starts at style 0, a plain background.
  EXPECT_EQ(panel->getGradientStyle(), 0);
  const wxColour s = *wxWHITE;
  const wxColour e = *wxBLACK;
  panel->setGradientStartColor(s);
  panel->setGradientEndColor(e);
  const struct {
    int style;
    wxImage expected;
  } cases[] = {
      {0, reference(size, {{{0, 0, 7, 7}, Background, Background, wxRIGHT}})},
      {1, reference(size, {{{0, 0, 7, 7}, s, e, wxRIGHT}})},
      {2, reference(size, {{{0, 0, 7, 7}, s, e, wxDOWN}})},
      // Top rows 0..2, bottom rows 3..6.
      {3, reference(size, {{{0, 0, 7, 3}, s, e, wxDOWN}, {{0, 3, 7, 4}, e, s, wxDOWN}})},
      // Left columns 0..2, right columns 2..6, the right part painted last.
      {4, reference(size, {{{0, 0, 3, 7}, s, e, wxRIGHT}, {{2, 0, 5, 7}, e, s, wxRIGHT}})},
      {5, reference(size, {})},
      {-1, reference(size, {})},
  };
  // Style 0 is expected to equal a fill from Background to Background.
  for (const auto& c : cases) {
    panel->setGradientStyle(c.style);
    const wxImage image = erase(panel, size);
    EXPECT_TRUE(samePixels(image, c.expected)) << "style " << c.style;
  }
  // The fills run the right way: start colour first.
  panel->setGradientStyle(1);
  const wxImage horizontal = erase(panel, size);
  // Column 0 is near white and column 6 near black, so the fill runs from the start colour at the
  // left.
  EXPECT_GT(horizontal.GetRed(0, 3), 200);
  EXPECT_LT(horizontal.GetRed(6, 3), 55);
  panel->setGradientStyle(3);
  const wxImage mirrored = erase(panel, size);
  // The top part darkens downwards and the bottom part lightens downwards, mirroring each other
  // about row 3.
  EXPECT_GT(mirrored.GetRed(3, 0), mirrored.GetRed(3, 2));
  EXPECT_LT(mirrored.GetRed(3, 3), mirrored.GetRed(3, 6));

  // A panel without area paints nothing, whatever its style.
  panel->SetSize(0, 0);
  // With zero area every style from 0 to 4 leaves the Sentinel untouched.
  for (int style = 0; style <= 4; ++style) {
    panel->setGradientStyle(style);
    EXPECT_TRUE(onlySentinel(erase(panel, wxSize(3, 3)))) << style;
  }
}

using SkinTest::solid;

TEST(StateIndicator, CreateAndBestSize) {
  Frame f;
  auto* indicator = dynamic_cast<StateIndicator*>(wxCreateDynamicObject("WXUtils::StateIndicator"));
  ASSERT_NE(indicator, nullptr);
  ASSERT_TRUE(indicator->Create(f.frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                wxBORDER_SIMPLE));
  // The simple border asked for is dropped, and full repaint on resize is set.
  EXPECT_EQ(indicator->GetWindowStyleFlag() & wxBORDER_MASK, long(wxBORDER_NONE));
  EXPECT_TRUE(indicator->GetWindowStyleFlag() & wxFULL_REPAINT_ON_RESIZE);
  // With no images and no label the best size is 16 by 16.
  EXPECT_EQ(indicator->GetBestSize(), wxSize(16, 16));

  indicator->setOnImage(solid(20, 12, *wxGREEN));
  EXPECT_EQ(indicator->GetBestSize(), wxSize(24, 16));
  indicator->setOffImage(solid(10, 22, *wxRED));
  EXPECT_EQ(indicator->GetBestSize(), wxSize(24, 22));

  indicator->SetLabel("Connected");
  const wxSize text = indicator->GetTextExtent("Connected");
  // The label's width is added to the width the images give, and its height counts only where it
  // exceeds 22.
  EXPECT_EQ(indicator->GetBestSize(), wxSize(24 + text.x, std::max(22, text.y)));

  // A new indicator starts off.
  EXPECT_FALSE(indicator->GetValue());
  indicator->SetValue(true);
  EXPECT_TRUE(indicator->GetValue());
}
