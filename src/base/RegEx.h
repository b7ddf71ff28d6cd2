#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Utils {

// The outcome of one RegEx::match.
struct RegExMatch {
  // The whole match first, then each capturing group in group order; a group
  // that took no part gives an empty text. At most 100 texts.
  std::vector<std::string> FCapturedTexts;
  bool FMatched = false;
  // The engine's negative match error; 0 when the subject simply did not match.
  int32_t FErrorCode = 0;

  bool matched() const { return FMatched; }
};

// One Perl-compatible regular expression. It keeps its pattern and switches so
// that a copy compiles its own form, and the engine's report of the last
// failed compilation.
class RegEx {
 public:
  // The empty pattern, case-insensitive: matches every subject.
  RegEx();
  // Whether the pattern compiled is told by isValid().
  RegEx(const std::string& pattern, bool caseSensitive, bool utf8);
  RegEx(const RegEx& other);
  RegEx& operator=(const RegEx& other);
  ~RegEx();

  // Starts from scratch each time. In UTF-8 mode the pattern must be valid
  // UTF-8 too. Compiles the pattern up to its first NUL.
  bool compile(const std::string& pattern, bool caseSensitive, bool utf8);
  bool isValid() const;
  // Searches the whole subject from its start. In UTF-8 mode a subject that
  // is not valid UTF-8 is an error. A failed expression matches nothing.
  bool match(const std::string& subject, RegExMatch& result) const;

  const std::string& getErrorText() const { return FErrorText; }
  int32_t getErrorOffset() const { return FErrorOffset; }
  int32_t getErrorCode() const { return FErrorCode; }

 private:
  struct Compiled;
  struct CompiledDeleter {
    void operator()(Compiled* compiled) const;
  };

  std::string FErrorText;
  int32_t FErrorOffset = 0;
  int32_t FErrorCode = 0;
  std::string FPattern;
  bool FCaseSensitive = false;
  bool FUTF8 = false;
  std::unique_ptr<Compiled, CompiledDeleter> FCompiled;
};

}  // namespace Utils
