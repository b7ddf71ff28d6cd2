/*
 * Finds extended grapheme cluster boundaries one code point at a time. graphemeBreak finds each
 * code point's break property by binary search in a table of ranges. startsCharacter then applies
 * the pairwise boundary rules to the previous and current property, using two pieces of carried
 * state for emoji joiner sequences and regional indicator pairs.
 */
#include "GraphemeBreaks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Utils {

namespace {

// The values of Grapheme_Cluster_Break, with Extended_Pictographic as one
// more (no code point has both).
enum EGraphemeBreak {
  gbOther,
  gbCR,
  gbLF,
  gbControl,
  gbExtend,
  gbZWJ,
  gbRegionalIndicator,
  gbPrepend,
  gbSpacingMark,
  gbL,
  gbV,
  gbT,
  gbLV,
  gbLVT,
  gbExtendedPictographic
};

struct GraphemeRange {
  char32_t first, last;
  EGraphemeBreak value;
};

const GraphemeRange kGraphemeRanges[] = {
#include "GraphemeBreakTable.inc"
};

EGraphemeBreak graphemeBreak(char32_t c) {
  // Finds the last range whose first value is not above c, which needs the table sorted by first;
  // a code point that falls in no range counts as gbOther.
  const auto after = std::upper_bound(std::begin(kGraphemeRanges), std::end(kGraphemeRanges), c,
                                      [](char32_t code, const GraphemeRange& range) { return code < range.first; });
  if (after == std::begin(kGraphemeRanges)) return gbOther;
  const GraphemeRange& range = *std::prev(after);
  return c <= range.last ? range.value : gbOther;
}

bool isControl(int value) { return value == gbCR || value == gbLF || value == gbControl; }

}  // namespace

bool GraphemeBreaks::startsCharacter(char32_t c) {
  const int before = FPrevious;
  const EGraphemeBreak value = graphemeBreak(c);
  // The rules of Unicode's text segmentation (UAX #29), in their order.
  bool starts = true;
  if (before == -1)
    starts = true;
  else if (before == gbCR && value == gbLF)
    starts = false;
  else if (isControl(before) || isControl(value))
    starts = true;
  else if (before == gbL && (value == gbL || value == gbV || value == gbLV || value == gbLVT))
    starts = false;
  else if ((before == gbLV || before == gbV) && (value == gbV || value == gbT))
    starts = false;
  else if ((before == gbLVT || before == gbT) && value == gbT)
    starts = false;
  else if (value == gbExtend || value == gbZWJ || value == gbSpacingMark || before == gbPrepend)
    starts = false;
  else if (before == gbZWJ && value == gbExtendedPictographic && FEmoji == esPictographJoiner)
    starts = false;
  else if (before == gbRegionalIndicator && value == gbRegionalIndicator && FOddRegionalIndicators)
    starts = false;

  // An Extend after a pictograph keeps esPictograph, so a pictograph, its extenders, a ZWJ and
  // another pictograph stay one character; any other code point resets the state.
  if (value == gbExtendedPictographic)
    FEmoji = esPictograph;
  else if (FEmoji == esPictograph && value == gbZWJ)
    FEmoji = esPictographJoiner;
  else if (FEmoji != esPictograph || value != gbExtend)
    FEmoji = esNone;
  // Parity flips with each regional indicator in a run: four in a row form two flags, with breaks
  // before the first and the third.
  FOddRegionalIndicators = value == gbRegionalIndicator && !(before == gbRegionalIndicator && FOddRegionalIndicators);
  FPrevious = value;
  return starts;
}

}  // namespace Utils
