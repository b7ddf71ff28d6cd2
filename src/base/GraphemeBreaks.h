#pragma once

namespace Utils {

// Where one character as a reader sees it begins: an extended grapheme
// cluster of Unicode 15.0, such as a letter with its accents, an emoji
// sequence joined by U+200D, a flag of two regional indicators, an emoji
// with its variation selector or a Hangul syllable written as its jamo.
// Fed a text's code points in order, it tells before each one whether a
// new character begins there.
class GraphemeBreaks {
 public:
  // Whether c, the text's next code point, begins a character; the first
  // one of a text always does.
  bool startsCharacter(char32_t c);
  // Starts over, for another text.
  void reset() { *this = GraphemeBreaks(); }

 private:
  // The break property of the code point before (-1 before the first).
  int FPrevious = -1;
  // What the code points before end in, as far as an emoji sequence cares:
  // a pictograph and its extenders, and then a U+200D.
  enum { esNone, esPictograph, esPictographJoiner } FEmoji = esNone;
  // Whether the regional indicators right before are an odd number.
  bool FOddRegionalIndicators = false;
};

}  // namespace Utils
