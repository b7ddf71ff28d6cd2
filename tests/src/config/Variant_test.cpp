/*
 * Tests OEM::Variant, a value tagged with one of eight types. Each getter answers a fixed sentinel
 * when the tag differs, and each setter refuses another type and leaves the value as it was. A
 * string list keeps its items and a selection, which is -1 when nothing can be selected. A blob
 * with no bytes has null data and size 0. Copies are deep, and assign needs the same tag and, for
 * lists, the same items.
 */
#include "Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using OEM::Variant;

namespace {

// Floats are compared by their bits through memcpy, so a NaN sentinel can be checked exactly; ==
// never holds for NaN.
uint32_t bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The same bit comparison for doubles, over 64 bits.
uint64_t bitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Builds the list "a", "b", "c"; a selection out of range, such as 5, gives -1, as
// StringListSelection checks.
Variant makeList(int32_t selected = 0) {
  const std::vector<std::string> items = {"a", "b", "c"};
  return Variant(items.begin(), items.end(), selected);
}

}  // namespace

// There is one variant of each type; every getter must answer its sentinel for each variant whose
// tag differs.
TEST(Variant, GettersAnswerTheirSentinelForEveryOtherType) {
  const std::vector<std::string> items = {"x"};
  const uint8_t bytes[] = {1, 2};
  const Variant variants[] = {
      Variant(true),  Variant(int32_t(7)), Variant(int64_t(8)),
      Variant(1.5f),  Variant(2.5),        Variant(std::string("s")),
      Variant(items.begin(), items.end(), 0), Variant(bytes, sizeof(bytes)),
  };
  for (const Variant& v : variants) {
    // Labels a failure with the type, so the failing variant can be told apart.
    SCOPED_TRACE(v.getType());
    if (v.getType() != OEM::vtBool) {
      EXPECT_FALSE(v.getBool());
    }
    if (v.getType() != OEM::vtInt32) {
      EXPECT_EQ(v.getInt(), -1);
    }
    if (v.getType() != OEM::vtInt64) {
      EXPECT_EQ(v.getInt64(), -1);
    }
    if (v.getType() != OEM::vtFloat) {
      // Compared bit for bit, because a NaN never equals itself.
      EXPECT_EQ(bitsOf(v.getFloat()), 0x7FA00000u);
    }
    if (v.getType() != OEM::vtDouble) {
      EXPECT_EQ(bitsOf(v.getDouble()), 0x7FF4000000000000ull);
    }
    if (v.getType() != OEM::vtString) {
      EXPECT_EQ(v.getString(), "");
    }
    if (v.getType() != OEM::vtStringList) {
      EXPECT_EQ(v.getSelectedIndex(), -1);
      EXPECT_EQ(v.getItemCount(), -1);
      EXPECT_EQ(v.getItem(0), "");
      EXPECT_EQ(v.indexOf("x"), -1);
    }
    if (v.getType() != OEM::vtBinary) {
      EXPECT_EQ(v.getBlobData(), nullptr);
      EXPECT_EQ(v.getBlobSize(), 0u);
    }
  }
  EXPECT_TRUE(variants[0].getBool());
  EXPECT_EQ(variants[1].getInt(), 7);
  EXPECT_EQ(variants[2].getInt64(), 8);
  EXPECT_EQ(variants[3].getFloat(), 1.5f);
  EXPECT_EQ(variants[4].getDouble(), 2.5);
  EXPECT_EQ(variants[5].getString(), "s");
  EXPECT_EQ(variants[6].getItem(0), "x");
  EXPECT_EQ(memcmp(variants[7].getBlobData(), bytes, sizeof(bytes)), 0);
}

TEST(Variant, SettersRefuseAnotherType) {
  Variant f(1.25f);
  EXPECT_FALSE(f.setInt(5));
  EXPECT_FALSE(f.setBool(true));
  EXPECT_FALSE(f.setString("x"));
  EXPECT_FALSE(f.setBlob("x", 1));
  // selectIndex also fails on a variant that holds no list.
  EXPECT_FALSE(f.selectIndex(0));
  EXPECT_EQ(f.getType(), OEM::vtFloat);
  EXPECT_EQ(f.getFloat(), 1.25f);
  EXPECT_TRUE(f.setFloat(2.0f));
  EXPECT_EQ(f.getFloat(), 2.0f);

  Variant s("text");
  EXPECT_EQ(s.getType(), OEM::vtString);
  EXPECT_TRUE(s.set(std::string("other")));
  EXPECT_EQ(s.getString(), "other");
  // A string variant takes set(std::string) but refuses set(int32_t).
  EXPECT_FALSE(s.set(int32_t(3)));
}

TEST(Variant, StringListSelection) {
  Variant list = makeList();
  EXPECT_EQ(list.getItemCount(), 3);
  EXPECT_EQ(list.getItem(2), "c");
  EXPECT_EQ(list.getItem(3), "");
  EXPECT_EQ(list.getItem(-1), "");
  EXPECT_EQ(list.indexOf("b"), 1);
  EXPECT_EQ(list.indexOf("B"), -1);

  // Each step sets by index or by item; a failed set keeps the old selection, so index 3 on three
  // items fails and leaves 2.
  const struct { bool byIndex; int32_t index; const char* item; bool ok; int32_t selected; } steps[] = {
      {true, 2, "", true, 2},   {true, 3, "", false, 2},  {true, -1, "", false, 2},
      {false, 0, "a", true, 0}, {false, 0, "c", true, 2}, {false, 0, "x", false, 2},
  };
  for (const auto& step : steps) {
    // On a list, set(int32_t) selects by index and set(std::string) selects the matching item.
    const bool ok = step.byIndex ? list.set(step.index) : list.set(std::string(step.item));
    EXPECT_EQ(ok, step.ok);
    EXPECT_EQ(list.getSelectedIndex(), step.selected);
  }
  // Setting a string on a list only selects; the items stay.
  EXPECT_EQ(list.getItemCount(), 3);

  const std::vector<std::string> none;
  // An empty list has nothing to select, so even 0 gives -1.
  EXPECT_EQ(Variant(none.begin(), none.end(), 0).getSelectedIndex(), -1);
  EXPECT_EQ(makeList(5).getSelectedIndex(), -1);
}

TEST(Variant, EmptyBinary) {
  const char byte = 'x';
  // A zero size or a null pointer each give an empty blob.
  const Variant cases[] = {Variant(&byte, 0), Variant(nullptr, 10)};
  for (const Variant& v : cases) {
    EXPECT_EQ(v.getType(), OEM::vtBinary);
    EXPECT_EQ(v.getBlobData(), nullptr);
    EXPECT_EQ(v.getBlobSize(), 0u);
  }
  Variant blob(&byte, 1);
  // setBlob with null still succeeds, and it empties the blob.
  EXPECT_TRUE(blob.setBlob(nullptr, 3));
  EXPECT_EQ(blob.getBlobData(), nullptr);
  EXPECT_EQ(blob.getBlobSize(), 0u);
}

TEST(Variant, CopiesAreDeep) {
  Variant list = makeList(1);
  Variant listCopy(list);
  EXPECT_EQ(listCopy.getItemCount(), 3);
  EXPECT_EQ(listCopy.getItem(2), "c");
  EXPECT_EQ(listCopy.getSelectedIndex(), 1);

  Variant text(std::string("abc"));
  Variant textCopy(text);
  text.setString("changed");
  EXPECT_EQ(textCopy.getString(), "abc");

  const uint8_t bytes[] = {9, 8, 7};
  Variant blob(bytes, 3);
  Variant blobCopy(blob);
  // Different pointers show that the copy owns its own bytes.
  EXPECT_NE(blobCopy.getBlobData(), blob.getBlobData());
  EXPECT_EQ(blobCopy.getBlobSize(), 3u);
  EXPECT_EQ(memcmp(blobCopy.getBlobData(), bytes, 3), 0);

  Variant emptyBlob(nullptr, 0);
  Variant emptyCopy(emptyBlob);
  EXPECT_EQ(emptyCopy.getBlobData(), nullptr);
}

TEST(Variant, AssignKeepsTheTagAndTheListItems) {
  Variant target(int32_t(1));
  // An int64 value is refused even though it fits, and target keeps 1.
  EXPECT_FALSE(target.assign(Variant(int64_t(2))));
  EXPECT_EQ(target.getInt(), 1);
  EXPECT_TRUE(target.assign(Variant(int32_t(3))));
  EXPECT_EQ(target.getInt(), 3);

  Variant list = makeList(0);
  EXPECT_TRUE(list.assign(makeList(2)));
  EXPECT_EQ(list.getSelectedIndex(), 2);
  const std::vector<std::string> other = {"a", "b", "d"};
  // A list whose items differ is refused; its selection and items stay.
  EXPECT_FALSE(list.assign(Variant(other.begin(), other.end(), 1)));
  EXPECT_EQ(list.getSelectedIndex(), 2);
  EXPECT_EQ(list.getItem(2), "c");

  const uint8_t bytes[] = {1, 2, 3, 4};
  Variant blob(bytes, 1);
  EXPECT_TRUE(blob.assign(Variant(bytes, 4)));
  EXPECT_EQ(blob.getBlobSize(), 4u);
  // Assigning a blob to itself succeeds and keeps its four bytes.
  EXPECT_TRUE(blob.assign(blob));
  EXPECT_EQ(memcmp(blob.getBlobData(), bytes, 4), 0);
}
