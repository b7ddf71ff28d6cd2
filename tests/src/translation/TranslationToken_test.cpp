/*
 * Tests for parseTokens, which turns a text with $( ), $[ ] and ${ } references into a tree of
 * literal, container and reference tokens. The shape helper flattens a tree to a compact string so
 * each case compares the whole structure at once. The tests cover the grammar, texts whose
 * references never close, where the parse stops at a given terminator, and the limit on nesting
 * depth.
 */
#include "TranslationToken.h"

#include "Translation.h"
#include "TranslationManager.h"
#include "VariableSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Translation;

// The tree in a compact form: L"text", C[...], V(...), S{...} for a snippet,
// I[...] for a string reference.
std::string shape(const Token* token) {
  // Recurses through the tree, downcasting on the kind each token reports; each reference kind
  // wraps the shape of its inner token.
  switch (token->getKind()) {
    case ttLiteral:
      return "L\"" + static_cast<const TokenLiteral*>(token)->getText() + "\"";
    case ttContainer: {
      std::string text = "C[";
      for (const Token* child : static_cast<const TokenContainer*>(token)->getChildren()) {
        // The text is just "C[" until the first child is added, so the comma only goes before the
        // second and later children.
        if (text.size() > 2) text += ",";
        text += shape(child);
      }
      return text + "]";
    }
    case ttVariable:
      return "V(" + shape(static_cast<const TokenReference*>(token)->getInner()) + ")";
    case ttCode:
      return "S{" + shape(static_cast<const TokenReference*>(token)->getInner()) + "}";
    case ttStringID:
      return "I[" + shape(static_cast<const TokenReference*>(token)->getInner()) + "]";
  }
  // Reached only for a kind the switch does not handle.
  return "?";
}

// A reference ends at the first matching closer, so "$(a(b))" gives the name "a(b" and a literal
// ")"; a '$' not followed by an opener stays literal text.
TEST(TranslationToken, ParsesTheGrammar) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"", "L\"\""},
      {"abc", "L\"abc\""},
      {"$(a)", "V(L\"a\")"},
      {"x$(a)y", "C[L\"x\",V(L\"a\"),L\"y\"]"},
      {"$(a)$(b)", "C[V(L\"a\"),V(L\"b\")]"},
      {"cost $", "L\"cost $\""},
      {"$ 5 $5 $x $) $] $}", "L\"$ 5 $5 $x $) $] $}\""},
      {"$$(a)", "C[L\"$\",V(L\"a\")]"},
      {"(a) [b] {c}", "L\"(a) [b] {c}\""},
      {"$(Device$(Index))", "V(C[L\"Device\",V(L\"Index\")])"},
      {"$(a(b))", "C[V(L\"a(b\"),L\")\"]"},
      {"${ local t = {1} return #t }", "C[S{L\" local t = {1\"},L\" return #t }\"]"},
      {"$()", "V(L\"\")"},
      {"$[]", "I[L\"\"]"},
      {"${}", "S{L\"\"}"},
      {"$[a.$(b)]!", "C[I[C[L\"a.\",V(L\"b\")]],L\"!\"]"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Token> root(parseTokens(nullptr, c.text, '\0', nullptr));
    ASSERT_NE(root, nullptr) << c.text;
    EXPECT_EQ(shape(root.get()), c.shape) << c.text;
  }
}

TEST(TranslationToken, UnclosedReferencesFailTheWholeText) {
  for (const char* text : {"$(a", "${return 1", "x$[id", "$(a$[b)", "ok $(a) then $(b"}) {
    const char* end = text;
    EParseResult result = prSuccess;
    // Any unclosed reference discards the whole result: null root, end set to null and prUnclosed
    // reported.
    EXPECT_EQ(parseTokens(nullptr, text, '\0', &end, &result), nullptr) << text;
    EXPECT_EQ(end, nullptr) << text;
    EXPECT_EQ(result, prUnclosed) << text;
  }
}

TEST(TranslationToken, EndPointsAtTheTerminator) {
  const char* text = "a$(b)c)rest";
  const char* end = nullptr;
  std::unique_ptr<Token> root(parseTokens(nullptr, text, ')', &end));
  ASSERT_NE(root, nullptr);
  // In "a$(b)c)rest" the ')' closing "$(b" is matched inside the reference, so end points at the
  // next ')', at offset 6, not past it.
  EXPECT_EQ(end, text + 6);
  EXPECT_EQ(shape(root.get()), "C[L\"a\",V(L\"b\"),L\"c\"]");
}

// Wraps "x" in the given number of openers and closers; nested(2) gives "$($(x))".
std::string nested(int levels, const char* opener = "$(", const char* closer = ")") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += opener;
  text += "x";
  for (int i = 0; i < levels; ++i) text += closer;
  return text;
}

TEST(TranslationToken, NestingIsBounded) {
  // Exactly kMaxTokenNesting levels still parse; one more level returns null with prTooDeep.
  std::unique_ptr<Token> deepest(parseTokens(nullptr, nested(kMaxTokenNesting).c_str(), '\0', nullptr));
  EXPECT_NE(deepest, nullptr);

  EParseResult result = prSuccess;
  EXPECT_EQ(parseTokens(nullptr, nested(kMaxTokenNesting + 1).c_str(), '\0', nullptr, &result), nullptr);
  EXPECT_EQ(result, prTooDeep);

  // A hostile value of openers alone ends cleanly instead of exhausting the stack.
  std::string openers;
  // The three opener kinds are mixed and never closed, yet the expected result is prTooDeep, not
  // prUnclosed.
  for (int i = 0; i < 100000; ++i) openers += i % 3 == 0 ? "$(" : i % 3 == 1 ? "$[" : "${";
  result = prSuccess;
  EXPECT_EQ(parseTokens(nullptr, openers.c_str(), '\0', nullptr, &result), nullptr);
  EXPECT_EQ(result, prTooDeep);
}

}  // namespace
