/*
 * Tests Configuration::Group and Value: splitting slash-separated paths, finding and creating
 * nested groups and values, removal, and conversion among the int, string and float forms of a
 * value. getValue and getGroup create whatever is missing along the path, while findValue,
 * findGroup, hasValue and hasGroup only search. Groups and values keep insertion order.
 */
#include "Configuration.h"

#include <gtest/gtest.h>

using Configuration::Group;
using Configuration::Value;

TEST(ConfigurationPath, Split) {
  // Leading slashes are skipped, then the path is cut at the first slash left. Only that one slash
  // is removed, so a//b gives a and /b, and a trailing slash leaves an empty tail.
  const struct { const char* path; const char* head; const char* tail; } cases[] = {
      {"", "", ""},   {"a", "a", ""}, {"a/b/c", "a", "b/c"}, {"/a/b", "a", "b"},
      {"a/", "a", ""}, {"a//b", "a", "/b"}, {"//a", "a", ""},
  };
  for (const auto& c : cases) {
    // Non-empty starting values show that splitPath overwrites both outputs, even for an empty
    // path.
    std::string head = "x", tail = "y";
    Group::splitPath(c.path, head, tail);
    EXPECT_EQ(head, c.head) << c.path;
    EXPECT_EQ(tail, c.tail) << c.path;
  }
}

TEST(ConfigurationGroup, GetValueCreatesWhatIsMissingOnce) {
  Group root("", "");
  Value& c = root.getValue("A/B/C");
  EXPECT_EQ(c.getType(), Configuration::ctNone);
  ASSERT_EQ(root.groupCount(), 1u);
  Group* a = root.groupAt(0);
  EXPECT_EQ(a->getName(), "A");
  ASSERT_EQ(a->groupCount(), 1u);
  EXPECT_EQ(a->groupAt(0)->getName(), "B");
  EXPECT_EQ(&root.getValue("A/B/C"), &c);
  EXPECT_EQ(&a->getValue("/B//C"), &c);
  EXPECT_EQ(root.groupCount(), 1u);
  EXPECT_EQ(a->groupAt(0)->valueCount(), 1u);
  // Indexes past the end return nullptr instead of throwing.
  EXPECT_EQ(root.groupAt(1), nullptr);
  EXPECT_EQ(root.valueAt(0), nullptr);

  Value& top = root.getValue("C");
  for (const char* path : {"/C", "//C", "C", "C/"}) {
    EXPECT_EQ(&root.getValue(path), &top) << path;
    EXPECT_EQ(root.findValue(path), &top) << path;
  }
  EXPECT_EQ(root.valueCount(), 1u);
}

TEST(ConfigurationGroup, LookupsWithoutCreation) {
  Group root("", "");
  EXPECT_EQ(root.findValue("A/B"), nullptr);
  EXPECT_FALSE(root.hasValue("A/B"));
  EXPECT_EQ(root.findGroup("A"), nullptr);
  EXPECT_FALSE(root.hasGroup("A/B"));
  EXPECT_EQ(root.groupCount(), 0u);
  // removeValue creates the groups on its path, even though nothing is removed.
  EXPECT_FALSE(root.removeValue("A/B"));
  ASSERT_EQ(root.groupCount(), 1u);
  EXPECT_EQ(root.groupAt(0)->groupCount(), 0u);
  EXPECT_EQ(root.groupAt(0)->valueCount(), 0u);

  // The empty path names the group itself, which cannot be removed.
  EXPECT_TRUE(root.hasGroup(""));
  EXPECT_FALSE(root.removeGroup(""));
  EXPECT_EQ(&root.getGroup(""), &root);
  EXPECT_EQ(root.findGroup(""), &root);

  // Groups and values are separate name spaces.
  root.getGroup("P");
  root.getValue("P").setInt(1);
  EXPECT_EQ(root.findGroup("P")->getName(), "P");
  EXPECT_EQ(root.findValue("P")->getInt(), 1);
  EXPECT_TRUE(root.removeValue("P"));
  EXPECT_TRUE(root.hasGroup("P"));
  EXPECT_FALSE(root.hasValue("P"));
}

TEST(ConfigurationGroup, RemovingKeepsTheOrder) {
  Group root("", "");
  for (const char* name : {"a", "b", "c"}) root.getGroup(name);
  root.getGroup("b/inner").getValue("v").setInt(2);
  EXPECT_TRUE(root.removeGroup("b/inner"));
  EXPECT_TRUE(root.removeGroup("b"));
  EXPECT_FALSE(root.removeGroup("b"));
  // Removal closes the gap and a new group is appended at the end, so c moves to index 1.
  root.getGroup("d");
  const char* expected[] = {"a", "c", "d"};
  ASSERT_EQ(root.groupCount(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(root.groupAt(i)->getName(), expected[i]);
  EXPECT_EQ(root.indexOfGroup("c"), 1);
  EXPECT_EQ(root.indexOfGroup("b"), -1);

  for (const char* name : {"x", "y", "z"}) root.getValue(name).setInt(1);
  EXPECT_TRUE(root.removeValue("y"));
  root.getValue("w");
  EXPECT_EQ(root.valueAt(0)->getName(), "x");
  EXPECT_EQ(root.valueAt(1)->getName(), "z");
  EXPECT_EQ(root.valueAt(2)->getName(), "w");
}

TEST(ConfigurationValue, Conversions) {
  enum { kInt, kString, kFloat, kNone };
  // A string converts to int from its leading integer: spaces are skipped, trailing text is
  // ignored, no digits gives 0 and overflow clamps to 2147483647. Every string case here converts
  // to float as 0. A float converts to int by truncation toward zero, clamped the same way, and
  // prints with six significant digits.
  const struct { int kind; int32_t i; const char* s; float f; const char* text; int32_t asInt; float asFloat; } cases[] = {
      {kInt, -7, "", 0, "-7", -7, -7.0f},
      {kString, 0, "12abc", 0, "12abc", 12, 0.0f},
      {kString, 0, "abc", 0, "abc", 0, 0.0f},
      {kString, 0, "  -3", 0, "  -3", -3, 0.0f},
      {kString, 0, "99999999999", 0, "99999999999", 2147483647, 0.0f},
      {kFloat, 0, "", 2.9f, "2.9", 2, 2.9f},
      {kFloat, 0, "", -2.9f, "-2.9", -2, -2.9f},
      {kFloat, 0, "", 1234567.0f, "1.23457e+06", 1234567, 1234567.0f},
      {kFloat, 0, "", 0.5f, "0.5", 0, 0.5f},
      {kFloat, 0, "", 1e20f, "1e+20", 2147483647, 1e20f},
      {kNone, 0, "", 0, "", 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v("v");
    // Starting from a string shows that each setter replaces the earlier content.
    v.setString("previous");
    switch (c.kind) {
      case kInt: v.setInt(c.i); break;
      case kString: v.setString(c.s); break;
      case kFloat: v.setFloat(c.f); break;
      default: v.clear(); break;
    }
    EXPECT_EQ(v.getString(), c.text);
    EXPECT_EQ(v.getInt(), c.asInt);
    EXPECT_EQ(v.getFloat(), c.asFloat);
  }
  Value v("v");
  v.setInt(-7);
  v.setString("x");
  // setString makes the type ctString, and the int is then read from the text rather than kept
  // from setInt.
  EXPECT_EQ(v.getType(), Configuration::ctString);
  EXPECT_EQ(v.getInt(), 0);
}
