#pragma once

// The token trees of translation texts. A value is parsed once, when its file
// is loaded; every expansion walks its tree.
//
// Grammar: $(text) is a variable, ${text} a Lua snippet, $[text] a reference
// to another string of the same translation; everything else is literal. The
// text between the brackets follows the same grammar, so names, IDs and code
// can be assembled from other references. There is no escape: the first
// closer of the right kind that is not inside a nested reference ends a
// reference, and a reference without its closer fails the whole text.

#include <cstdint>
#include <string>
#include <vector>

namespace Translation {

class Translation;
class VariableSet;

enum ETokenType : int32_t {
  ttLiteral = 0,
  ttContainer = 1,
  ttVariable = 2,
  ttCode = 3,
  ttStringID = 4,
};

// References deeper than this make the text fail as if a closer were missing:
// the parser and the evaluation recurse once per level, and a hostile file
// must not be able to exhaust the stack.
const int kMaxTokenNesting = 100;

class Token {
 public:
  Token(Translation* owner, ETokenType kind) : FKind(kind), FOwner(owner) {}
  virtual ~Token() = default;
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  // The expanded text. The reference points into the token, into a variable
  // set or into a slot of the manager's result ring; callers that keep the
  // text copy it before the next expansion.
  virtual const std::string& evaluate(const VariableSet& vars) const = 0;

  ETokenType getKind() const { return FKind; }
  Translation* getOwner() const { return FOwner; }

 protected:
  ETokenType FKind;
  // The translation whose string the token was parsed for; it outlives the token.
  Translation* FOwner;
};

class TokenLiteral : public Token {
 public:
  TokenLiteral(Translation* owner, const std::string& text) : Token(owner, ttLiteral), FText(text) {}
  const std::string& evaluate(const VariableSet& vars) const override;
  const std::string& getText() const { return FText; }

 private:
  std::string FText;
};

class TokenContainer : public Token {
 public:
  TokenContainer(Translation* owner, std::vector<Token*>&& children);
  ~TokenContainer() override;
  const std::string& evaluate(const VariableSet& vars) const override;
  const std::vector<Token*>& getChildren() const { return FChildren; }

 private:
  std::vector<Token*> FChildren;
};

// The three bracketed forms share the owned inner text.
class TokenReference : public Token {
 public:
  TokenReference(Translation* owner, ETokenType kind, Token* inner) : Token(owner, kind), FInner(inner) {}
  ~TokenReference() override { delete FInner; }
  const Token* getInner() const { return FInner; }

 protected:
  Token* FInner;
};

// The value of the variable named, the call's or else the global one (a
// marker without either), each NUL in it as U+FFFD (Utils::markNuls).
class TokenVariable : public TokenReference {
 public:
  TokenVariable(Translation* owner, Token* inner) : TokenReference(owner, ttVariable, inner) {}
  const std::string& evaluate(const VariableSet& vars) const override;
};

class TokenCode : public TokenReference {
 public:
  TokenCode(Translation* owner, Token* inner) : TokenReference(owner, ttCode, inner) {}
  const std::string& evaluate(const VariableSet& vars) const override;
};

class TokenStringID : public TokenReference {
 public:
  TokenStringID(Translation* owner, Token* inner) : TokenReference(owner, ttStringID, inner) {}
  const std::string& evaluate(const VariableSet& vars) const override;
};

enum EParseResult {
  prSuccess,
  // A reference without its closer.
  prUnclosed,
  // References nested deeper than kMaxTokenNesting.
  prTooDeep,
};

// Parses text up to its first unnested terminator. Success: a new tree owned
// by the caller, *end at the terminator. Failure: null, *end null, the reason
// in *result when given. Every token records owner.
Token* parseTokens(Translation* owner, const char* text, char terminator, const char** end,
                   EParseResult* result = nullptr);

}  // namespace Translation
