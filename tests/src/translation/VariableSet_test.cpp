/*
 * Tests VariableSet, a store that maps exact byte names to the text form of values of many types.
 * set keeps the first value given for a name, while assign and assignDateTime replace it. A set
 * may have a parent held through shared_ptr: lookups fall through to the parent, writes stay
 * local, and copies share the parent. Other tests cover how direction-control sequences in values
 * are marked, the date and time expansion, equality and log output.
 */
#include "VariableSet.h"

#include "DeviceEnums.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Translation::VariableSet;

// Booleans become true or false, and integers are written in decimal without wrapping, so the
// uint64_t maximum appears in full. Result codes and bus types appear as their enumerator names; a
// result code the enum's text form does not name appears as "<Unknown>".
TEST(VariableSet, TextFormsOfValues) {
  VariableSet vars;
  char computerName[512];
  // The buffer is all 'x' past the copied terminator, so the expected "host" shows that a char
  // array is read only up to its first NUL and not to its full 512 bytes.
  memset(computerName, 'x', sizeof(computerName));
  strcpy(computerName, "host");
  const char* cText = "plain";

  vars.set("Text", std::string("disk2"));
  vars.set("True", true);
  vars.set("False", false);
  vars.set("Minus", -1);
  vars.set("Unsigned", 4294967295u);
  vars.set("Max64", std::numeric_limits<uint64_t>::max());
  vars.set("Result", resOK);
  vars.set("BadResult", static_cast<EResultCode>(39));
  vars.set("Literal", "literal");
  vars.set("Buffer", computerName);
  vars.set("CText", cText);
  vars.set("Bus", Devices::btUSB);

  const struct { const char* name; const char* text; } cases[] = {
      {"Text", "disk2"},        {"True", "true"},       {"False", "false"},
      {"Minus", "-1"},          {"Unsigned", "4294967295"},
      {"Max64", "18446744073709551615"},                 {"Result", "resOK"},
      {"BadResult", "<Unknown>"}, {"Literal", "literal"}, {"Buffer", "host"},
      {"CText", "plain"},       {"Bus", "btUSB"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.text) << c.name;
}

// A later set never replaces a name, whatever the type of the later value.
TEST(VariableSet, FirstValueWins) {
  VariableSet vars;
  vars.set("Count", 5);
  vars.set("Count", 7);
  vars.set("Name", std::string("first"));
  vars.set("Name", 3);
  vars.set("Name", true);
  vars.set("Name", resBusy);
  vars.set("Name", std::string("second"));
  EXPECT_EQ(vars.get("Count"), "5");
  EXPECT_EQ(vars.get("Name"), "first");
}

// A value from outside cannot turn the sentence it is shown in around,
// however it is given, nor end or begin in part of a character that the
// value beside it could finish; a text the program expanded itself keeps
// the marks of its language.
TEST(VariableSet, DirectionControlsInValuesAreMarked) {
  const std::string override = "\xE2\x80\xAE", mark = "\xEF\xBF\xBD";
  auto parent = std::make_shared<VariableSet>();
  parent->set("Inherited", override + "1bds");
  VariableSet vars(parent);
  // The override bytes are replaced by the mark wherever they sit inside a value, whether the
  // value comes from set, from a C string, from assign or from a parent.
  vars.set("Set", "/media/" + override + "atad");
  vars.set("CText", (override + "c").c_str());
  vars.assign("Assigned", "a" + override);
  // "Cut" ends with the first two bytes of the override and "Rest" begins with its last byte. Each
  // broken part becomes one mark, so the sequence cannot be completed across the two values.
  vars.set("Cut", "LABEL\xE2\x80");
  vars.assign("Rest", "\xAE" "eulav");
  // Text given through setExpansion keeps its leading control sequence and its mark. The set that
  // follows is ignored, because the name already exists.
  vars.setExpansion("Lines", "\xE2\x80\x8F" "line " + mark);
  vars.set("Lines", override);
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"Inherited", mark + "1bds"},      {"Set", "/media/" + mark + "atad"}, {"CText", mark + "c"},
      {"Assigned", "a" + mark},          {"Lines", "\xE2\x80\x8F" "line " + mark},
      {"Cut", "LABEL" + mark},           {"Rest", mark + "eulav"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.value) << c.name;
}

// Names are compared as bytes, so case matters and the empty name is a valid key.
TEST(VariableSet, NamesAreExactBytes) {
  VariableSet vars;
  vars.set("count", 1);
  vars.set("Count", 2);
  vars.set("", std::string("empty name"));
  EXPECT_EQ(vars.get("count"), "1");
  EXPECT_EQ(vars.get("Count"), "2");
  EXPECT_FALSE(vars.has("COUNT"));
  EXPECT_TRUE(vars.has(""));
  EXPECT_EQ(vars.get(""), "empty name");
}

TEST(VariableSet, MissesShareOneEmptyText) {
  auto parent = std::make_shared<VariableSet>();
  parent->set("Other", 1);
  const VariableSet child(parent);
  const VariableSet alone;
  EXPECT_FALSE(child.has("Missing"));
  EXPECT_TRUE(child.get("Missing").empty());
  // Both misses return a reference to the same object, even for sets that are unrelated and have
  // different parents.
  EXPECT_EQ(&child.get("Missing"), &alone.get("Else"));
}

// Lookups walk up from child to parent to grandparent, and the first set that holds the name
// answers.
TEST(VariableSet, ParentChain) {
  auto grandParent = std::make_shared<VariableSet>();
  grandParent->set("Top", std::string("grand"));
  grandParent->set("Shared", std::string("grand"));
  auto parent = std::make_shared<VariableSet>(grandParent);
  parent->set("Shared", std::string("parent"));
  parent->set("Middle", 2);
  VariableSet child(parent);

  EXPECT_TRUE(child.has("Top"));
  EXPECT_EQ(child.get("Top"), "grand");
  EXPECT_EQ(child.get("Shared"), "parent");  // the nearer set hides the farther one
  EXPECT_EQ(child.get("Middle"), "2");

  // Setting a name the parent holds adds it to the child only.
  child.set("Middle", 9);
  EXPECT_EQ(child.get("Middle"), "9");
  EXPECT_EQ(parent->get("Middle"), "2");
  EXPECT_FALSE(parent->has("Own"));
  child.set("Own", 1);
  EXPECT_FALSE(parent->has("Own"));
}

// Copying shares the parent pointer (its use count rises by one) but duplicates the set's own
// entries, so later sets on the copy are not seen by the original.
TEST(VariableSet, CopiesShareTheParentButNotTheValues) {
  auto parent = std::make_shared<VariableSet>();
  parent->set("FromParent", 1);
  VariableSet original(parent);
  original.set("Name", std::string("value"));
  const long before = parent.use_count();

  VariableSet copy(original);
  EXPECT_EQ(parent.use_count(), before + 1);
  EXPECT_EQ(copy.get("Name"), "value");
  EXPECT_EQ(copy.get("FromParent"), "1");
  copy.set("New", 1);
  EXPECT_TRUE(copy.has("New"));
  EXPECT_FALSE(original.has("New"));
}

TEST(VariableSet, ParentOutlivesItsLastHolder) {
  VariableSet child;
  {
    auto parent = std::make_shared<VariableSet>();
    parent->set("Kept", std::string("yes"));
    // The child holds its own shared_ptr to the parent, so the parent outlives the local pointer
    // at the end of the block.
    child = VariableSet(parent);
  }
  EXPECT_EQ(child.get("Kept"), "yes");
}

// clear removes only the set's own entries; names from the parent can still be reached.
TEST(VariableSet, AssignReplacesAndClearKeepsTheParent) {
  auto parent = std::make_shared<VariableSet>();
  parent->set("Inherited", 1);
  VariableSet vars(parent);
  vars.set("Name", std::string("first"));
  vars.assign("Name", std::string("second"));
  vars.assign("Count", 7);
  vars.assign("Count", -3);
  EXPECT_EQ(vars.get("Name"), "second");
  EXPECT_EQ(vars.get("Count"), "-3");
  vars.clear();
  EXPECT_FALSE(vars.has("Name"));
  EXPECT_TRUE(vars.has("Inherited"));
}

// Equality compares the text of the set's own entries: the integer 1 equals the string "1", and
// the parent's "P" is ignored.
TEST(VariableSet, EqualityComparesOwnEntriesOnly) {
  auto parent = std::make_shared<VariableSet>();
  parent->set("P", 1);
  VariableSet a(parent);
  VariableSet b;
  a.set("X", 1);
  b.set("X", std::string("1"));
  EXPECT_TRUE(a == b);
  b.assign("X", 2);
  EXPECT_TRUE(a != b);
}

TEST(VariableSet, DateAndTime) {
  // Thursday, 29 February 2024, 13:05:09 UTC.
  const Utils::Time time(uint64_t(1709211909) * 1000000 + 250000);
  VariableSet vars;
  vars.set("NowYear", std::string("kept"));
  // setDateTime adds names formed from the prefix plus Year, Month, Day, Hour, Minute, Second and
  // WeekDay. The numbers are unpadded and the weekday is a short name. Because it uses set, the
  // existing NowYear stays "kept".
  vars.setDateTime("Now", time, false);
  const struct { const char* name; const char* text; } cases[] = {
      {"NowYear", "kept"}, {"NowMonth", "2"},  {"NowDay", "29"},       {"NowHour", "13"},
      {"NowMinute", "5"},  {"NowSecond", "9"}, {"NowWeekDay", "Thu"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.text) << c.name;
  vars.assignDateTime("Now", time, false);
  EXPECT_EQ(vars.get("NowYear"), "2024");
  // Any time zone offset keeps this instant (13:05 UTC) within 2024, so the local year check holds
  // wherever the test runs.
  vars.assignDateTime("Local", time, true);
  EXPECT_EQ(vars.get("LocalYear"), "2024");
}

TEST(VariableSet, LogRenderingShowsEveryVariable) {
  VariableSet vars;
  for (int i = 0; i < 7; ++i) vars.set("V" + std::to_string(i), i);
  std::ostringstream text;
  Log::ValueWriter writer(text);
  Log::LogValue<VariableSet>(vars).write(writer);
  // The log form shows the entry count and then every pair in name order.
  EXPECT_EQ(text.str(), "[VariableSet: Vars=[(map:7) V0=0 V1=1 V2=2 V3=3 V4=4 V5=5 V6=6]]");
}

}  // namespace
