/*
 * Parses a translation text into a tree of tokens and expands that tree against a variable set.
 * parseLevel reads one nesting level up to its terminator, collecting literal runs and recursing
 * once for each "$(", "${" or "$[", so the tree's depth follows the text's nesting. Each tree owns
 * its children, and a failed parse deletes everything it built before returning null. Expanded
 * texts are returned by reference into literals, variable sets or slots of the owner's manager.
 */
#include "TranslationToken.h"

#include "TextConversion.h"
#include "Translation.h"
#include "TranslationManager.h"
#include "VariableSet.h"

#include <cstring>

namespace Translation {

namespace {

Token* parseLevel(Translation* owner, const char* text, char terminator, const char** end, int depth,
                  EParseResult& result) {
  *end = nullptr;
  std::vector<Token*> tokens;
  // Deletes the tokens this level has built so far. A failing inner level has already deleted its
  // own tokens before returning.
  const auto fail = [&tokens, &result](EParseResult reason) -> Token* {
    for (Token* token : tokens) delete token;
    result = reason;
    return nullptr;
  };
  static const char kOpeners[] = "({[";
  static const char kClosers[] = ")}]";

  const char* p = text;
  const char* run = text;
  for (;;) {
    // The terminator is checked before NUL, so a top-level parse with terminator '\0' succeeds at
    // the end of the text. At a nested level the terminator is a closer, so reaching NUL there
    // means the reference was never closed.
    if (*p == terminator) {
      if (p != run) tokens.push_back(new TokenLiteral(owner, std::string(run, p)));
      *end = p;
      break;
    }
    if (*p == '\0') return fail(prUnclosed);
    // The p[1] != '\0' guard is needed because strchr also matches the array's closing NUL, so a
    // '$' at the end of the text would otherwise count as an opener.
    const char* opener = p[0] == '$' && p[1] != '\0' ? strchr(kOpeners, p[1]) : nullptr;
    if (opener == nullptr) {
      ++p;
      continue;
    }
    // A level opens references only while its depth is below kMaxTokenNesting. Levels 0 to 99 can
    // open one, so at most 100 references can nest.
    if (depth >= kMaxTokenNesting) return fail(prTooDeep);
    if (p != run) tokens.push_back(new TokenLiteral(owner, std::string(run, p)));
    const char closer = kClosers[opener - kOpeners];
    const char* innerEnd = nullptr;
    Token* inner = parseLevel(owner, p + 2, closer, &innerEnd, depth + 1, result);
    if (inner == nullptr) return fail(result);
    if (closer == ')') {
      tokens.push_back(new TokenVariable(owner, inner));
    } else if (closer == '}') {
      tokens.push_back(new TokenCode(owner, inner));
    } else {
      tokens.push_back(new TokenStringID(owner, inner));
    }
    // Parsing resumes just past the inner closer. For example, "a$(x)b" at the top level yields a
    // literal "a", a variable whose inner text is "x", and then a literal "b".
    p = run = innerEnd + 1;
  }

  result = prSuccess;
  // An empty text still yields a token, because null is reserved for failure.
  if (tokens.empty()) return new TokenLiteral(owner, std::string());
  // A single token is returned as it is, without a container around it.
  if (tokens.size() == 1) return tokens.front();
  return new TokenContainer(owner, std::move(tokens));
}

}  // namespace

Token* parseTokens(Translation* owner, const char* text, char terminator, const char** end,
                   EParseResult* result) {
  const char* ignoredEnd = nullptr;
  EParseResult ignoredResult = prSuccess;
  return parseLevel(owner, text, terminator, end != nullptr ? end : &ignoredEnd, 0,
                    result != nullptr ? *result : ignoredResult);
}

const std::string& TokenLiteral::evaluate(const VariableSet&) const { return FText; }

TokenContainer::TokenContainer(Translation* owner, std::vector<Token*>&& children)
    : Token(owner, ttContainer), FChildren(std::move(children)) {
  children.clear();
}

TokenContainer::~TokenContainer() {
  for (Token* child : FChildren) delete child;
}

const std::string& TokenContainer::evaluate(const VariableSet& vars) const {
  // The text is assembled aside and its slot drawn last: children may draw
  // any number of slots, and a slot drawn first could come round again
  // before the text is complete.
  TranslationManager& manager = *FOwner->getManager();
  std::string& text = manager.beginScratchText();
  // Given back however the children end, a snippet cut short among them too.
  struct Scratch {
    TranslationManager& manager;
    ~Scratch() { manager.endScratchText(); }
  } scratch{manager};
  for (const Token* child : FChildren) text += child->evaluate(vars);
  std::string& slot = manager.nextResultString();
  slot = text;
  return slot;
}

namespace {

// A value as its text shows it: each NUL as U+FFFD, since the text would end
// there (a snippet reads the value itself, NULs and all).
const std::string& shown(const std::string& value, TranslationManager& manager) {
  // Without a NUL, the value is returned from its own storage and no slot is drawn.
  if (value.find('\0') == std::string::npos) return value;
  std::string& slot = manager.nextResultString();
  slot = value;
  Utils::markNuls(slot);
  return slot;
}

}  // namespace

const std::string& TokenVariable::evaluate(const VariableSet& vars) const {
  const std::string& name = FInner->evaluate(vars);
  TranslationManager& manager = *FOwner->getManager();
  // The call's set and its parent chain are searched before the manager's global variables.
  if (const std::string* value = vars.find(name)) return shown(*value, manager);
  if (const std::string* value = manager.getGlobalVariables().find(name)) return shown(*value, manager);
  std::string& marker = manager.nextResultString();
  marker.assign("[UDV:").append(name).append("]");
  return marker;
}

const std::string& TokenCode::evaluate(const VariableSet& vars) const {
  return FOwner->evaluateCode(FInner->evaluate(vars), vars);
}

const std::string& TokenStringID::evaluate(const VariableSet& vars) const {
  return FOwner->getString(FInner->evaluate(vars), vars);
}

}  // namespace Translation
