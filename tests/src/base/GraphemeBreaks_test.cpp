#include "GraphemeBreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Utils::GraphemeBreaks;

namespace {

// The code points' numbers, for a readable failure.
std::string codes(const std::u32string& text) {
  std::string shown;
  for (char32_t c : text) shown += (shown.empty() ? "" : " ") + std::to_string(static_cast<unsigned long>(c));
  return shown;
}

}  // namespace

// A text is read as the characters a reader sees: each case is a text cut
// into them, and a new character begins exactly where one of them does.
TEST(GraphemeBreaks, ACharacterIsWhatAReaderSeesAsOne) {
  const std::vector<std::vector<std::u32string>> cases = {
      {U"a", U"b", U"/"},
      {U"e\u0301\u0302", U"x"},                       // a letter and its accents
      {U"\r\n", U"a", U"\n", U"\r"},                   // CR LF is one; LF CR two
      {U"\n", U"\u0301"},                              // nothing joins a line break
      {U"\u2764\uFE0F", U"x"},                         // a variation selector
      {U"1\uFE0F\u20E3"},                              // a keycap
      {U"\U0001F44D\U0001F3FD", U"\U0001F44D"},        // a skin tone
      {U"\U0001F469\u200D\U0001F4BB", U"a"},           // an emoji sequence
      {U"\U0001F468\u200D\U0001F469\u200D\U0001F467"},  // a longer one
      {U"\U0001F469\u0301\u200D\U0001F4BB"},           // an extender before the joiner
      {U"a\u200D", U"\U0001F4BB"},                     // a joiner after a letter joins no emoji
      {U"\U0001F1E9\U0001F1EA", U"\U0001F1EB\U0001F1F7", U"\U0001F1EE"},  // flags, pair by pair
      {U"a", U"\U0001F1E9\U0001F1EA", U"\U0001F1EB"},
      {U"\u1100\u1161\u11A8", U"\uAC00\u11A8", U"\uAC01", U"\u1100"},     // Hangul
      {U"\u0600a", U"b"},                              // a prepended mark
      {U"\u0915\u093E", U"\u0915"},                    // a spacing mark
      {U"a\u200C", U"b"},                              // a zero-width non-joiner extends
  };
  for (const auto& characters : cases) {
    std::u32string text;
    std::vector<bool> starts;
    for (const std::u32string& character : characters) {
      text += character;
      for (size_t i = 0; i < character.size(); ++i) starts.push_back(i == 0);
    }
    GraphemeBreaks breaks;
    std::vector<bool> found;
    for (char32_t c : text) found.push_back(breaks.startsCharacter(c));
    EXPECT_EQ(found, starts) << codes(text);
    // Anew for the next text: its first code point begins a character.
    breaks.reset();
    EXPECT_TRUE(breaks.startsCharacter(U'\u0301'));
  }
}
