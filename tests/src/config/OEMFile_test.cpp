/*
 * Tests the reader and writer of the OEM binary configuration format against byte strings built by
 * small helpers. The helpers produce big-endian integers, 16-bit-length texts, value records
 * framed by "VB"/"VE" with a one-byte tag, and group records framed by KWGB/KWGM/KWGE with 16-bit
 * counts, all wrapped in 7-byte begin and end markers. Tests either fill a tree through Group and
 * Variant, save it through a MemoryStream and compare bytes, or load bytes and inspect the tree
 * through OEMData lookups. Other tests push labels, counts, nesting and block lengths to the
 * limits of their fields. A replacement array new/delete and a fault-driven mapping class let one
 * test hand the writer a 4 GiB blob.
 */
#include "Group.h"
#include "../MemoryStream.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using OEM::Group;
using OEM::OEMData;
using OEM::Value;
using OEM::Variant;

namespace {

// Builders for the expected bytes, written from the format's description.
std::string be(uint64_t value, int size) {
  // Emits size bytes, most significant first: be(0x0102, 2) gives "\x01\x02", and bits above 8 *
  // size are dropped, so u16(0x10001) gives "\x00\x01".
  std::string bytes;
  for (int i = size - 1; i >= 0; --i) bytes += char((value >> (8 * i)) & 0xFF);
  return bytes;
}
std::string u16(uint64_t value) { return be(value, 2); }
std::string u32(uint64_t value) { return be(value, 4); }
// A 16-bit length followed by the bytes: text("bc") is "\x00\x02bc", and text("") is just two zero
// bytes.
std::string text(const std::string& s) { return u16(s.size()) + s; }

// The payload carries no length of its own, so a reader must know from the tag alone how many
// bytes follow before "VE".
std::string valueRecord(uint8_t tag, const std::string& label, const std::string& payload) {
  return "VB" + std::string(1, char(tag)) + text(label) + payload + "VE";
}

std::string groupRecord(const std::string& label, const std::vector<std::string>& values,
                        const std::vector<std::string>& groups) {
  // Layout: label, value count, the values, "KWGM", child group count, the children, "KWGE"; both
  // counts are 16 bits, which is why 65536 entries cannot be written.
  std::string record = "KWGB" + text(label) + u16(values.size());
  for (const std::string& value : values) record += value;
  record += "KWGM" + u16(groups.size());
  for (const std::string& group : groups) record += group;
  return record + "KWGE";
}

// The root group record sits between the two 7-byte markers.
std::string file(const std::string& root) { return "KWOEMB0" + root + "KWOEME0"; }

// A file with a value of every tag, type texts, a nested group and empty texts
// and blocks.
std::string everyTagFile() {
  // Payload per tag as used here: 0 one byte, 1 and 3 four bytes, 2 and 4 eight bytes, 5 a text, 6
  // an item count, the items and a 16-bit selected index, 7 a 32-bit length and the bytes.
  const std::string values[] = {
      valueRecord(0, "Flag", "\x01"),
      valueRecord(0, "Off", std::string(1, '\0')),
      valueRecord(1, "Count", u32(0xFFFFFFFE)),
      valueRecord(2, "Big", be(0x0102030405060708ull, 8)),
      valueRecord(3, "Ratio", u32(0x3FC00000)),
      valueRecord(4, "Precise", be(0xC002000000000000ull, 8)),
      valueRecord(5, "Name|Text", text("Qiv")),
      valueRecord(5, "Blank", text("")),
      valueRecord(6, "Choices", u16(2) + text("a") + text("bc") + u16(1)),
      valueRecord(6, "None", u16(0) + u16(0xFFFF)),
      valueRecord(7, "Logo", u32(4) + "\x89PNG"),
      valueRecord(7, "Empty", u32(0)),
  };
  // Name "Settings" and type "Group|X": only the first '|' splits, and the rest stays in the type.
  const std::string settings = groupRecord(
      "Settings|Group|X", {valueRecord(5, "ConfigFile", text("~/.config/qiv/config.xml"))},
      {groupRecord("Inner", {}, {})});
  // The root group has an empty label and holds all twelve values and the one child group.
  return file(groupRecord("", std::vector<std::string>(std::begin(values), std::end(values)), {settings}));
}

// Must add entries in the same order as everyTagFile, because the writer test compares bytes and
// so fixes the order in which the writer emits values and groups.
void fillEveryTag(Group& root) {
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  const std::vector<std::string> items = {"a", "bc"};
  const std::vector<std::string> none;
  root.addValue("Flag", Variant(true), "");
  root.addValue("Off", Variant(false), "");
  root.addValue("Count", Variant(int32_t(-2)), "");
  root.addValue("Big", Variant(int64_t(0x0102030405060708ll)), "");
  root.addValue("Ratio", Variant(1.5f), "");
  root.addValue("Precise", Variant(-2.25), "");
  root.addValue("Name", Variant("Qiv"), "Text");
  root.addValue("Blank", Variant(""), "");
  // A list from an iterator range, with item 1 ("bc") selected.
  root.addValue("Choices", Variant(items.begin(), items.end(), 1), "");
  root.addValue("None", Variant(none.begin(), none.end(), 0), "");
  root.addValue("Logo", Variant(png, sizeof(png)), "");
  // An empty blob; it is written as a zero length and read back with null data.
  root.addValue("Empty", Variant(nullptr, 0), "");
  root.addGroup("Settings", "Group|X");
  root.group("Settings")->addValue("ConfigFile", Variant("~/.config/qiv/config.xml"), "");
  root.group("Settings")->addGroup("Inner", "");
}

bool load(OEMData& data, const std::string& bytes) {
  MemoryStream stream(bytes);
  return data.load(stream);
}

// Returns whatever reached the stream even when saving fails, so tests can check that a refused
// save wrote nothing.
std::string save(const OEMData& data, bool* ok = nullptr) {
  MemoryStream stream;
  const bool saved = data.save(stream);
  if (ok) *ok = saved;
  return stream.bytes();
}

// What every failed load must leave behind, even after an earlier successful load into the same
// OEMData.
void expectEmptyRoot(const OEMData& data) {
  EXPECT_EQ(data.getRoot().getName(), "");
  EXPECT_EQ(data.getRoot().groupCount(), 0);
  EXPECT_EQ(data.getRoot().valueCount(), 0);
}

// Nesting levels of group records, the outermost counting as one.
std::string nestedFile(int levels) {
  // For levels 3: two group headers, each announcing no values and one child, then an empty
  // innermost group, then two "KWGE"; levels 1 gives a single empty group record.
  std::string head, tail;
  for (int i = 1; i < levels; ++i) {
    head += "KWGB" + text("g") + u16(0) + "KWGM" + u16(1);
    tail += "KWGE";
  }
  return file(head + groupRecord("g", {}, {}) + tail);
}

}  // namespace

// The writer's output must equal the bytes built independently from the helpers.
TEST(OEMFile, WriterProducesTheFormatByteForByte) {
  OEMData data;
  fillEveryTag(data.getRoot());
  bool ok = false;
  const std::string bytes = save(data, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(bytes, everyTagFile());
}

// Loading and then saving must give back the same bytes, so the reader keeps everything the writer
// emits.
TEST(OEMFile, ReaderBuildsTheTreeAndSavingGivesTheFileBack) {
  OEMData data;
  ASSERT_TRUE(load(data, everyTagFile()));
  const Group& root = data.getRoot();
  ASSERT_EQ(root.valueCount(), 12);
  EXPECT_TRUE(data.getValue("Flag")->getVariant().getBool());
  EXPECT_EQ(data.getValue("Off")->getVariant().getType(), OEM::vtBool);
  EXPECT_FALSE(data.getValue("Off")->getVariant().getBool());
  EXPECT_EQ(data.getValue("Count")->getVariant().getInt(), -2);
  EXPECT_EQ(data.getValue("Big")->getVariant().getInt64(), 0x0102030405060708ll);
  EXPECT_EQ(data.getValue("Ratio")->getVariant().getFloat(), 1.5f);
  EXPECT_EQ(data.getValue("Precise")->getVariant().getDouble(), -2.25);
  EXPECT_EQ(data.getValue("Name")->getVariant().getString(), "Qiv");
  EXPECT_EQ(data.getValue("Name")->getType(), "Text");
  // An empty string payload still yields a string value, not an empty or missing one.
  EXPECT_EQ(data.getValue("Blank")->getVariant().getType(), OEM::vtString);
  const Variant& choices = data.getValue("Choices")->getVariant();
  EXPECT_EQ(choices.getItemCount(), 2);
  EXPECT_EQ(choices.getItem(1), "bc");
  EXPECT_EQ(choices.getSelectedIndex(), 1);
  EXPECT_EQ(data.getValue("None")->getVariant().getSelectedIndex(), -1);
  const Variant& logo = data.getValue("Logo")->getVariant();
  ASSERT_EQ(logo.getBlobSize(), 4u);
  EXPECT_EQ(std::string(static_cast<const char*>(logo.getBlobData()), 4), "\x89PNG");
  EXPECT_EQ(data.getValue("Empty")->getVariant().getBlobData(), nullptr);
  const Group* settings = data.getGroup("Settings");
  EXPECT_EQ(settings->getType(), "Group|X");
  // Loaded groups and values are linked to their parents.
  EXPECT_EQ(settings->getParent(), &root);
  EXPECT_EQ(settings->value(0)->getParent(), settings);
  // Paths may start with '/' and step through groups by name.
  EXPECT_EQ(data.getValue("/Settings/ConfigFile")->getVariant().getString(), "~/.config/qiv/config.xml");
  EXPECT_EQ(data.getGroup("Settings/Inner")->groupCount(), 0);

  EXPECT_EQ(save(data), everyTagFile());
}

// The end marker's 7 bytes must be present, but their content is not checked and trailing bytes
// are ignored; 6 bytes are not enough.
TEST(OEMFile, EndMarkerIsRequiredButNotCompared) {
  const std::string emptyRoot = "KWOEMB0" + groupRecord("", {}, {});
  const struct { std::string bytes; bool loads; } cases[] = {
      {emptyRoot + "KWOEME0", true},
      {emptyRoot + "1234567", true},
      {emptyRoot + "KWOEME0 and anything after", true},
      {emptyRoot + "KWOEME", false},
      {emptyRoot, false},
  };
  for (const auto& c : cases) {
    OEMData data;
    EXPECT_EQ(load(data, c.bytes), c.loads) << c.bytes;
    // A file whose root is empty loads to the same state that a failed load leaves, so both
    // outcomes are checked the same way.
    expectEmptyRoot(data);
  }
}

// The name ends at the first '|' or NUL; the type is what follows a '|' before any NUL. So "A\0|B"
// gives name "A" and no type. When written back, "|type" is added only for a non-empty type.
TEST(OEMFile, LabelRules) {
  const struct { std::string label; const char* name; const char* type; bool kept; const char* written; } cases[] = {
      {"Name|Type|X", "Name", "Type|X", true, "Name|Type|X"},
      {"A|", "A", "", true, "A"},
      {std::string("Ab\0cd", 5), "Ab", "", true, "Ab"},
      {std::string("A\0|B", 4), "A", "", true, "A"},
      {"|T", "", "T", false, ""},
      {"", "", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream valueStream(valueRecord(1, c.label, u32(7)));
    // A standalone read returns an owned value with no parent.
    std::unique_ptr<Value> value(Value::readFrom(valueStream));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getName(), c.name);
    EXPECT_EQ(value->getType(), c.type);
    EXPECT_EQ(value->getParent(), nullptr);

    MemoryStream groupStream(groupRecord(c.label, {}, {}));
    std::unique_ptr<Group> group(Group::read(groupStream));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getName(), c.name);
    EXPECT_EQ(group->getType(), c.type);

    // Entries without a name are read and then dropped.
    OEMData data;
    // The reader accepts an entry without a name, but load drops it from the tree, so the counts
    // are 0 for the last two cases.
    ASSERT_TRUE(load(data, file(groupRecord("", {valueRecord(1, c.label, u32(7))},
                                            {groupRecord(c.label, {}, {})}))));
    EXPECT_EQ(data.getRoot().valueCount(), c.kept ? 1 : 0);
    EXPECT_EQ(data.getRoot().groupCount(), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(save(data), file(groupRecord("", {valueRecord(1, c.written, u32(7))},
                                             {groupRecord(c.written, {}, {})})));
    }
  }
}

// Duplicate names are kept in file order, and a name lookup gives the first one. A selected index
// of 2 with two items is out of range, so the list keeps its items and reports -1.
TEST(OEMFile, DuplicateNamesAndUnappliedSelections) {
  OEMData data;
  ASSERT_TRUE(load(data, file(groupRecord("", {
      valueRecord(1, "x", u32(1)), valueRecord(1, "x", u32(2)),
      valueRecord(6, "list", u16(2) + text("a") + text("bc") + u16(2)),
  }, {}))));
  EXPECT_EQ(data.getRoot().valueCount(), 3);
  EXPECT_EQ(data.getValue("x")->getVariant().getInt(), 1);
  EXPECT_EQ(data.getRoot().value(1)->getVariant().getInt(), 2);
  const Variant& list = data.getValue("list")->getVariant();
  EXPECT_EQ(list.getItemCount(), 2);
  EXPECT_EQ(list.getSelectedIndex(), -1);
}

// Each case first loads the good file into the same OEMData, so a failure must also clear the
// earlier content.
TEST(OEMFile, BadInputFailsAndLeavesAnEmptyRoot) {
  const std::string good = everyTagFile();
  std::vector<std::pair<std::string, std::string>> cases;
  for (size_t i = 0; i < 7; ++i) {
    std::string bytes = good;
    // Flipping bit 0x20 changes each marker byte in turn, and no corrupted begin marker may load.
    bytes[i] ^= 0x20;
    cases.emplace_back("begin marker byte " + std::to_string(i), bytes);
  }
  const struct { const char* what; std::string from; std::string to; } edits[] = {
      {"group start", "KWGB", "KWGb"},
      {"group middle", "KWGM", "KWGm"},
      {"group end", "KWGE", "KWGe"},
      {"value start", "VB", "VX"},
      {"value end", "VE", "vE"},
      {"type tag 8", "VB" + std::string(1, '\x05'), "VB" + std::string(1, '\x08')},
      {"bool byte 2", text("Flag") + "\x01", text("Flag") + "\x02"},
  };
  for (const auto& edit : edits) {
    std::string bytes = good;
    // Only the first occurrence is edited, so each edit hits the first record of its kind. The tag
    // edit turns the "Name|Text" record into an unknown tag 8. The bool edit puts 2 where only 0
    // or 1 are accepted.
    const size_t at = bytes.find(edit.from);
    ASSERT_NE(at, std::string::npos) << edit.what;
    bytes.replace(at, edit.from.size(), edit.to);
    cases.emplace_back(edit.what, bytes);
  }
  // Every proper prefix of the file, down to the empty one, must fail.
  for (size_t length = 0; length < good.size(); ++length)
    cases.emplace_back("cut at " + std::to_string(length), good.substr(0, length));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    OEMData data;
    ASSERT_TRUE(load(data, good));
    EXPECT_FALSE(load(data, c.second));
    expectEmptyRoot(data);
  }
}

// Reading into a group that already holds a value fails before consuming any byte and leaves its
// label unchanged.
TEST(OEMFile, ReadingIntoAGroupThatIsNotEmptyFails) {
  Group group;
  group.addValue("v", Variant(true), "");
  MemoryStream stream(groupRecord("g", {}, {}));
  EXPECT_FALSE(group.readFrom(stream));
  EXPECT_EQ(stream.getPosition(), 0);
  EXPECT_EQ(group.getName(), "");
  MemoryStream bad("KWGX");
  // A wrong group marker makes the static reader return null.
  EXPECT_EQ(Group::read(bad), nullptr);
}

#ifdef __SANITIZE_ADDRESS__
// Through a sanitizer hook, these record the largest single allocation made while the hooks are
// installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                        void (*)(const volatile void*));
namespace {
size_t largestAllocation = 0;
void noteAllocation(const volatile void*, size_t size) {
  largestAllocation = std::max(largestAllocation, size);
}
void noteRelease(const volatile void*) {}
}  // namespace
#endif

// The reader must fail on the missing block without allocating anything near the announced length;
// with the hooks, the largest allocation must stay under 1 MiB.
TEST(OEMFile, BlockLengthDoesNotDecideTheAllocation) {
  // A few bytes announcing a block of 4 GiB - 1 that is not there.
  const std::string record = "VB" + std::string(1, '\x07') + text("b") + u32(0xFFFFFFFF);
#ifdef __SANITIZE_ADDRESS__
  // Static, so the hooks are installed once per process even when the test repeats; the test takes
  // a positive result as success.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease) > 0;
  ASSERT_TRUE(installed);
  largestAllocation = 0;
#endif
  MemoryStream stream(record);
  EXPECT_EQ(Value::readFrom(stream), nullptr);
  OEMData data;
  EXPECT_FALSE(load(data, file(groupRecord("", {record}, {}))));
  expectEmptyRoot(data);
#ifdef __SANITIZE_ADDRESS__
  EXPECT_LT(largestAllocation, 1u << 20);
#endif

  // A block larger than one piece of reading still arrives whole.
  std::string bytes(200000, '\0');
  // Byte values cycle with the position, so a piece copied to the wrong place or dropped would not
  // compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  MemoryStream big(valueRecord(7, "b", u32(bytes.size()) + bytes));
  std::unique_ptr<Value> value(Value::readFrom(big));
  ASSERT_TRUE(value);
  ASSERT_EQ(value->getVariant().getBlobSize(), bytes.size());
  EXPECT_EQ(std::string(static_cast<const char*>(value->getVariant().getBlobData()), bytes.size()), bytes);
}

// MaxNesting counts the root as level 1; a file exactly that deep loads, and saving it gives the
// same bytes.
TEST(OEMFile, NestingIsBounded) {
  OEMData data;
  EXPECT_TRUE(load(data, nestedFile(Group::MaxNesting)));
  const Group* deepest = &data.getRoot();
  int levels = 1;
  while (deepest->groupCount()) deepest = deepest->group(0), ++levels;
  EXPECT_EQ(levels, Group::MaxNesting);
  // What was read can be written back.
  EXPECT_EQ(save(data), nestedFile(Group::MaxNesting));

  // Both one level too many and 100000 levels must fail cleanly and leave an empty root, not run
  // out of stack.
  for (int tooDeep : {Group::MaxNesting + 1, 100000}) {
    EXPECT_FALSE(load(data, nestedFile(tooDeep))) << tooDeep;
    expectEmptyRoot(data);
  }
  // Dropping the 7-byte begin marker leaves the bare root group record, so Group::readFrom on its
  // own must apply the same limit.
  MemoryStream stream(nestedFile(Group::MaxNesting + 1).substr(7));
  Group group;
  EXPECT_FALSE(group.readFrom(stream));

  // The writer refuses what the reader would refuse.
  OEMData built;
  Group* g = &built.getRoot();
  // The root plus MaxNesting nested groups is one level more than the reader accepts, so saving
  // must fail and write nothing.
  for (int i = 1; i < Group::MaxNesting + 1; ++i) {
    g->addGroup("g", "");
    g = g->group(0);
  }
  bool ok = true;
  EXPECT_EQ(save(built, &ok), "");
  EXPECT_FALSE(ok);
}

// The 16-bit fields take 65535 but not 65536. A label of 65535 characters plus "|t" is 65537 long,
// so a type can push an otherwise fitting name over the limit.
TEST(OEMFile, WriterRefusesWhatDoesNotFitItsFields) {
  const std::string longText(65536, 'x');
  const std::string longest(65535, 'x');
  const std::vector<std::string> longItem = {"a", longText};
  const std::vector<std::string> manyItems(65536, "i");
  const std::vector<std::string> mostItems(65535, "i");
  const struct { const char* what; std::function<void(Group&)> fill; bool fits; } cases[] = {
      {"group label", [&](Group& g) { g.addGroup(longText, ""); }, false},
      {"group label with type", [&](Group& g) { g.addGroup(longest, "t"); }, false},
      {"value label", [&](Group& g) { g.addValue(longText, Variant(true), ""); }, false},
      {"string", [&](Group& g) { g.addValue("s", Variant(longText), ""); }, false},
      {"list item", [&](Group& g) { g.addValue("l", Variant(longItem.begin(), longItem.end(), 0), ""); }, false},
      {"list items", [&](Group& g) { g.addValue("l", Variant(manyItems.begin(), manyItems.end(), 0), ""); }, false},
      {"values", [&](Group& g) { for (int i = 0; i < 65536; ++i) g.addValue("v", Variant(true), ""); }, false},
      {"groups", [&](Group& g) { for (int i = 0; i < 65536; ++i) g.addGroup("g", ""); }, false},
      {"longest string", [&](Group& g) { g.addValue("s", Variant(longest), ""); }, true},
      {"most items", [&](Group& g) { g.addValue("l", Variant(mostItems.begin(), mostItems.end(), 0), ""); }, true},
      {"most values", [&](Group& g) { for (int i = 0; i < 65535; ++i) g.addValue("v", Variant(true), ""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OEMData data;
    data.getRoot().addGroup("child", "");
    // Entries go into a child group, so a refusal must come from inside the tree and not only from
    // the root.
    c.fill(*data.getRoot().group(0));
    // Starts as the opposite of the expected outcome, so the check proves that save set it.
    bool ok = !c.fits;
    const std::string bytes = save(data, &ok);
    EXPECT_EQ(ok, c.fits);
    if (c.fits) {
      // Whatever the writer accepts, the reader takes back unchanged.
      OEMData again;
      EXPECT_TRUE(load(again, bytes));
      EXPECT_EQ(save(again), bytes);
    } else {
      EXPECT_EQ(bytes, "");
      MemoryStream stream;
      // The group's own writer also refuses before writing any byte.
      EXPECT_FALSE(data.getRoot().group(0)->writeTo(stream));
      EXPECT_EQ(stream.bytes(), "");
    }
  }
  for (const std::string* s : {&longText, &longest}) {
    MemoryStream stream;
    // A value made directly, with no parent, is checked the same way: 65535 characters are
    // written, 65536 give false and no bytes.
    EXPECT_EQ(Value(nullptr, "s", "", Variant(*s)).writeTo(stream), s == &longest);
    EXPECT_EQ(stream.bytes().empty(), s != &longest);
  }
}

// A write limit makes the stream accept only that many bytes; save must report failure at every
// cut, from none to one byte short.
TEST(OEMFile, ShortWritesFail) {
  OEMData data;
  fillEveryTag(data.getRoot());
  const size_t size = everyTagFile().size();
  for (size_t limit : {size_t(0), size_t(3), size_t(7), size_t(20), size / 2, size - 7, size - 1}) {
    MemoryStream stream;
    stream.setWriteLimit(limit);
    EXPECT_FALSE(data.save(stream)) << limit;
  }
}

namespace {

// The test of a block of 4 GiB copies one, which no test may hold: the copy
// comes from, and goes into, a range that keeps only the last few megabytes
// read or written there. Its addresses are reserved without access; a fault
// in it maps there a piece of memory, the same piece each time (read-only
// for the source), and takes off the piece mapped longest ago, so that no
// more than kMapped pieces are mapped at once. The source reads as zeros; a
// copy of zeros loses nothing, and what it writes is never read. Neither
// an anonymous mapping (a kernel may give every page read a page of memory
// of its own: one seen here does) nor one piece mapped all over (each
// mapping counts in the resident size) would keep 4 GiB from being counted.
// The program's array new hands the copy's range out where the test asks for
// it, and its array delete frees nothing of it.
class UnkeptArray {
 public:
  // FReserved rounds the size up to whole pieces: 0xFFFFFFFF bytes becomes 4 GiB, that is 2048
  // pieces of 2 MiB. Any failed step returns early without registering, so made() reports false
  // and errno still holds the cause.
  UnkeptArray(uint64_t size, bool writable)
      : FSize(size), FReserved((size + kPiece - 1) / kPiece * kPiece), FWritable(writable) {
    // The single piece of memory behind every mapping of this array.
    FPiece = memfd_create("unkept-array", MFD_CLOEXEC);
    if (FPiece < 0 || ftruncate(FPiece, kPiece) != 0) return;
    // Reserved without access, so the first touch of any piece faults into onFault.
    void* base = mmap(nullptr, FReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    FBase = static_cast<uint8_t*>(base);
    // At most two arrays can be registered; a third stays unmade.
    UnkeptArray** free = std::find(std::begin(FCurrent), std::end(FCurrent), nullptr);
    if (free == std::end(FCurrent)) return;
    // The handler is installed only when no other array is registered; otherwise it is already in
    // place and FPrevious must not be overwritten with it.
    if (free == std::begin(FCurrent) && FCurrent[1] == nullptr) {
      struct sigaction fault = {};
      fault.sa_sigaction = onFault;
      fault.sa_flags = SA_SIGINFO;
      sigemptyset(&fault.sa_mask);
      if (sigaction(SIGSEGV, &fault, &FPrevious) != 0) return;
    }
    *free = this;
  }
  // Unregisters and, when the last array leaves, puts the saved handler back before the range is
  // unmapped.
  ~UnkeptArray() {
    UnkeptArray** mine = std::find(std::begin(FCurrent), std::end(FCurrent), this);
    if (mine != std::end(FCurrent)) {
      *mine = nullptr;
      if (FCurrent[0] == nullptr && FCurrent[1] == nullptr) sigaction(SIGSEGV, &FPrevious, nullptr);
    }
    if (FBase) munmap(FBase, FReserved);
    if (FPiece >= 0) close(FPiece);
  }
  UnkeptArray(const UnkeptArray&) = delete;
  UnkeptArray& operator=(const UnkeptArray&) = delete;

  // True only for an array that got a slot, which requires every step of construction to succeed.
  bool made() const { return std::find(std::begin(FCurrent), std::end(FCurrent), this) != std::end(FCurrent); }
  uint8_t* data() const { return FBase; }

  // The next new[] of the array's length on this thread answers the array;
  // a delete[] of it frees nothing.
  void serveNextArray() { tServed = this; }
  // delete[] receives exactly the pointer that new[] returned, so comparing with the base is
  // enough.
  static bool holds(const void* array) {
    for (const UnkeptArray* current : FCurrent) {
      if (current && array == current->FBase) return true;
    }
    return false;
  }
  // Serves one matching allocation per thread: the size must equal FSize, and tServed is cleared
  // so that later arrays of that size go to the library.
  static void* serve(size_t size) {
    UnkeptArray* served = tServed;
    if (!served || !served->made() || size != served->FSize) return nullptr;
    tServed = nullptr;
    return served->FBase;
  }

 private:
  // 2 MiB per piece; with kMapped 4, no more than 8 MiB of one array is mapped at a time.
  static constexpr size_t kPiece = 2 << 20;
  static constexpr int kMapped = 4;

  // The unsigned difference stays below FReserved only for addresses inside the reserved range.
  static void onFault(int, siginfo_t* info, void*) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    UnkeptArray* array = nullptr;
    for (UnkeptArray* current : FCurrent) {
      const uintptr_t base = current ? reinterpret_cast<uintptr_t>(current->FBase) : 0;
      if (current && address >= base && address - base < current->FReserved) array = current;
    }
    // Restoring the previous handler and returning reruns the faulting access, which then faults
    // under that handler.
    if (!array) {
      // Not ours: the fault comes back to the handler before this one.
      sigaction(SIGSEGV, &FPrevious, nullptr);
      return;
    }
    // Rounds down to the start of the piece: an address 5 MiB past the base maps the piece at 4
    // MiB.
    uint8_t* const piece = array->FBase + (address - reinterpret_cast<uintptr_t>(array->FBase)) / kPiece * kPiece;
    // FMapped is a ring and FNext its oldest slot; that piece is put back to no access before its
    // slot is reused, which keeps the count at kMapped.
    uint8_t*& oldest = array->FMapped[array->FNext];
    // Straight system calls: a sanitizer's wrappers would mark the range.
    if (oldest)
      syscall(SYS_mmap, oldest, kPiece, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    // oldest is a reference into FMapped, so this records the new piece in the slot just freed.
    oldest = piece;
    array->FNext = (array->FNext + 1) % kMapped;
    // The source stays read-only, and the copy gets write access.
    const int access = array->FWritable ? PROT_READ | PROT_WRITE : PROT_READ;
    // Every piece maps offset 0 of the same memory file, so all pieces share their bytes. If the
    // mapping fails, the previous handler takes the rerun fault instead of looping here.
    if (syscall(SYS_mmap, piece, kPiece, access, MAP_SHARED | MAP_FIXED, array->FPiece, 0) !=
        reinterpret_cast<long>(piece))
      sigaction(SIGSEGV, &FPrevious, nullptr);
  }

  // The source and the copy.
  static UnkeptArray* FCurrent[2];
  // The handler that was in place before the first array registered.
  static struct sigaction FPrevious;
  // Set by serveNextArray and consumed by serve on the same thread only.
  static thread_local UnkeptArray* tServed;

  const uint64_t FSize;
  const uint64_t FReserved;
  const bool FWritable;
  int FPiece = -1;
  uint8_t* FBase = nullptr;
  // Start addresses of the pieces mapped now; null slots are free.
  uint8_t* FMapped[kMapped] = {};
  int FNext = 0;
};

UnkeptArray* UnkeptArray::FCurrent[2] = {};
struct sigaction UnkeptArray::FPrevious;
thread_local UnkeptArray* UnkeptArray::tServed = nullptr;

// The allocation function that the program's own below stands in front of.
template <typename Function>
Function replaced(const char* name) {
  // RTLD_NEXT finds the definition after this program's, that is, the library's. Without it,
  // nothing could allocate, so the process aborts.
  const Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (!next) abort();
  return next;
}

}  // namespace

void* operator new[](size_t size) {
  if (void* served = UnkeptArray::serve(size)) return served;
  // "_Znam" is the mangled name of the library's operator new[](size_t), resolved once on first
  // use.
  static const auto allocate = replaced<void* (*)(size_t)>("_Znam");
  return allocate(size);
}

void operator delete[](void* array) noexcept {
  // The array's range belongs to UnkeptArray and is unmapped by its destructor, never by a delete.
  if (UnkeptArray::holds(array)) return;
  static const auto release = replaced<void (*)(void*)>("_ZdaPv");
  release(array);
}

void operator delete[](void* array, size_t size) noexcept {
  if (UnkeptArray::holds(array)) return;
  // "_ZdaPvm" is the mangled name of the sized array delete.
  static const auto release = replaced<void (*)(void*, size_t)>("_ZdaPvm");
  release(array, size);
}

// The largest block the 32-bit length field holds is written; one byte more
// is refused before anything is written, by the value and by the whole file.
// The writes stop where the block's bytes would begin.
TEST(OEMFile, WriterRefusesABlockOfFourGibibytes) {
  const struct {
    uint64_t size;
    bool fits;
  } cases[] = {{0xFFFFFFFF, true}, {uint64_t(1) << 32, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const UnkeptArray source(c.size, false);
    ASSERT_TRUE(source.made()) << strerror(errno);
    UnkeptArray copy(c.size, true);
    ASSERT_TRUE(copy.made()) << strerror(errno);
    OEMData data;
    data.getRoot().addValue("huge", Variant(nullptr, 0), "");
    Value& value = *data.getRoot().value(0);
    // setBlob's array new of c.size bytes then receives the copy's range, which the next assertion
    // checks.
    copy.serveNextArray();
    ASSERT_TRUE(value.getVariant().setBlob(source.data(), c.size));
    ASSERT_EQ(value.getVariant().getBlobData(), copy.data());
    ASSERT_EQ(value.getVariant().getBlobSize(), c.size);

    const std::string head = "VB" + std::string(1, '\x07') + text("huge") + u32(c.size);
    MemoryStream record;
    // With the limit at the header's size, a fitting block gets its header written and then fails
    // on its first block byte; an oversized one is refused with nothing written.
    record.setWriteLimit(head.size());
    EXPECT_FALSE(value.writeTo(record));
    EXPECT_EQ(record.bytes(), c.fits ? head : "");

    // Begin marker, the root's header with an empty label and one value, then the value's header.
    const std::string fileHead = "KWOEMB0KWGB" + text("") + u16(1) + head;
    MemoryStream whole;
    whole.setWriteLimit(fileHead.size());
    EXPECT_FALSE(data.save(whole));
    EXPECT_EQ(whole.bytes(), c.fits ? fileHead : "");
  }
}
