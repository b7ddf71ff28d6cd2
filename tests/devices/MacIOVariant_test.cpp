/*
 * Checks how MacIO::valToVariant and dictionaryToMap turn registry values into MacIOVariant, and
 * what the variant's typed readers return. Results are compared through their log dump, so one
 * string covers both the kind and the value, nested contents included. A failed conversion must
 * leave the destination as marker() made it, and an unknown kind must also be logged.
 */
#include "MacIOVariant.h"

#include <gtest/gtest.h>

#include <sstream>

#include "../src/LogCapture.h"
#include "Log.h"
#include "Registry.h"

using MacIO::MacIOVariant;
using Platform::RegistryValue;

namespace {

std::string dump(const MacIOVariant& variant) {
  std::stringstream stream;
  {
    // The writer lives in its own block, so it is destroyed before the stream's text is read.
    Log::ValueWriter writer(stream);
    Log::LogValue<MacIOVariant>(variant).write(writer);
  }
  return stream.str();
}

// What a failed conversion must leave alone.
MacIOVariant marker() { return MacIOVariant("kept"); }

}  // namespace

TEST(MacIOVariant, ConvertsEachKindOrLeavesTheDestinationAlone) {
  struct Case {
    const char* what;
    RegistryValue value;
    bool converts;
    std::string dumped;
  };
  RegistryValue nested = RegistryValue::dictionary().set(
      "a", RegistryValue::dictionary().set("b", RegistryValue::dictionary().set(
                                                    "c", RegistryValue::integer(1))));
  // Text converts up to 16383 characters and fails at 16384, is cut at the first NUL, and must be
  // ASCII. A real converts only when whole and within the 64-bit integer range, so 4.0 becomes
  // IntValue 4 while 0.5 and 1e19 fail. Data needs at least one byte.
  const Case cases[] = {
      {"text", RegistryValue::text("Cruzer"), true, "[MacIOVariant: StringValue=Cruzer]"},
      {"text cut at a NUL", RegistryValue::text(std::string("ab\0cd", 5)), true,
       "[MacIOVariant: StringValue=ab]"},
      {"longest text", RegistryValue::text(std::string(16383, 'x')), true, ""},
      {"text too long", RegistryValue::text(std::string(16384, 'x')), false, ""},
      {"text not ASCII", RegistryValue::text("Gr\xc3\xbcn"), false, ""},
      {"integer", RegistryValue::integer(-42), true, "[MacIOVariant: IntValue=-42]"},
      {"whole real", RegistryValue::real(4.0), true, "[MacIOVariant: IntValue=4]"},
      {"fraction", RegistryValue::real(0.5), false, ""},
      {"beyond 64 bits", RegistryValue::real(1e19), false, ""},
      {"false", RegistryValue::boolean(false), true, "[MacIOVariant: BoolValue=0]"},
      {"empty dictionary", RegistryValue::dictionary(), true, "[MacIOVariant: MapValue=[(map:0)]]"},
      {"nested dictionaries", nested, true,
       "[MacIOVariant: MapValue=[(map:1) a=[MacIOVariant: MapValue=[(map:1) b=[MacIOVariant: "
       "MapValue=[(map:1) c=[MacIOVariant: IntValue=1]]]]]]]"},
      {"empty array", RegistryValue::array(), true, "[MacIOVariant: ArrayValue=[(list:0)]]"},
      // An element that does not convert keeps its place as vtNone.
      {"array", RegistryValue::array()
                    .append(RegistryValue::text("a"))
                    .append(RegistryValue::real(1.5))
                    .append(RegistryValue::boolean(true)),
       true,
       "[MacIOVariant: ArrayValue=[(list:3) [MacIOVariant: StringValue=a] [MacIOVariant: "
       "Value=None] [MacIOVariant: BoolValue=1]]]"},
      {"bytes", RegistryValue::data({0x0a, 0xff}), true, "[MacIOVariant: BinaryValue=0a,ff]"},
      {"one byte", RegistryValue::data({0x07}), true, "[MacIOVariant: BinaryValue=07]"},
      {"no bytes", RegistryValue::data({}), false, ""},
      {"unknown kind", RegistryValue::opaque(42), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from marker(), so after a failed conversion the dump must still show
    // "kept".
    MacIOVariant variant = marker();
    EXPECT_EQ(MacIO::valToVariant(c.value, variant), c.converts);
    if (!c.converts) {
      EXPECT_EQ(dump(variant), dump(marker()));
    } else if (!c.dumped.empty()) {
      EXPECT_EQ(dump(variant), c.dumped);
    }
  }
  EXPECT_EQ(dump(MacIOVariant()), "[MacIOVariant: Value=None]");
}

// Readers return zero values for the wrong kind instead of converting, except that a true bool
// reads as 1 through getInt.
TEST(MacIOVariant, ReadersIgnoreTheType) {
  MacIOVariant text("abc");
  EXPECT_EQ(text.getInt(), 0);
  EXPECT_FALSE(text.getBool());
  EXPECT_TRUE(text.getMap().empty());
  MacIOVariant yes(true);
  EXPECT_EQ(yes.getInt(), 1);
  EXPECT_EQ(yes.getString(), "");
  EXPECT_EQ(MacIOVariant(false).getInt(), 0);
}

TEST(MacIOVariant, UnknownKindIsLoggedWithItsId) {
  LogTest::ScopedLogCapture capture;
  MacIOVariant variant;
  MacIO::valToVariant(RegistryValue::opaque(42), variant);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Log::llDebug);
  EXPECT_EQ(records[0].function, "valToVariant");
  EXPECT_EQ(records[0].file, "devices/MacIOVariant");
  EXPECT_EQ(records[0].message, "Unknown type id 42\n");
}

TEST(MacIOVariant, DictionaryKeepsWhatConverts) {
  RegistryValue dictionary = RegistryValue::dictionary()
                                 .set("Size", RegistryValue::integer(4096))
                                 .set("Ratio", RegistryValue::real(0.5))
                                 .set("Gr\xc3\xbc\xc3\x9f", RegistryValue::text("x"))
                                 .set("Name", RegistryValue::text("first"))
                                 .set("Name", RegistryValue::text("second"));
  std::map<std::string, MacIOVariant> map;
  // Both "Name" entries are stored; the later one stays.
  EXPECT_EQ(MacIO::dictionaryToMap(dictionary, map), 3);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("Size").getInt(), 4096);
  EXPECT_EQ(map.at("Name").getString(), "second");
  std::map<std::string, MacIOVariant> empty;
  EXPECT_EQ(MacIO::dictionaryToMap(RegistryValue::dictionary(), empty), 0);
}
