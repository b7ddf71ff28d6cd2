/*
 * Shortens C++ type names for log output. getReducedTypeName demangles a name when it can and
 * hands the text to a CPPTypeName, whose constructor runs four stages in order: it splits the name
 * into tokens, groups them into a tree by matching brackets, drops scope prefixes, and then drops
 * defaulted template arguments and renames the standard string templates. The reduced tree is
 * rendered back into text, and if any stage fails the name stays as given. reduceTypeNameText is a
 * separate, character-by-character reduction of the raw text that builds no tree.
 */
#include "CPPTypeName.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "Log.h"

namespace Utils {

namespace {

// The character classes the tokenizer switches on. ctOther covers letters, digits and everything
// else that continues a word.
enum ECharType : int32_t {
  ctOther = 0,
  ctSpace = 1,
  ctQuoteOpen = 2,
  ctQuoteClose = 3,
  ctParenOpen = 4,
  ctParenClose = 5,
  ctAngleOpen = 6,
  ctAngleClose = 7,
  ctBracketOpen = 8,
  ctBracketClose = 9,
  ctComma = 10,
  ctAmpersand = 11,
  ctAsterisk = 12,
  ctColon = 13
};

// ttkOpen and ttkClose cover all three bracket pairs, and ttkNone is only the default of a token
// that has not been set.
enum ETypeTokenKind : int32_t {
  ttkCallingConvention = 0,
  ttkClassKey = 1,
  ttkQualifier = 2,
  ttkIdentifier = 3,
  ttkQuotedName = 4,
  ttkComma = 5,
  ttkReference = 6,
  ttkPointer = 7,
  ttkScope = 8,
  ttkOpen = 9,
  ttkClose = 10,
  ttkNone = 11
};

struct TypeToken {
  ETypeTokenKind kind = ttkNone;
  std::string text;
};

// A leaf holds one token, and a group holds its bracketed children. The root is a group whose
// token texts are empty, so it renders without brackets.
struct ParseNode {
  bool group = false;
  TypeToken token;       // a leaf's token, or a group's opening bracket
  TypeToken closeToken;  // a group's closing bracket
  std::vector<ParseNode> children;
};

ECharType getCharType(char c) {
  switch (static_cast<signed char>(c)) {
    case ' ': return ctSpace;
    case '`': return ctQuoteOpen;
    case '\'': return ctQuoteClose;
    case '(': return ctParenOpen;
    case ')': return ctParenClose;
    case '<': return ctAngleOpen;
    case '>': return ctAngleClose;
    case '[': return ctBracketOpen;
    case ']': return ctBracketClose;
    case ',': return ctComma;
    case '&': return ctAmpersand;
    case '*': return ctAsterisk;
    case ':': return ctColon;
    default: return ctOther;
  }
}

template <std::size_t N>
bool isOneOf(const std::string& text, const char* const (&table)[N]) {
  for (const char* entry : table) {
    if (text == entry) return true;
  }
  return false;
}

bool isCallingConvention(const std::string& text) {
  static const char* const table[] = {"__cdecl"};
  return isOneOf(text, table);
}

bool isClassKey(const std::string& text) {
  static const char* const table[] = {"class", "struct", "enum"};
  return isOneOf(text, table);
}

bool isQualifier(const std::string& text) {
  static const char* const table[] = {"const", "volatile"};
  return isOneOf(text, table);
}

// Templates whose trailing arguments are the standard defaults.
bool isDefaultArgumentTemplate(const std::string& text) {
  static const char* const table[] = {"allocator", "char_traits", "less"};
  return isOneOf(text, table);
}

bool isStringTemplate(const std::string& text) {
  static const char* const table[] = {"basic_string", "basic_stringstream"};
  return isOneOf(text, table);
}

// The short name of a standard string type, or null.
const char* findStringType(const std::string& templateName, const std::string& arguments) {
  struct Entry {
    const char* templateName;
    const char* arguments;
    const char* replacement;
  };
  static const Entry table[] = {
      {"basic_string", "<char>", "string"},
      {"basic_string", "<wchar_t>", "wstring"},
      {"basic_stringstream", "<char>", "stringstream"},
      {"basic_stringstream", "<wchar_t>", "wstringstream"},
  };
  for (const Entry& entry : table) {
    if (templateName == entry.templateName && arguments == entry.arguments) return entry.replacement;
  }
  return nullptr;
}

// Returns false and logs an error when the open text is no bracket. This is what happens at the
// root, whose token is empty, so a close token at the top level fails.
bool isMatchedOpenClose(const std::string& openText, const std::string& closeText) {
  char needed = '\0';
  switch (openText.empty() ? '\0' : openText[0]) {
    case '(': needed = ')'; break;
    case '<': needed = '>'; break;
    case '[': needed = ']'; break;
    default:
      LOG_GLOBAL(Log::llError) << openText << " is not an open token";
      return false;
  }
  return !closeText.empty() && closeText[0] == needed;
}

// A blank is needed only between two word-like neighbours.
bool isWordLike(const ParseNode& node) {
  if (node.group) return false;
  switch (node.token.kind) {
    case ttkCallingConvention:
    case ttkQualifier:
    case ttkIdentifier:
    case ttkQuotedName:
    case ttkReference:
      return true;
    default:
      return false;
  }
}

void renderInto(const ParseNode& node, std::string& out) {
  if (!node.group) {
    out += node.token.text;
    return;
  }
  out += node.token.text;
  const ParseNode* previous = nullptr;
  for (const ParseNode& child : node.children) {
    // "int" and "const" render as "int const", while "char" and "*" render as "char*". A '&'
    // counts as word-like, so "int &" keeps its blank.
    if (previous != nullptr && isWordLike(*previous) && isWordLike(child)) out += ' ';
    renderInto(child, out);
    previous = &child;
  }
  out += node.closeToken.text;
}

std::string renderParseNode(const ParseNode& node) {
  std::string out;
  renderInto(node, out);
  return out;
}

// One reduction: the constructor does the whole work.
class CPPTypeName {
 public:
  explicit CPPTypeName(const std::string& name);

  const std::string& getReducedName() const { return FReducedName; }

  // Dumps the state of the reduction into a log record.
  void writeToLog(Log::ValueWriter& writer) const {
    Log::writeField(writer, "FOriginalName", FOriginalName);
    Log::writeField(writer, "FCurrentTokenValue", FCurrentTokenValue);
    Log::writeField(writer, "FReducedName", FReducedName);
  }

 private:
  using TokenPosition = std::list<TypeToken>::iterator;

  bool buildTokenList();
  void closeCurrentToken();
  bool buildParseTree();
  bool recursiveBuildParseNode(ParseNode& parent, TokenPosition& position);
  bool removeScopeQualifiers(ParseNode& node);
  bool reduceParseNode(ParseNode& node);

  std::string FOriginalName;
  // The token being gathered character by character until closeCurrentToken files it.
  std::string FCurrentTokenValue;
  std::string FReducedName;
  // buildParseTree moves the token texts into the tree, which leaves the texts in this list empty.
  std::list<TypeToken> FTokens;
  ParseNode FRootNode;
};

CPPTypeName::CPPTypeName(const std::string& name) : FOriginalName(name) {
  // The && chain stops at the first failing stage, and the name then stays unreduced.
  if (buildTokenList() && buildParseTree() && removeScopeQualifiers(FRootNode) &&
      reduceParseNode(FRootNode)) {
    FReducedName = renderParseNode(FRootNode);
  } else {
    FReducedName = FOriginalName;
  }
}

bool CPPTypeName::buildTokenList() {
  enum { stNone, stWord, stQuoted } state = stNone;
  // Counts backquotes opened inside a quoted name, so that the name ends at the quote matching its
  // first backquote.
  int depth = 0;
  const std::size_t length = FOriginalName.size();
  // The position after the last character reads as a blank, closing a word
  // at the end of the name.
  for (std::size_t pos = 0; pos <= length; ++pos) {
    const char c = pos < length ? FOriginalName[pos] : ' ';
    switch (getCharType(c)) {
      case ctOther:
        if (state == stNone) state = stWord;
        FCurrentTokenValue += c;
        break;
      case ctSpace:
        if (state == stQuoted) {
          FCurrentTokenValue += c;
        } else if (state == stWord) {
          closeCurrentToken();
          state = stNone;
        }
        break;
      case ctQuoteOpen:
        if (state == stNone) {
          FCurrentTokenValue += c;
          state = stQuoted;
          depth = 1;
        } else if (state == stWord) {
          // A backquote inside a word becomes part of the word.
          FCurrentTokenValue += c;
        } else {
          ++depth;
        }
        break;
      case ctQuoteClose:
        if (state != stQuoted) {
          // An apostrophe outside a quoted name has no place, so the whole name stays unreduced.
          LOG_THIS(Log::llError) << "Unexpected quote close at " << pos;
          return false;
        }
        if (--depth == 0) {
          FCurrentTokenValue += c;
          closeCurrentToken();
          state = stNone;
        }
        break;
      case ctColon:
        if (state == stQuoted) {
          FCurrentTokenValue += c;
          break;
        }
        if (state == stWord) {
          closeCurrentToken();
          state = stNone;
        }
        // A colon must be followed by a second one; the check against length comes first so that
        // the next index exists. "::" becomes a token of its own, and the second colon is skipped.
        if (pos + 1 == length) {
          LOG_THIS(Log::llError) << "Ends with single colon";
          return false;
        }
        if (FOriginalName[pos + 1] != ':') {
          LOG_THIS(Log::llError) << "Single colon at " << pos;
          return false;
        }
        FCurrentTokenValue += "::";
        closeCurrentToken();
        ++pos;
        break;
      default:  // brackets, comma, ampersand, asterisk
        if (state == stQuoted) {
          FCurrentTokenValue += c;
          break;
        }
        // Each of these characters closes any word and forms a one-character token, so "char*"
        // yields "char" and "*".
        if (state == stWord) closeCurrentToken();
        FCurrentTokenValue += c;
        closeCurrentToken();
        state = stNone;
        break;
    }
  }
  // A backquote still open at the end would lose the rest of the name: keep
  // the name unreduced instead.
  return state != stQuoted;
}

void CPPTypeName::closeCurrentToken() {
  // A separator that follows another, such as a blank after a bracket, arrives here with nothing
  // gathered and adds no token.
  if (FCurrentTokenValue.empty()) return;
  ETypeTokenKind kind = ttkIdentifier;
  // The first character decides the kind: "`anonymous namespace'" is a quoted name and "::" is a
  // scope.
  switch (getCharType(FCurrentTokenValue[0])) {
    case ctOther:
      if (isCallingConvention(FCurrentTokenValue)) {
        kind = ttkCallingConvention;
      } else if (isClassKey(FCurrentTokenValue)) {
        kind = ttkClassKey;
      } else if (isQualifier(FCurrentTokenValue)) {
        kind = ttkQualifier;
      }
      break;
    case ctQuoteOpen: kind = ttkQuotedName; break;
    case ctParenOpen:
    case ctAngleOpen:
    case ctBracketOpen: kind = ttkOpen; break;
    case ctParenClose:
    case ctAngleClose:
    case ctBracketClose: kind = ttkClose; break;
    case ctComma: kind = ttkComma; break;
    case ctAmpersand: kind = ttkReference; break;
    case ctAsterisk: kind = ttkPointer; break;
    case ctColon: kind = ttkScope; break;
    default: break;
  }
  // Calling conventions and class keys vanish from every name.
  if (kind != ttkCallingConvention && kind != ttkClassKey) {
    FTokens.push_back(TypeToken{kind, std::move(FCurrentTokenValue)});
  }
  // A moved-from string is in an unspecified state; clearing it makes the next token start empty.
  FCurrentTokenValue.clear();
}

bool CPPTypeName::buildParseTree() {
  FRootNode = ParseNode();
  FRootNode.group = true;
  TokenPosition position = FTokens.begin();
  return recursiveBuildParseNode(FRootNode, position) && position == FTokens.end();
}

bool CPPTypeName::recursiveBuildParseNode(ParseNode& parent, TokenPosition& position) {
  for (;;) {
    // Tokens that end inside an open bracket fail.
    if (position == FTokens.end()) return &parent == &FRootNode;
    TypeToken& token = *position;
    if (token.kind == ttkOpen) {
      ParseNode node;
      node.group = true;
      node.token.kind = token.kind;
      node.token.text = std::move(token.text);
      ++position;
      if (!recursiveBuildParseNode(node, position)) return false;
      // The call returned on the group's closing bracket.
      node.closeToken.kind = position->kind;
      node.closeToken.text = std::move(position->text);
      parent.children.push_back(std::move(node));
      ++position;
    } else if (token.kind == ttkClose) {
      // The close must match the group's opener, so "<" closed by ")" fails. Position stays on the
      // close for the caller to copy.
      if (isMatchedOpenClose(parent.token.text, token.text)) return true;
      LOG_THIS(Log::llError) << "Unexpected close " << token.text << " for open " << parent.token.text;
      return false;
    } else {
      ParseNode leaf;
      leaf.token.kind = token.kind;
      leaf.token.text = std::move(token.text);
      parent.children.push_back(std::move(leaf));
      ++position;
    }
  }
}

bool CPPTypeName::removeScopeQualifiers(ParseNode& node) {
  std::size_t i = 0;
  while (i < node.children.size()) {
    ParseNode& child = node.children[i];
    if (child.group) {
      if (!removeScopeQualifiers(child)) return false;
      ++i;
    } else if ((child.token.kind == ttkIdentifier || child.token.kind == ttkQuotedName) &&
               i + 1 < node.children.size() && !node.children[i + 1].group &&
               node.children[i + 1].token.kind == ttkScope) {
      // The identifier and its "::" go together, and i stays put, so "std::chrono::seconds" loses
      // both prefixes in turn. A "::" after a group is kept, so "A<int>::B" renders unchanged.
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i),
                          node.children.begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else {
      ++i;
    }
  }
  return true;
}

bool CPPTypeName::reduceParseNode(ParseNode& node) {
  for (ParseNode& child : node.children) {
    // Children are reduced first, so a nested basic_string has lost its defaults before its parent
    // compares it with "<char>".
    if (child.group && !reduceParseNode(child)) return false;
  }
  std::vector<ParseNode>& children = node.children;

  // Trailing default arguments, last first: ", allocator<...>", ", less<...>".
  if (node.token.text == "<" && children.size() >= 2) {
    std::size_t n = children.size();
    // Take map<int,int,less<int>,allocator<...>>. The group's nine children are int , int , less
    // <int> , allocator <...>. The first pass erases ",", "allocator" and its group; the next pass
    // erases ",", "less" and its group, leaving "int , int". The n > 3 bound always keeps the
    // first argument.
    while (n > 3) {
      --n;
      if (children[n - 2].token.text == "," && isDefaultArgumentTemplate(children[n - 1].token.text)) {
        // The erased range holds the comma, the template name and the argument group after it.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(n - 2),
                       children.begin() + static_cast<std::ptrdiff_t>(n + 1));
        n -= 2;
      } else {
        break;
      }
    }
  }

  // Standard string types: "basic_string" "<char>" becomes "string".
  if (node.group && children.size() >= 2) {
    // Scans from the end and checks each string template name against the rendered text of the
    // node that follows it.
    std::size_t n = children.size();
    while (n > 1) {
      --n;
      if (!isStringTemplate(children[n - 1].token.text)) continue;
      // "basic_string" followed by a group rendering as "<char>" becomes "string" and the group is
      // dropped; a group "<char,X>" finds no entry and stays.
      const char* replacement = findStringType(children[n - 1].token.text, renderParseNode(children[n]));
      if (replacement == nullptr) continue;
      children[n - 1].token.text = replacement;
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(n));
      // Skips the name just replaced.
      --n;
    }
  }
  return true;
}

}  // namespace

std::string getReducedTypeName(const std::string& typeName) {
  int status = 0;
  // Given a null buffer, the demangler allocates its result with malloc, hence the free. Text it
  // cannot demangle, such as a name that is already readable, is reduced as it is.
  char* demangled = abi::__cxa_demangle(typeName.c_str(), nullptr, nullptr, &status);
  std::string text;
  if (demangled != nullptr) {
    text = demangled;
    free(demangled);
  } else {
    text = typeName;
  }
  return CPPTypeName(text).getReducedName();
}

std::string reduceTypeNameText(const char* name) {
  if (name == nullptr) return std::string();
  std::string output;
  std::string word;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ' ') {
      // A class key is dropped when the blank after it is reached; any other blank stays in the
      // word.
      if (word == "class" || word == "struct" || word == "enum") {
        word.clear();
      } else {
        word += c;
      }
    } else if (c == ':') {
      // A colon discards the whole word gathered since the last angle bracket. "std::vector"
      // leaves "vector", and "char,struct std" before "::char_traits" is discarded too. So "class
      // std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >" comes
      // out exactly as the first text compared below.
      word.clear();
    } else if (c == '<' || c == '>') {
      // Angle brackets flush the word to the output along with themselves.
      output += word;
      output += c;
      word.clear();
    } else {
      word += c;
    }
  }
  output += word;
  if (output == "basic_string<char_traits<char>allocator<char> >") return "string";
  if (output == "basic_string<char_traits<wchar_t>allocator<wchar_t> >") return "wstring";
  return output;
}

}  // namespace Utils
