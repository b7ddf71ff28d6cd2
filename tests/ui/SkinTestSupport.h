#pragma once

// Pictures and pixels for the tests of the skinned widgets.

#include "Group.h"
#include "Variant.h"

#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/window.h>

#include <algorithm>
#include <ostream>
#include <vector>

inline void PrintTo(const wxColour& colour, std::ostream* os) {
  *os << colour.GetAsString(wxC2S_HTML_SYNTAX);
}

namespace SkinTest {

// A picture in one colour; with corner > 0, an RGBA picture whose corner
// squares of that size are fully transparent.
inline wxImage solidImage(int width, int height, const wxColour& colour, int corner = 0) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
  if (corner > 0) {
    image.InitAlpha();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inCorner =
            (x < corner || x >= width - corner) && (y < corner || y >= height - corner);
        image.SetAlpha(x, y, inCorner ? 0 : 255);
      }
    }
  }
  return image;
}

inline wxBitmap solid(int width, int height, const wxColour& colour, int corner = 0) {
  return wxBitmap(solidImage(width, height, colour, corner));
}

// A customisation byte block holding the picture as a PNG file.
inline OEM::Variant png(const wxImage& image) {
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::vector<char> bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return OEM::Variant(bytes.data(), bytes.size());
}

// Lets the window paint its background into a memory bitmap of the given
// size (its client size by default), prefilled with the colour so that
// unpainted pixels show.
inline wxImage erase(wxWindow* window, wxSize size = wxDefaultSize,
                     const wxColour& prefill = wxColour(1, 2, 3)) {
  if (size == wxDefaultSize) size = window->GetClientSize();
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(prefill));
    dc.Clear();
    wxEraseEvent event(window->GetId(), &dc);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
  }
  return bitmap.ConvertToImage();
}

// Adds a font group of a style.
inline void addFont(OEM::Group& style, const char* name, const char* face, int size, bool bold) {
  style.addGroup(name, "");
  OEM::Group& font = *style.group(name);
  font.addValue("Name", OEM::Variant(face), "");
  font.addValue("Size", OEM::Variant(int32_t(size)), "");
  font.addValue("Bold", OEM::Variant(bold), "");
  font.addValue("Italics", OEM::Variant(false), "");
  font.addValue("Underline", OEM::Variant(false), "");
}

}  // namespace SkinTest
