/*
 * Checks ValueWriter, which writes a value in one of two forms: inline text into a stream, as
 * "[Class: Field=value ...]" with lists and maps cut to their first five entries unless a field
 * asks for all, or indented lines into a Lines vector, with one entry per field or element. In
 * line form objects carry an id from their address, so an object met a second time is only named.
 * LogValue<T> chooses how each type is written, and the test classes write their fields through
 * beginField and endField. inlineText and linesOf drive one writer over a single value and return
 * what it produced.
 */
#include "Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceEnums.h"
#include "Time.h"

namespace ValueWriterTest {

class Volume {
 public:
  // argsInFull is passed as the second argument of beginField for FArgs, which lifts the
  // five-entry cut in inline form.
  explicit Volume(bool argsInFull = false) : FArgsInFull(argsInFull) {}

  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FName", false);
    Log::LogValue<std::string>(FName).write(writer);
    writer.endField();
    writer.beginField("FBlockSize", false);
    Log::LogValue<unsigned>(FBlockSize).write(writer);
    writer.endField();
    writer.beginField("FArgs", FArgsInFull);
    Log::LogValue<std::vector<std::string>>(FArgs).write(writer);
    writer.endField();
    writer.beginField("FVars", false);
    Log::LogValue<std::map<std::string, std::string>>(FVars).write(writer);
    writer.endField();
  }

  std::string FName = "disk1";
  unsigned FBlockSize = 512;
  std::vector<std::string> FArgs{"a", "b", "c", "d", "e", "f", "g"};
  std::map<std::string, std::string> FVars{{"x", "1"}, {"y", "2"}};
  bool FArgsInFull;
};

// Holds a list deeper down, to show that writeAll reaches every level below.
class Shelf {
 public:
  // Passes true for the whole Volume, so its Args list is written in full although Volume itself
  // passes false.
  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FVolume", true);
    Log::LogValue<Volume>(FVolume).write(writer);
    writer.endField();
  }
  Volume FVolume;
};

// Variables are always written in full.
class Variables {
 public:
  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FVars", true);
    Log::LogValue<std::map<std::string, int>>(FVars).write(writer);
    writer.endField();
  }
  std::map<std::string, int> FVars;
};

class Empty {
 public:
  // Writes no field, so inline form gives "[Empty:]".
  void writeToLog(Log::ValueWriter&) const {}
};

class Node {
 public:
  virtual ~Node() = default;
  // Being virtual makes Node polymorphic, so a Disk reached through a Node reference or pointer is
  // named Disk.
  virtual void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FName", false);
    Log::LogValue<std::string>(FName).write(writer);
    writer.endField();
  }
  std::string FName = "n";
};

class Disk : public Node {
 public:
  void writeToLog(Log::ValueWriter& writer) const override {
    Node::writeToLog(writer);
    writer.beginField("FChildren", false);
    Log::LogValue<std::vector<const Node*>>(FChildren).write(writer);
    writer.endField();
  }
  std::vector<const Node*> FChildren;
};

// A plain enumeration with no printer is written as its number, e.g. fsFAT as 3.
enum EFileSystem { fsNone = 0, fsFAT = 3 };

template <typename T>
std::string inlineText(const T& value) {
  // The writer lives in a block, so the stream is read only after the writer has been destroyed.
  std::stringstream stream;
  {
    Log::ValueWriter writer(stream);
    Log::LogValue<T>(value).write(writer);
  }
  return stream.str();
}

template <typename T>
Log::ValueWriter::Lines linesOf(const T& value) {
  Log::ValueWriter::Lines lines;
  Log::ValueWriter writer(lines);
  Log::LogValue<T>(value).write(writer);
  // The last line stays pending until flushLine, so without this call the closing "}" would be
  // missing.
  writer.flushLine();
  return lines;
}

std::string id(const void* address) { return Log::ValueWriter::getObjectId(address); }

// Args shows its true count of 7 but only a to e unless written in full; the map's two entries fit
// under the cut.
TEST(ValueWriter, WorkedExampleInline) {
  EXPECT_EQ(inlineText(Volume()),
            "[Volume: Name=disk1 BlockSize=512 Args=[(list:7) a b c d e] Vars=[(map:2) x=1 y=2]]");
  EXPECT_EQ(inlineText(Volume(true)),
            "[Volume: Name=disk1 BlockSize=512 Args=[(list:7) a b c d e f g] Vars=[(map:2) x=1 y=2]]");
  // writeAll reaches lists at any depth below its field.
  EXPECT_EQ(inlineText(Shelf()),
            "[Shelf: Volume=[Volume: Name=disk1 BlockSize=512 Args=[(list:7) a b c d e f g] "
            "Vars=[(map:2) x=1 y=2]]]");
}

// Line form writes all seven elements with no cut, names containers as iterable<...> or
// keyvalue<...>, and writes map entries as "x -> 1", each nested one level deeper.
TEST(ValueWriter, WorkedExampleLines) {
  const Volume volume;
  const Log::ValueWriter::Lines expected = {
      {0, "Volume" + id(&volume) + "{"},
      {1, "Name=disk1"},
      {1, "BlockSize=512"},
      {1, "Args=iterable<string>" + id(&volume.FArgs) + "{"},
      {2, "a"}, {2, "b"}, {2, "c"}, {2, "d"}, {2, "e"}, {2, "f"}, {2, "g"},
      {1, "}"},
      {1, "Vars=keyvalue<string,string>" + id(&volume.FVars) + "{"},
      {2, "x -> 1"},
      {2, "y -> 2"},
      {1, "}"},
      {0, "}"},
  };
  EXPECT_EQ(linesOf(volume), expected);
}

TEST(ValueWriter, LinesModeDetails) {
  // An object reached twice: the second time only its name and address.
  Node shared;
  Disk disk;
  disk.FName = "d";
  // The same Node twice with a null between: lines form writes it in full the first time, then
  // only its name and id; inline form writes it in full each time.
  disk.FChildren = {&shared, nullptr, &shared};
  const Log::ValueWriter::Lines expected = {
      {0, "Disk" + id(&disk) + "{"},
      {1, "Name=d"},
      {1, "Children=iterable<Node const*>" + id(&disk.FChildren) + "{"},
      {2, "Node* -> Node" + id(&shared) + "{"},
      {3, "Name=n"},
      {2, "}"},
      {2, "Node* -> null"},
      {2, "Node* -> Node" + id(&shared)},
      {1, "}"},
      {0, "}"},
  };
  EXPECT_EQ(linesOf(disk), expected);
  // Inline mode writes it in full each time, and a null as "null".
  EXPECT_EQ(inlineText(disk), "[Disk: Name=d Children=[(list:3) [Node: Name=n] null [Node: Name=n]]]");

  std::unique_ptr<Empty> none;
  // A null smart pointer gives "smart_ptr<Empty> -> null" in line form and "null" inline.
  EXPECT_EQ(linesOf(none), (Log::ValueWriter::Lines{{0, "smart_ptr<Empty> -> null"}}));
  EXPECT_EQ(inlineText(none), "null");

  // A line is pending from the start, so a first flushLine adds an empty one.
  Log::ValueWriter::Lines lines;
  Log::ValueWriter writer(lines);
  writer.beginField("FName", false);
  writer.writeValueText("a b");
  writer.flushLine();
  // A line is pending from the start, so the first flushLine adds {0, ""}; line form does not
  // quote "a b".
  EXPECT_EQ(lines, (Log::ValueWriter::Lines{{0, ""}, {0, "Name=a b"}}));
}

// A leading F is stripped only when an uppercase letter follows, so "Flag", "F" and "fName" stay
// as they are; each field starts with a blank.
TEST(ValueWriter, FieldNames) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"FFileName", "FileName"}, {"FUnixTimeUS", "UnixTimeUS"}, {"Flag", "Flag"},
               {"F", "F"},                {"fName", "fName"},           {"Name", "Name"}};
  for (const auto& c : cases) {
    std::stringstream stream;
    Log::ValueWriter writer(stream);
    writer.beginField(c.name, false);
    writer.endField();
    EXPECT_EQ(stream.str(), std::string(" ") + c.shown + "=") << c.name;
  }
}

TEST(ValueWriter, InlineForms) {
  // Empty containers still show their count; a set comes out in its sorted order, and a six-entry
  // map stops after five.
  EXPECT_EQ(inlineText(std::vector<int>()), "[(list:0)]");
  EXPECT_EQ(inlineText(std::map<std::string, int>()), "[(map:0)]");
  EXPECT_EQ(inlineText(Empty()), "[Empty:]");
  EXPECT_EQ(inlineText(std::set<int>{3, 1, 2}), "[(list:3) 1 2 3]");
  EXPECT_EQ(inlineText(std::map<int, int>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}),
            "[(map:6) 1=1 2=2 3=3 4=4 5=5]");
  Variables variables;
  std::string all;
  for (int i = 10; i < 22; ++i) {
    variables.FVars["v" + std::to_string(i)] = i;
    all += " v" + std::to_string(i) + "=" + std::to_string(i);
  }
  // Variables asks for all, so all 12 entries appear although the cut is five.
  EXPECT_EQ(inlineText(variables), "[Variables: Vars=[(map:12)" + all + "]]");
  // Elements are escaped as values: blanks quoted, brackets and apostrophes escaped, and an empty
  // string leaves nothing after its blank.
  EXPECT_EQ(inlineText(std::vector<std::string>{"my disk", "a[1]", "it's", ""}),
            "[(list:4) 'my disk' a\\[1\\] it\\'s ]");

  // Counts stay decimal in a hexadecimal stream, which stays hexadecimal.
  std::stringstream stream;
  stream << std::hex;
  {
    Log::ValueWriter writer(stream);
    Log::LogValue<std::vector<int>>(std::vector<int>(17, 255)).write(writer);
  }
  stream << 16;
  // The count 17 is written in decimal while the elements keep the stream's hex and showbase, and
  // the 16 written afterwards is still 0x10.
  EXPECT_EQ(stream.str(), "[(list:17) 0xff 0xff 0xff 0xff 0xff]0x10");
  // showbase stays set on the target after the writer is gone.
  EXPECT_TRUE(stream.flags() & std::ios_base::showbase);
}

TEST(LogValue, PlainValues) {
  char mutableText[] = "err";
  char* nullText = nullptr;
  const char fourCC[5] = {'a', 'b', 'c', 'd', 'e'};  // no terminating NUL
  const char shortArray[5] = "ab";
  const auto shared = std::make_shared<int>(1);
  std::ostringstream address;
  address << std::showbase << shared.get();
  std::ostringstream nullAddress;
  nullAddress << std::showbase << static_cast<const void*>(nullptr);

  EXPECT_EQ(inlineText(true), "1");
  EXPECT_EQ(inlineText(false), "0");
  EXPECT_EQ(inlineText(static_cast<unsigned short>(7)), "7");
  EXPECT_EQ(inlineText(-5LL), "-5");
  EXPECT_EQ(inlineText(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(inlineText(mutableText), "err");
  EXPECT_EQ(inlineText(static_cast<char*>(mutableText)), "err");
  EXPECT_EQ(inlineText(nullText), "<null>");
  EXPECT_EQ(inlineText(static_cast<const char*>(nullptr)), "<null>");
  // A char array is read up to its size when it has no NUL, as fourCC gives all five letters, and
  // up to the NUL otherwise, as shortArray gives "ab".
  EXPECT_EQ(inlineText(fourCC), "abcde");
  EXPECT_EQ(inlineText(shortArray), "ab");
  EXPECT_EQ(inlineText(Devices::btUSB), "btUSB");
  // An EBusType value with no name is written as its type name and number.
  EXPECT_EQ(inlineText(static_cast<Devices::EBusType>(42)), "(EBusType)42");
  EXPECT_EQ(inlineText(fsFAT), "3");
  // A shared_ptr is written as its address with showbase, and an empty one as the null address in
  // that form.
  EXPECT_EQ(inlineText(shared), address.str());
  EXPECT_EQ(inlineText(std::shared_ptr<int>()), nullAddress.str());

  std::stringstream alpha;
  alpha << std::boolalpha;
  {
    Log::ValueWriter writer(alpha);
    Log::LogValue<bool>(true).write(writer);
  }
  EXPECT_EQ(alpha.str(), "true");
}

TEST(LogValue, ObjectsAndPointers) {
  Disk disk;
  const Node& asNode = disk;
  // The dynamic class names a polymorphic object, through a reference or a pointer.
  EXPECT_EQ(inlineText(asNode), "[Disk: Name=n Children=[(list:0)]]");
  const Node* pointer = &disk;
  // A polymorphic pointer is followed and named by its dynamic class, a null one is written as
  // "null", and a unique_ptr to an object writes the object.
  EXPECT_EQ(inlineText(pointer), "[Disk: Name=n Children=[(list:0)]]");
  const Node* none = nullptr;
  EXPECT_EQ(inlineText(none), "null");
  EXPECT_EQ(inlineText(std::make_unique<Empty>()), "[Empty:]");

  // 2024-01-31 11:34:56.789 UTC.
  const Utils::Time time(uint64_t{1706700896789000});
  // Time writes its microsecond field and a GMT text with millisecond precision, quoted because it
  // holds a blank.
  EXPECT_EQ(inlineText(time), "[Time: UnixTimeUS=1706700896789000 GMT='2024/01/31 11:34:56.789']");
}

}  // namespace ValueWriterTest
