/*
 * Wraps the 8-bit PCRE2 library. RegEx keeps its pattern and switches beside the compiled code,
 * which sits in Compiled and is freed by CompiledDeleter, so a copy recompiles rather than shares
 * a pcre2_code. compile runs first, from any constructor; each match then builds its own match
 * data for 100 offset pairs and turns the offsets into texts in a RegExMatch.
 */
#include "RegEx.h"

// Must come before the include so that the unsuffixed pcre2_ names select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace Utils {

namespace {

// Room for the whole match and 99 groups.
const uint32_t kMaxCapturedTexts = 100;

}  // namespace

struct RegEx::Compiled {
  pcre2_code* FCode = nullptr;
};

void RegEx::CompiledDeleter::operator()(Compiled* compiled) const {
  pcre2_code_free(compiled->FCode);
  delete compiled;
}

RegEx::RegEx() {
  compile("", false, false);
}

RegEx::RegEx(const std::string& pattern, bool caseSensitive, bool utf8) {
  compile(pattern, caseSensitive, utf8);
}

// Compiles anew, so the copy owns its own code, and copying a failed pattern fails again with the
// same error.
RegEx::RegEx(const RegEx& other) {
  compile(other.FPattern, other.FCaseSensitive, other.FUTF8);
}

RegEx& RegEx::operator=(const RegEx& other) {
  if (this != &other) compile(other.FPattern, other.FCaseSensitive, other.FUTF8);
  return *this;
}

RegEx::~RegEx() = default;

bool RegEx::compile(const std::string& pattern, bool caseSensitive, bool utf8) {
  FCompiled.reset();
  FErrorCode = 0;
  FErrorOffset = 0;
  FErrorText.clear();
  // Stored before compiling, so a failed pattern is still there for copies to retry.
  FPattern = pattern;
  FCaseSensitive = caseSensitive;
  FUTF8 = utf8;

  uint32_t options = 0;
  if (!caseSensitive) options |= PCRE2_CASELESS;
  if (utf8) options |= PCRE2_UTF;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPattern.c_str()), PCRE2_ZERO_TERMINATED,
                                   options, &errorCode, &errorOffset, nullptr);
  if (code == nullptr) {
    FErrorCode = errorCode;
    FErrorOffset = static_cast<int32_t>(errorOffset);
    PCRE2_UCHAR message[256];
    // A negative return (an unknown code, or a buffer too small) leaves the text empty.
    if (pcre2_get_error_message(errorCode, message, sizeof(message)) > 0)
      FErrorText = reinterpret_cast<const char*>(message);
    return false;
  }
  FCompiled.reset(new Compiled{code});
  return true;
}

bool RegEx::isValid() const {
  return FCompiled != nullptr;
}

bool RegEx::match(const std::string& subject, RegExMatch& result) const {
  result.FCapturedTexts.clear();
  result.FMatched = false;
  result.FErrorCode = 0;
  if (!FCompiled) return false;

  // The unique_ptr frees the match data on every return path.
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
      pcre2_match_data_create(kMaxCapturedTexts, nullptr), pcre2_match_data_free);
  if (!data) {
    result.FErrorCode = PCRE2_ERROR_NOMEMORY;
    return false;
  }

  // The length is passed explicitly, so NUL bytes inside the subject are searched too.
  const int count = pcre2_match(FCompiled->FCode, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                0, 0, data.get(), nullptr);
  if (count < 0) {
    if (count != PCRE2_ERROR_NOMATCH) result.FErrorCode = count;
    return false;
  }

  // A count of 0 means more groups matched than there is room for: a match
  // without texts, as the classic interface reported it.
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  for (int i = 0; i < count; ++i) {
    const PCRE2_SIZE start = offsets[2 * i];
    const PCRE2_SIZE end = offsets[2 * i + 1];
    // For "(a)|(b)" on "b", count is 3 and the texts are "b", "", "b".
    if (start == PCRE2_UNSET)
      result.FCapturedTexts.emplace_back();
    else
      result.FCapturedTexts.push_back(subject.substr(start, end - start));
    result.FMatched = true;
  }
  return true;
}

}  // namespace Utils
