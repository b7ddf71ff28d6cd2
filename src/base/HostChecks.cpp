/*
 * Checks host names, IP addresses and port numbers by scanning the text with small character-class
 * helpers. Host names are split at dots, and each piece is tested as a label, a run of letters or
 * a letter part. Addresses are split with tokenize, and each piece is tested as a bounded decimal
 * or a hex group. Ports reuse the decimal range check after trimming.
 */
#include "HostChecks.h"

#include <cstdlib>
#include <vector>

#include "StringUtils.h"
#include "Tokenizer.h"

namespace Utils {

namespace {

// Hand-written scanners in place of regular expressions: one pass, no
// backtracking, no recursion, so a long text cannot exhaust the stack.

bool isLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isHexDigit(char ch) { return isDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// [a-zA-Z0-9][a-zA-Z0-9-]*
bool isLabel(const std::string& text, size_t begin, size_t end) {
  if (begin >= end || !(isLetter(text[begin]) || isDigit(text[begin]))) return false;
  for (size_t i = begin + 1; i < end; ++i) {
    if (!(isLetter(text[i]) || isDigit(text[i]) || text[i] == '-')) return false;
  }
  return true;
}

// [a-zA-Z]*
bool isLetters(const std::string& text, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!isLetter(text[i])) return false;
  }
  return true;
}

// [a-zA-Z][a-zA-Z-]*
bool isLetterPart(const std::string& text, size_t begin, size_t end) {
  if (begin >= end || !isLetter(text[begin])) return false;
  for (size_t i = begin + 1; i < end; ++i) {
    if (!(isLetter(text[i]) || text[i] == '-')) return false;
  }
  return true;
}

// The whole text is a decimal number as strtol reads it, within [low, high].
bool isNumberInRange(const std::string& text, long low, long high) {
  char* end = nullptr;
  // strtol skips leading white space and takes a sign, so " 7" and "+7" pass; a value too large
  // for long saturates and then fails the bounds.
  const long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() + text.size() && value >= low && value <= high;
}

std::vector<std::string> piecesOf(const std::string& text, const char* separator) {
  std::vector<std::string> pieces;
  tokenize(text, pieces, separator, "", "", false);
  return pieces;
}

}  // namespace

bool isValidHostName(const std::string& name, bool qualified) {
  const size_t firstDot = name.find('.');
  if (qualified) {
    // (label.)+ then letters: every piece before the last dot is a label.
    const size_t lastDot = name.rfind('.');
    if (lastDot == std::string::npos) return false;
    // Every piece up to the last dot must be a label, so an empty piece from ".." or a leading dot
    // fails; "host.example." passes, with an empty final run of letters.
    for (size_t begin = 0; begin <= lastDot;) {
      const size_t dot = name.find('.', begin);
      if (!isLabel(name, begin, dot)) return false;
      begin = dot + 1;
    }
    return isLetters(name, lastDot + 1, name.size());
  }
  // label then (.letterPart)*
  const size_t firstEnd = firstDot == std::string::npos ? name.size() : firstDot;
  // Only the first piece may begin with a digit, since each later piece must begin with a letter:
  // "host.example" passes and "host.1x" fails.
  if (!isLabel(name, 0, firstEnd)) return false;
  for (size_t dot = firstDot; dot != std::string::npos;) {
    const size_t next = name.find('.', dot + 1);
    if (!isLetterPart(name, dot + 1, next == std::string::npos ? name.size() : next)) return false;
    dot = next;
  }
  return true;
}

bool isValidIPAddress(const std::string& address, bool allowIPv4, bool allowIPv6) {
  if (allowIPv4) {
    const std::vector<std::string> pieces = piecesOf(address, ".");
    bool valid = pieces.size() == 4;
    for (size_t i = 0; valid && i < pieces.size(); ++i) valid = isNumberInRange(pieces[i], 0, 255);
    // A failed IPv4 reading falls through to the IPv6 check when that is allowed.
    if (valid) return true;
  }
  if (allowIPv6) {
    const std::vector<std::string> pieces = piecesOf(address, ":");
    if (pieces.size() != 8) return false;
    for (const std::string& piece : pieces) {
      // Each group needs one to four hex digits: "fe80:0:0:0:0:0:0:1" passes.
      if (piece.empty() || piece.size() > 4) return false;
      for (char ch : piece) {
        if (!isHexDigit(ch)) return false;
      }
    }
    return true;
  }
  return false;
}

bool isValidPort(const std::string& text) { return isNumberInRange(trim(text), 1, 65535); }

}  // namespace Utils
