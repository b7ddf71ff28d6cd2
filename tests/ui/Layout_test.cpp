#include "Layout.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/generic/stattextg.h>

#include <memory>

namespace {

// A label whose text is measured without a font: every character 10 pixels
// wide, "W" 30, so the wrapping cases do not depend on the installed fonts.
class FixedWidthLabel : public wxGenericStaticText {
 public:
  explicit FixedWidthLabel(wxWindow* parent) : wxGenericStaticText(parent, wxID_ANY, "") {}

 protected:
  void DoGetTextExtent(const wxString& text, int* x, int* y, int* descent, int* externalLeading,
                       const wxFont*) const override {
    int width = 0;
    for (wxUniChar c : text) width += c == 'W' ? 30 : 10;
    *x = width;
    if (y) *y = 10;
    if (descent) *descent = 0;
    if (externalLeading) *externalLeading = 0;
  }
};

struct Frame {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "layout");
  ~Frame() { frame->Destroy(); }
};

}  // namespace

TEST(WrapLabel, BreaksAtBlanksAndKeepsLineBreaks) {
  Frame f;
  auto* label = new FixedWidthLabel(f.frame);
  // Width 50 holds four characters (40 < 50); five (50) are too wide.
  const struct {
    const char* text;
    int width;
    const char* expected;
  } cases[] = {
      {"ab cd ef", 50, "ab\ncd\nef"},           // "ab cd" is 50: too wide
      {"abcdefghij", 50, "abcd\nefgh\nij"},       // a word longer than a line breaks between characters
      {"ab\n\ncd", 50, "ab\n\ncd"},                 // empty lines stay
      {"ab\n", 50, "ab"},                          // a final line break is dropped
      {"\nab", 50, "\nab"},                        // a leading empty line stays
      {"abc defgh", 50, "abc\ndefg\nh"},           // the blank is dropped at the cut
      {"a WWb", 50, "a\nW\nWb"},
      {"WWa", 20, "W\nW\na"},                     // a character wider than a line goes alone on its line
      {"abc def", 0, "abc def"},                   // no width: unchanged
      {"abc def", -5, "abc def"},
      {"", 50, ""},
  };
  for (const auto& c : cases) {
    WXUtils::wrapLabel(label, c.text, c.width);
    EXPECT_EQ(label->GetLabel().ToStdString(), c.expected) << "text \"" << c.text << "\" width " << c.width;
  }
}

TEST(WrapLabel, LinesFitTheWidthInTheRealFont) {
  Frame f;
  auto* label = new wxGenericStaticText(f.frame, wxID_ANY, "");
  const wxString text = "The quick brown fox jumps over the lazy dog and keeps on running";
  const int width = label->GetTextExtent("quick brown fox").GetWidth();
  WXUtils::wrapLabel(label, text, width);
  const wxString wrapped = label->GetLabel();
  EXPECT_GT(wrapped.Freq('\n'), 2);
  for (const wxString& line : wxSplit(wrapped, '\n', '\0')) {
    EXPECT_LT(label->GetTextExtent(line).GetWidth(), width) << line;
  }
  wxString joined = wrapped;
  joined.Replace("\n", " ");
  EXPECT_EQ(joined, text);
}

TEST(SetEqualWidths, AllTakeTheWidestWidthAndKeepTheirHeights) {
  Frame f;
  const int widths[] = {80, 95, 60};
  const int heights[] = {30, 25, 40};
  std::list<wxWindow*> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(new wxButton(f.frame, wxID_ANY, "b", wxPoint(0, 50 * i),
                                   wxSize(widths[i], heights[i])));
  }
  WXUtils::setEqualWidths(windows, false);
  int i = 0;
  for (wxWindow* w : windows) {
    EXPECT_EQ(w->GetSize(), wxSize(95, heights[i])) << i;
    EXPECT_EQ(w->GetMinSize(), wxSize(95, -1)) << i;
    ++i;
  }

  // Equalising again starts from each window's own size: an earlier minimum
  // no longer holds them, and fitting first takes each to its best width.
  auto* a = new wxButton(f.frame, wxID_ANY, "short");
  auto* b = new wxButton(f.frame, wxID_ANY, "a much longer label");
  WXUtils::setEqualWidths({a, b}, false);
  b->SetLabel("x");
  WXUtils::setEqualWidths({a, b}, true);
  const int best = std::max(a->GetBestSize().GetWidth(), b->GetBestSize().GetWidth());
  EXPECT_EQ(a->GetSize().GetWidth(), best);
  EXPECT_EQ(b->GetSize().GetWidth(), best);
  EXPECT_EQ(a->GetMinSize().GetWidth(), best);

  WXUtils::setEqualWidths(std::list<wxWindow*>(), true);  // nothing to do, no failure
}
