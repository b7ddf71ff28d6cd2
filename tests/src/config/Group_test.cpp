/*
 * Tests OEM::Group trees held by OEMData: path lookup of groups and values, the OEMError messages
 * and single error log line of each failed lookup, editing, deep copies and sorting. Tree builds a
 * fixture with two groups named A and two values named x, so lookups show that the first match by
 * name wins.
 */
#include "Group.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using OEM::Group;
using OEM::OEMData;
using OEM::OEMError;
using OEM::Variant;

namespace {

// Only OEMError is caught; any other exception leaves errorOf and fails the test.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const OEMError& error) {
    return error.what();
  }
  return "(no error)";
}

// root
// ├── A (value x = 1, value x = 2)
// │   └── B (value y)
// ├── A (second group of the same name)
// └── B (value z)
struct Tree {
  OEMData data;
  // root can be bound here because members initialise in declaration order, so data already
  // exists.
  Group& root = data.getRoot();
  Group* a;
  Group* ab;
  Group* a2;
  Group* b;

  Tree() {
    root.addGroup("A", "");
    root.addGroup("A", "second");
    root.addGroup("B", "");
    // Groups are indexed in the order added: 0 and 1 are the two A groups, and 2 is B.
    a = root.group(0);
    a2 = root.group(1);
    b = root.group(2);
    a->addGroup("B", "");
    ab = a->group(0);
    a->addValue("x", Variant(int32_t(1)), "");
    a->addValue("x", Variant(int32_t(2)), "");
    ab->addValue("y", Variant(true), "");
    b->addValue("z", Variant(std::string("zz")), "");
  }
};

}  // namespace

TEST(OEMGroup, GroupPaths) {
  Tree t;
  // For groups, a leading slash starts from the root and .. climbs one level. An empty segment
  // inside the path, as in A//B, also goes back to the root, so it reaches the root's B rather
  // than A's. A trailing slash is ignored, and the empty path is the group itself.
  const struct { Group* from; const char* path; Group* expected; } cases[] = {
      {t.ab, "", t.ab},        {t.ab, "/", &t.root},  {&t.root, "A/", t.a},
      {&t.root, "A/B", t.ab},  {&t.root, "A//B", t.b},    {t.ab, "..", t.a},
      {t.ab, "../..", &t.root}, {t.a, "../B", t.b},   {t.ab, "/B", t.b},
      {t.ab, "../../A/B/", t.ab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.from->group(c.path), c.expected);
    EXPECT_EQ(static_cast<const Group*>(c.from)->group(c.path), c.expected);
    EXPECT_TRUE(c.from->hasGroup(c.path));
  }
  EXPECT_EQ(t.root.indexOfGroup("A"), 0);
  EXPECT_EQ(t.root.group(1), t.a2);
  // indexOfGroup returns the first of the two A groups, and names compare case-sensitively.
  EXPECT_EQ(t.root.indexOfGroup("a"), -1);
}

TEST(OEMGroup, GroupLookupErrors) {
  Tree t;
  // The message names only the missing segment, even deep in the path. hasGroup returns false for
  // a missing name but still throws when .. would climb above the root.
  const struct { Group* from; const char* path; const char* error; bool hasGroup; } cases[] = {
      {&t.root, "C", "Group 'C' not found", false},
      {&t.root, "A/C/D", "Group 'C' not found", false},
      {&t.root, "..", "Group has no parent", true},
      {t.a, "../..", "Group has no parent", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorOf([&] { c.from->group(c.path); }), c.error);
    if (c.hasGroup)
      EXPECT_EQ(errorOf([&] { c.from->hasGroup(c.path); }), c.error);
    else
      EXPECT_FALSE(c.from->hasGroup(c.path));
  }
  EXPECT_EQ(errorOf([&] { t.root.group(-1); }), "Invalid group index");
  EXPECT_EQ(errorOf([&] { t.root.group(t.root.groupCount()); }), "Invalid group index");
  EXPECT_EQ(errorOf([&] { t.a->value(t.a->valueCount()); }), "Invalid value index");
  EXPECT_EQ(errorOf([&] { t.root.getParent(); }), "Group has no parent");
}

TEST(OEMGroup, ValuePaths) {
  Tree t;
  // x and /x both look in the group itself; /A/x in the root's child A.
  EXPECT_EQ(t.a->value("x")->getVariant().getInt(), 1);
  EXPECT_EQ(t.a->value("/x")->getVariant().getInt(), 1);
  EXPECT_EQ(t.ab->value("/A/x")->getVariant().getInt(), 1);
  // Value paths also pass through groups and .., with the last segment naming the value.
  EXPECT_EQ(t.root.value("A/B/y"), t.ab->value(0));
  EXPECT_EQ(t.a->getValue("../B/z")->getVariant().getString(), "zz");
  EXPECT_TRUE(t.ab->hasValue("/A/x"));
  EXPECT_TRUE(t.a->hasValue("/x"));
  EXPECT_FALSE(t.a->hasValue("/z"));
  EXPECT_FALSE(t.root.hasValue("C/x"));
  // A trailing slash leaves an empty value name, which is not found.
  EXPECT_FALSE(t.root.hasValue("A/"));
  EXPECT_EQ(t.a->indexOfValue("x"), 0);
  EXPECT_EQ(t.a->value(1)->getVariant().getInt(), 2);

  const Group& constRoot = t.root;
  // The mutable value lookup names only the missing value, while the const lookup and OEMData name
  // the whole path. A missing group gives the same text in all three.
  const struct { const char* path; const char* mutableError; const char* constError; } cases[] = {
      {"C/x", "Group 'C' not found", "Group 'C' not found"},
      {"A/q", "Value 'q' not found", "Value 'A/q' not found"},
      {"A/", "Value '' not found", "Value 'A/' not found"},
      {"q", "Value 'q' not found", "Value 'q' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorOf([&] { t.root.value(c.path); }), c.mutableError);
    EXPECT_EQ(errorOf([&] { constRoot.value(c.path); }), c.constError);
    EXPECT_EQ(errorOf([&] { t.data.getValue(c.path); }), c.constError);
    // OEMData::hasValue answers false for each of these paths without throwing.
    EXPECT_FALSE(t.data.hasValue(c.path));
  }
  // hasValue throws when .. climbs past the root, as hasGroup does.
  EXPECT_EQ(errorOf([&] { t.a->hasValue("../../x"); }), "Group has no parent");
}

TEST(OEMGroup, PathsOfGroupsAndValues) {
  OEMData data;
  Group& root = data.getRoot();
  EXPECT_EQ(root.getPath(), "");
  root.addGroup("UI", "");
  root.group("UI")->addGroup("Config", "");
  root.group("UI/Config")->addGroup("Splash", "");
  Group* splash = root.group("UI/Config/Splash");
  splash->addValue("Enabled", Variant(true), "");
  // Group paths start with a slash, while the root's own path is empty.
  EXPECT_EQ(root.group("UI")->getPath(), "/UI");
  const std::string path = splash->value("Enabled")->getPath();
  EXPECT_EQ(path, "/UI/Config/Splash/Enabled");
  // A value's path resolves back to the value through the holder.
  EXPECT_TRUE(data.hasValue(path));
  EXPECT_EQ(data.getValue(path), splash->value(0));
  EXPECT_EQ(splash->getRoot(), &root);
}

TEST(OEMGroup, EditingOperations) {
  Group root("R", "");
  // Children with empty names are not added, and an empty new name leaves the old one in place.
  root.addGroup("", "t");
  root.addValue("", Variant(true), "");
  EXPECT_EQ(root.groupCount(), 0);
  EXPECT_EQ(root.valueCount(), 0);
  root.setName("");
  EXPECT_EQ(root.getName(), "R");
  root.setName("S");
  EXPECT_EQ(root.getName(), "S");

  for (const char* name : {"a", "b", "c"}) root.addGroup(name, "");
  root.removeGroup("b");
  // Removing an unknown name changes nothing.
  root.removeGroup("missing");
  root.addGroup("d", "");
  ASSERT_EQ(root.groupCount(), 3);
  EXPECT_EQ(root.group(0)->getName(), "a");
  EXPECT_EQ(root.group(1)->getName(), "c");
  EXPECT_EQ(root.group(2)->getName(), "d");
  EXPECT_EQ(root.group(2)->getParent(), &root);

  root.addValue("v", Variant(int32_t(1)), "T");
  root.addValue("v", Variant(int32_t(2)), "");
  // removeValue takes out only the first value of that name, so the one holding 2 remains.
  root.removeValue("v");
  ASSERT_EQ(root.valueCount(), 1);
  EXPECT_EQ(root.value(0)->getVariant().getInt(), 2);
  EXPECT_EQ(root.value(0)->getParent(), &root);

  // release() leaves a group inside a tree alone (the sanitizers would catch
  // a deletion here through the later use).
  root.group(0)->release();
  EXPECT_EQ(root.group(0)->getName(), "a");
  Group* loose = new Group("loose", "");
  loose->addGroup("child", "");
  loose->release();
}

TEST(OEMGroup, CopyIsDeepAndKeepsTheParent) {
  Tree t;
  // The subtree is copied with each new child's parent set to the copy. The copy itself keeps the
  // source's parent, so its path equals the source's.
  Group copy(*t.a);
  EXPECT_TRUE(copy.hasParent());
  EXPECT_EQ(copy.getPath(), t.a->getPath());
  EXPECT_EQ(copy.getType(), t.a->getType());
  ASSERT_EQ(copy.groupCount(), 1);
  EXPECT_NE(copy.group(0), t.ab);
  EXPECT_EQ(copy.group(0)->getParent(), &copy);
  EXPECT_EQ(copy.value(1)->getParent(), &copy);
  EXPECT_EQ(copy.value(1)->getVariant().getInt(), 2);
  EXPECT_EQ(copy.group("B")->value("y")->getVariant().getBool(), true);
  // The source's parent does not list the copy.
  EXPECT_EQ(t.root.groupCount(), 3);
}

TEST(OEMGroup, SortOrdersByBytesAndKeepsTheFirstOfEqualNames) {
  // sort orders names by bytes, so capitals come first, and keeps only the first child of each
  // repeated name, here the a typed first. Values are sorted and thinned the same way, Y, y, y
  // becoming Y, y. The groups below are sorted too, putting Z before z inside b.
  Group root;
  const struct { const char* name; const char* type; } children[] = {
      {"b", ""}, {"B", ""}, {"a", "first"}, {"ab", ""}, {"a", "second"}};
  for (const auto& child : children) root.addGroup(child.name, child.type);
  root.group(0)->addGroup("z", "");
  root.group(0)->addGroup("Z", "");
  for (const char* name : {"y", "Y", "y"}) root.addValue(name, Variant(std::string(name)), "");
  root.sort();
  ASSERT_EQ(root.groupCount(), 4);
  const char* expected[] = {"B", "a", "ab", "b"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(root.group(i)->getName(), expected[i]);
  EXPECT_EQ(root.group("a")->getType(), "first");
  EXPECT_EQ(root.group("b")->group(0)->getName(), "Z");
  ASSERT_EQ(root.valueCount(), 2);
  EXPECT_EQ(root.value(0)->getName(), "Y");
  EXPECT_EQ(root.value(1)->getName(), "y");
}

TEST(OEMGroup, FailedLookupsLogOneErrorLine) {
  Tree t;
  t.a->addGroup("C", "kind");
  const Group& constA = *t.a;
  const struct {
    const char* what;
    std::function<void()> call;
    const char* function;
    const char* objectName;
    const char* message;
  } cases[] = {
      // The group line names the group in which the segment was sought.
      {"group", [&] { t.root.group("A/C/D"); }, "group", "C", "LocalName=D not found in Path=/A/C"},
      {"group part of a value path", [&] { t.root.value("X/y"); }, "group", "", "LocalName=X not found in Path="},
      // Both value lines name the group on which value was called.
      {"value", [&] { t.a->value("C/q"); }, "value", "A", "VName=q not found in Path=/A"},
      {"const value", [&] { constA.value("C/q"); }, "value", "A", "PathName=C/q not found in Path=/A"},
      {"holder", [&] { t.data.getValue("A/q"); }, "value", "", "PathName=A/q not found in Path="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case means records holds only that call's lines.
    LogTest::ScopedLogCapture capture;
    EXPECT_THROW(c.call(), OEMError);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Log::llError);
    EXPECT_EQ(records[0].function, c.function);
    EXPECT_EQ(records[0].file, "src/config/Group");
    // The prefix names the group the log line is about; only C was given a type, so the other
    // lines show an empty one.
    EXPECT_EQ(records[0].prefix, std::string("this=[Group: Name=") + c.objectName +
                                     " Type=" + (std::string(c.objectName) == "C" ? "kind" : "") + "]");
    EXPECT_EQ(records[0].message, c.message);
  }
}

TEST(OEMGroup, TestsAndIndexErrorsLogNothing) {
  Tree t;
  LogTest::ScopedLogCapture capture;
  // Failed checks through hasGroup and hasValue, bad indexes and a missing parent throw or answer
  // false without logging.
  EXPECT_FALSE(t.root.hasGroup("X/Y"));
  EXPECT_FALSE(t.root.hasValue("X/y"));
  EXPECT_FALSE(t.root.hasValue("A/q"));
  EXPECT_THROW(t.root.group(7), OEMError);
  EXPECT_THROW(t.root.value(7), OEMError);
  EXPECT_THROW(t.root.getParent(), OEMError);
  // Lines below the minimum level are not built at all.
  const int previous = Log::globalMinLevel;
  Log::globalMinLevel = Log::llError + 1;
  // Path lookups still throw when the level filters their record out.
  EXPECT_THROW(t.root.group("X"), OEMError);
  EXPECT_THROW(t.root.value("q"), OEMError);
  // The level is restored before checking, so later tests log as before.
  Log::globalMinLevel = previous;
  EXPECT_TRUE(capture.records().empty());
}
