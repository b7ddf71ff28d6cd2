/*
 * Checks how applyStyle copies the keys of one named style onto a window according to the window's
 * kind, and how the strict getters and the forced-face helpers behave. A style is a subgroup of
 * the styles group. Each test builds the Styles fixture, whose constructor adds one style per
 * case, and creates its windows as children of a Frame that destroys them at the end.
 * ForcedFontSpy stands in for the forced-face hook and counts how often applyStyle or getStyleFont
 * calls it. errorOf runs a call and returns the OEMError message, so a test can check which key or
 * style the error names.
 */
#include "SkinStyles.h"

#include "Group.h"
#include "WXLoaders.h"
#include "GuiTest.h"
#include "SkinPanels.h"
#include "SkinTestSupport.h"
#include "StateIndicator.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/grid.h>

#include <map>
#include <vector>

using OEM::Group;
using OEM::Variant;


namespace {

// Colours are stored as 0x00BBGGRR, so colour(0x00332211) reads back as wxColour(0x11, 0x22,
// 0x33).
Variant colour(int32_t rgb) { return Variant(rgb); }

// A green PNG byte block of the given size, used as an indicator lamp.
Variant png(int width, int height) { return SkinTest::png(SkinTest::solidImage(width, height, *wxGREEN)); }

using SkinTest::addFont;

// The styles group of a sample skin, one style per case.
struct Styles {
  Group root;
  Styles() {
    add("TextOnly", {{"TextColor", colour(0x00332211)}});
    // Height alone fixes only the height, while Both fixes width and height; the size table in
    // EveryWindowKeys checks both.
    add("Height", {{"FixedHeight", Variant(int32_t(30))}});
    add("Both", {{"FixedHeight", Variant(int32_t(20))}, {"FixedWidth", Variant(int32_t(70))}});
    add("Fonted", {{"BackgroundColor", colour(0x00FFEEDD)}});
    addFont(*root.group("Fonted"), "Font", "DejaVu Serif", 13, true);
    add("Button", {{"BitmapMargin", Variant(int32_t(5))}});
    add("Gradient", {{"GradientStartColor", colour(0x0000FF)}, {"GradientEndColor", colour(0xFF0000)}});
    add("Gradient3", {{"GradientStartColor", colour(0x0000FF)},
                      {"GradientEndColor", colour(0xFF0000)},
                      {"GradientStyle", Variant(int32_t(3))}});
    // Lacks GradientStartColor, so the gradient panel's error path can be checked.
    add("GradientNoStart", {{"GradientEndColor", colour(0xFF0000)}});
    add("Circle", {{"RingColor", colour(0x00FF00)},
                   {"CircleColor", colour(0xFF0000)},
                   {"BorderThickness", Variant(int32_t(2))},
                   {"RingThickness", Variant(int32_t(6))}});
    add("Indicator", {{"OnImage", png(20, 12)}, {"OffImage", png(10, 22)}});
    // Lacks OffImage, which the state indicator requires.
    add("IndicatorNoOff", {{"OnImage", png(20, 12)}});
    add("Grid", {{"TextColor", colour(0x00102030)},
                 {"BackgroundColor", colour(0x00F0F0F0)},
                 {"HeaderTextColor", colour(0x00405060)},
                 {"HeaderBackgroundColor", colour(0x00708090)},
                 {"GridLineColor", colour(0x00A0B0C0)},
                 {"CellHeight", Variant(int32_t(33))},
                 {"HeaderHeight", Variant(int32_t(27))},
                 {"BorderColor", colour(0x00123456)}});
    addFont(*root.group("Grid"), "Font", "DejaVu Sans", 11, false);
    addFont(*root.group("Grid"), "HeaderFont", "DejaVu Serif", 9, true);
    // TextColor is given as a string instead of an integer colour.
    add("WrongTypes", {{"TextColor", Variant("red")}});
  }
  // Creates the style group and then adds each value to it under its key.
  void add(const char* name, std::initializer_list<std::pair<const char*, const Variant&>> values) {
    root.addGroup(name, "");
    for (const auto& [key, value] : values) root.group(name)->addValue(key, value, "");
  }
};

struct Frame {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "styles");
  // The windows the tests create under this frame go with it when it is destroyed.
  ~Frame() { frame->Destroy(); }
};

// Counts its calls and forces nothing.
struct ForcedFontSpy {
  int calls = 0;
  // The hook captures the spy by pointer, so it must not run after the spy is gone; a temporary
  // spy serves only the call it is passed to.
  WXUtils::ForcedFontHook hook() {
    return [this](wxFont&) { ++calls; };
  }
};

// Only OEMError is caught, so any other exception leaves the test. A call that throws nothing
// yields "no error", in which a search for a key name fails.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const OEM::OEMError& error) {
    return error.what();
  }
  return "no error";
}

wxColour erasedPixel(wxWindow* panel, int x, int y) {
  // Paints the panel's background through its erase handler into a bitmap prefilled with (1, 2,
  // 3), then reads one pixel.
  return GuiTest::pixelAt(SkinTest::erase(panel), x, y);
}

}  // namespace

TEST(SkinStyles, EveryWindowKeys) {
  Styles s;
  Frame f;
  ForcedFontSpy spy;
  auto* panel = new wxPanel(f.frame, wxID_ANY, wxDefaultPosition, wxSize(50, 40));
  panel->SetBackgroundColour(*wxBLUE);
  const wxFont before = panel->GetFont();
  const wxSize minBefore = panel->GetMinSize();
  // TextOnly changes only the foreground: the background, font, size and minimum size must stay as
  // they were.
  WXUtils::applyStyle(panel, s.root, "TextOnly", spy.hook());
  EXPECT_EQ(spy.calls, 1);  // the forced face applies even without a font group
  EXPECT_EQ(panel->GetForegroundColour(), wxColour(0x11, 0x22, 0x33));
  EXPECT_EQ(panel->GetBackgroundColour(), *wxBLUE);
  EXPECT_EQ(panel->GetFont(), before);
  EXPECT_EQ(panel->GetSize(), wxSize(50, 40));
  EXPECT_EQ(panel->GetMinSize(), minBefore);

  const struct {
    const char* style;
    wxSize size;
    wxSize limit;
  } sizes[] = {{"Height", wxSize(50, 30), wxSize(-1, 30)}, {"Both", wxSize(70, 20), wxSize(70, 20)}};
  for (const auto& c : sizes) {
    auto* sized = new wxPanel(f.frame, wxID_ANY, wxDefaultPosition, wxSize(50, 40));
    WXUtils::applyStyle(sized, s.root, c.style, spy.hook());
    EXPECT_EQ(sized->GetSize(), c.size) << c.style;
    EXPECT_EQ(sized->GetMinSize(), c.limit) << c.style;
    EXPECT_EQ(sized->GetMaxSize(), c.limit) << c.style;
  }

  auto* fonted = new wxPanel(f.frame);
  WXUtils::applyStyle(fonted, s.root, "Fonted", spy.hook());
  EXPECT_EQ(fonted->GetFont().GetFaceName(), "DejaVu Serif");
  // The loaded size plus the process-wide additionalFontSize, which stays 0 unless a skin has set
  // it.
  EXPECT_EQ(fonted->GetFont().GetPointSize(), 13 + WXUtils::additionalFontSize);
  EXPECT_EQ(fonted->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(fonted->GetBackgroundColour(), wxColour(0xDD, 0xEE, 0xFF));

  // A value of another type is no error: the colour reads as white.
  WXUtils::applyStyle(fonted, s.root, "WrongTypes", spy.hook());
  EXPECT_EQ(fonted->GetForegroundColour(), *wxWHITE);
}

TEST(SkinStyles, ButtonKeysNeedAHoverBitmap) {
  Styles s;
  Frame f;
  const wxBitmap picture(wxImage(30, 12));
  auto* skinned = new wxBitmapButton(f.frame, wxID_ANY, picture, wxDefaultPosition, wxDefaultSize,
                                     wxBU_NOTEXT);
  // Only this button gets a hover bitmap; plain keeps just its label bitmap.
  skinned->SetBitmapCurrent(picture);
  auto* plain = new wxBitmapButton(f.frame, wxID_ANY, picture, wxDefaultPosition, wxDefaultSize,
                                   wxBU_NOTEXT);
  WXUtils::applyStyle(skinned, s.root, "Button", ForcedFontSpy().hook());
  WXUtils::applyStyle(plain, s.root, "Button", ForcedFontSpy().hook());
  // GTK keeps no bitmap margins (they read back as 0, 0), so only the style
  // bits show whether the button keys were applied.
  EXPECT_FALSE(skinned->GetWindowStyleFlag() & wxBU_NOTEXT);
  EXPECT_TRUE(plain->GetWindowStyleFlag() & wxBU_NOTEXT);
}

TEST(SkinStyles, PanelAndIndicatorKeys) {
  Styles s;
  Frame f;
  auto* gradient = new WXUtils::GradientPanel;
  gradient->Create(f.frame, wxID_ANY, wxDefaultPosition, wxSize(20, 20));
  WXUtils::applyStyle(gradient, s.root, "Gradient", ForcedFontSpy().hook());
  // With no GradientStyle key the style is 1, where the start colour 0x0000FF, red in this
  // packing, sits on the left.
  EXPECT_EQ(gradient->getGradientStyle(), 1);
  EXPECT_GT(erasedPixel(gradient, 0, 10).Red(), 200);   // start colour on the left
  EXPECT_GT(erasedPixel(gradient, 19, 10).Blue(), 200);  // end colour on the right
  WXUtils::applyStyle(gradient, s.root, "Gradient3", ForcedFontSpy().hook());
  EXPECT_EQ(gradient->getGradientStyle(), 3);
  // A missing start colour is an error that names the key.
  EXPECT_NE(errorOf([&] { WXUtils::applyStyle(gradient, s.root, "GradientNoStart", ForcedFontSpy().hook()); })
                .find("GradientStartColor"),
            std::string::npos);

  auto* circle = new WXUtils::CirclePanel;
  circle->Create(f.frame, wxID_ANY, wxDefaultPosition, wxSize(40, 40));
  WXUtils::applyStyle(circle, s.root, "Circle", ForcedFontSpy().hook());
  // applyStyle only schedules a refresh; processing pending events a few times lets it run before
  // the pixels are read.
  EXPECT_TRUE(circle->isRefreshPending());
  for (int i = 0; i < 3; ++i) wxTheApp->ProcessPendingEvents();
  // Centre 20, radius 19, ring between radii 11 and 17.
  EXPECT_EQ(erasedPixel(circle, 20, 20), *wxBLUE);
  EXPECT_EQ(erasedPixel(circle, 20 + 14, 20), *wxGREEN);
  EXPECT_EQ(erasedPixel(circle, 20 + 18, 20), *wxBLUE);

  auto* indicator = new WXUtils::StateIndicator;
  indicator->Create(f.frame, wxID_ANY, "");
  WXUtils::applyStyle(indicator, s.root, "Indicator", ForcedFontSpy().hook());
  // With an empty label, the best size is 24 wide, 4 more than the widest lamp (20), and as tall
  // as the tallest lamp (22).
  EXPECT_EQ(indicator->GetBestSize(), wxSize(24, 22));
  EXPECT_NE(errorOf([&] { WXUtils::applyStyle(indicator, s.root, "IndicatorNoOff", ForcedFontSpy().hook()); })
                .find("OffImage"),
            std::string::npos);
}

TEST(SkinStyles, GridKeys) {
  Styles s;
  Frame f;
  auto* grid = new wxGrid(f.frame, wxID_ANY);
  grid->CreateGrid(3, 2);
  WXUtils::applyStyle(grid, s.root, "Grid", ForcedFontSpy().hook());
  const wxColour text(0x30, 0x20, 0x10);
  // Each colour is byte-swapped like the others, so 0x00102030 gives (0x30, 0x20, 0x10); it is set
  // both on the window and as the default cell colour.
  EXPECT_EQ(grid->GetForegroundColour(), text);
  EXPECT_EQ(grid->GetDefaultCellTextColour(), text);
  EXPECT_EQ(grid->GetLabelTextColour(), wxColour(0x60, 0x50, 0x40));
  EXPECT_EQ(grid->GetLabelBackgroundColour(), wxColour(0x90, 0x80, 0x70));
  EXPECT_EQ(grid->GetGridLineColour(), wxColour(0xC0, 0xB0, 0xA0));
  EXPECT_EQ(grid->GetLabelFont().GetFaceName(), "DejaVu Serif");
  EXPECT_EQ(grid->GetLabelFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(grid->GetFont().GetFaceName(), "DejaVu Sans");
  // The default cell font follows the grid's own font, taken from the Font key, while HeaderFont
  // goes to the labels.
  EXPECT_EQ(grid->GetDefaultCellFont(), grid->GetFont());
  EXPECT_EQ(grid->GetDefaultCellBackgroundColour(), wxColour(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(grid->GetDefaultRowSize(), 33);
  EXPECT_EQ(grid->GetRowSize(2), 33);  // existing rows too
  // HeaderHeight becomes the column label height.
  EXPECT_EQ(grid->GetColLabelSize(), 27);
}

TEST(SkinStyles, StrictGettersNameWhatIsMissing) {
  Styles s;
  // The strict getters read a single key straight from the style.
  EXPECT_EQ(WXUtils::getStyleColour(s.root, "Grid", "BorderColor"), wxColour(0x56, 0x34, 0x12));
  EXPECT_EQ(WXUtils::getStyleColour(s.root, "Grid", "TextColor"), wxColour(0x30, 0x20, 0x10));
  ForcedFontSpy spy;
  EXPECT_EQ(WXUtils::getStyleFont(s.root, "Grid", spy.hook()).GetFaceName(), "DejaVu Sans");
  // getStyleFont calls the hook once for the font it returns.
  EXPECT_EQ(spy.calls, 1);

  const struct {
    std::function<void()> call;
    const char* named;
  } cases[] = {
      {[&] { WXUtils::getStyleColour(s.root, "TextOnly", "BorderColor"); }, "BorderColor"},
      {[&] { WXUtils::getStyleColour(s.root, "NoSuchStyle", "TextColor"); }, "NoSuchStyle"},
      {[&] { WXUtils::getStyleFont(s.root, "TextOnly", spy.hook()); }, "Font"},
      {[&] { WXUtils::applyStyle(nullptr, s.root, "NoSuchStyle", spy.hook()); }, "NoSuchStyle"},
  };
  // Each failing call must name what was missing: the key, the style or the Font group. With a
  // null window, the error still names the missing style.
  for (const auto& c : cases) {
    EXPECT_NE(errorOf(c.call).find(c.named), std::string::npos) << c.named;
  }
}

TEST(SkinStyles, ForcedFaceCandidatesInOrder) {
  Group styles;
  styles.addValue("ForcedFontName", Variant("StylePlain"), "");
  styles.addValue("ForcedFontNameOSX", Variant("StylePlatform"), "");
  std::map<std::string, std::string> translations = {{"ForcedFontName", "TranslatedPlain"},
                                                     {"ForcedFontNameOSX", "TranslatedPlatform"}};
  // Looks up a translated text by id and reports whether one exists; a TranslationLookup may also
  // be null, as the last check shows.
  const WXUtils::TranslationLookup lookup = [&](const std::string& id, std::string& text) {
    auto it = translations.find(id);
    if (it == translations.end()) return false;
    text = it->second;
    return true;
  };
  using List = std::vector<std::string>;
  // Translated names come before the style's own names, and within each pair the platform key
  // comes before the plain one.
  EXPECT_EQ(WXUtils::forcedFaceCandidates(styles, lookup),
            (List{"TranslatedPlatform", "TranslatedPlain", "StylePlatform", "StylePlain"}));
  translations.erase("ForcedFontNameOSX");
  styles.removeValue("ForcedFontName");
  // Dropping one translation and one style value removes just those candidates, and the rest keep
  // their order.
  EXPECT_EQ(WXUtils::forcedFaceCandidates(styles, lookup), (List{"TranslatedPlain", "StylePlatform"}));
  // A group with no values and a null lookup give no candidates.
  EXPECT_EQ(WXUtils::forcedFaceCandidates(Group(), nullptr), List{});

  const wxFont base(wxFontInfo(10).FaceName("DejaVu Sans"));
  const struct {
    List candidates;
    const char* face;
  } cases[] = {
      {{"", "No Such Face Anywhere", "DejaVu Serif", "DejaVu Sans Mono"}, "DejaVu Serif"},
      {{"No Such Face Anywhere"}, "DejaVu Sans"},
      {{"", ""}, "DejaVu Sans"},
      {{}, "DejaVu Sans"},
  };
  // The first candidate that names an installed face wins; empty and unknown names are skipped,
  // and when none is usable the base face stays. The point size never changes. These cases rely on
  // the DejaVu fonts being installed.
  for (const auto& c : cases) {
    wxFont font = base;
    WXUtils::applyForcedFace(font, c.candidates);
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetFaceName(), c.face);
    EXPECT_EQ(font.GetPointSize(), 10);
  }
}

// The additional font size is process-wide: checked in a child process.
TEST(SkinStyles, AdditionalFontSizeIsReadOnce) {
  // Runs in a child process because additionalFontSize is a global that is read only once. The
  // flag stays false for a group without the key, the first group with it sets 2, and a later
  // group with 5 is ignored. Fonted's size 13 then loads as 15.
  EXPECT_EXIT(
      {
        Styles s;
        bool loaded = false;
        Group without;
        WXUtils::loadAdditionalFontSize(without, loaded);
        bool ok = !loaded && WXUtils::additionalFontSize == 0;
        s.root.addValue("OSXAdditionalFontSize", Variant(int32_t(2)), "");
        WXUtils::loadAdditionalFontSize(s.root, loaded);
        ok = ok && loaded && WXUtils::additionalFontSize == 2;
        Group other;
        other.addValue("OSXAdditionalFontSize", Variant(int32_t(5)), "");
        WXUtils::loadAdditionalFontSize(other, loaded);
        ok = ok && WXUtils::additionalFontSize == 2;
        ok = ok && WXUtils::getStyleFont(s.root, "Fonted", [](wxFont&) {}).GetPointSize() == 15;
        std::_Exit(ok ? 0 : 1);  // no leak check of the toolkit in the child
      },
      testing::ExitedWithCode(0), "");
}
