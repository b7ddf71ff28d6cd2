/*
 * Tests how a Translation XML root element is read and written: the language metadata in
 * TranslationInfo, the name trimming in TranslationDescription, and how Translation loads its
 * Strings section. Each case builds XML text with root(), parses it with parse(), and hands the
 * root element to readFromXML or loadFromXML while a ScopedLogCapture collects the log. messages()
 * joins the captured lines so one comparison checks both which warnings appear and in what order.
 * Failure cases first put a known value in the object and then check that it is still there
 * afterwards. The writer tests print with stream printing so they can compare exact attribute and
 * child order.
 */
#include "Translation.h"

#include "../LogCapture.h"
#include "TranslationManager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

namespace {

using Translation::TranslationInfo;

// Every attribute except WindowsLocaleID, so each test appends its own; root(kHead) alone is the
// case with that attribute missing.
const char* const kHead =
    "ISOLanguageID=\"pt\" ISOCountryID=\"BR\" EnglishLanguageName=\"Portuguese\" "
    "EnglishCountryName=\"Brazil\" LocalLanguageName=\"Portugu\xC3\xAAs\" LocalCountryName=\"Brasil\"";

// The check is non-fatal, so a malformed input records a failure and streams its text, but the
// test still runs on.
std::unique_ptr<TiXmlDocument> parse(const std::string& text) {
  std::unique_ptr<TiXmlDocument> document(new TiXmlDocument);
  document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  EXPECT_FALSE(document->Error()) << text;
  return document;
}

// The default body is an empty Strings element, because a load with no Strings section at all
// fails.
std::string root(const std::string& attributes, const std::string& body = "<Strings/>") {
  return "<Translation " + attributes + ">" + body + "</Translation>";
}

// Each record ends with a newline, so an empty capture gives "" and two warnings compare as two
// lines in order.
std::string messages(const LogTest::ScopedLogCapture& capture) {
  std::string text;
  for (const auto& record : capture.records()) text += record.message + "\n";
  return text;
}

// Decimal, 0x hexadecimal (0x0416 = 4*256 + 1*16 + 6 = 1046) and leading-zero octal (02026 = 2*512
// + 2*8 + 6 = 1046) are all accepted. An empty value gives 0, leading blanks are allowed, and "-1"
// wraps to 0xFFFFFFFF. Trailing blanks, trailing letters and a bare "0x" are rejected.
TEST(TranslationInfo, WindowsLocaleIDForms) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x0416", true, 1046}, {"1046", true, 1046},   {"02026", true, 1046},
      {"", true, 0},          {" 1046", true, 1046},  {"-1", true, 0xFFFFFFFFu},
      {"1046 ", false, 0},    {"12ab", false, 0},     {"0x", false, 0},
  };
  for (const auto& c : cases) {
    // The capture is made inside the loop, so each case sees only its own records.
    LogTest::ScopedLogCapture capture;
    auto document = parse(root(std::string(kHead) + " WindowsLocaleID=\"" + c.text + "\""));
    TranslationInfo info;
    EXPECT_EQ(info.readFromXML(document->RootElement()), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(info.WindowsLocaleID, c.value) << c.text;
      EXPECT_EQ(capture.records().size(), 0u) << c.text;
    } else {
      // This is fatal so that a case logging nothing never indexes an empty vector.
      ASSERT_EQ(capture.records().size(), 1u) << c.text;
      EXPECT_EQ(capture.records()[0].message, "Translation node with invalid WindowsLocaleID attribute");
      EXPECT_EQ(capture.records()[0].level, Log::llWarning);
      EXPECT_EQ(capture.records()[0].function, "readFromXML");
    }
  }
}

// ID is the lowercased language, plus "/" and the lowercased country when a country is given.
// Without a ParentID attribute, the parent is the language if there is a country and empty if
// there is not. A ParentID attribute, even an empty one, replaces that default and is lowercased
// too ("EN" becomes "en").
TEST(TranslationInfo, IDsAndParents) {
  const struct {
    const char* language;
    const char* country;
    const char* parentAttribute;
    const char* id;
    const char* parent;
  } cases[] = {
      {"PT", "BR", nullptr, "pt/br", "pt"},
      {"de", "", nullptr, "de", ""},
      {"de", "", "EN", "de", "en"},
      {"pt", "br", "", "pt/br", ""},
  };
  for (const auto& c : cases) {
    std::string attributes = std::string("ISOLanguageID=\"") + c.language + "\" ISOCountryID=\"" + c.country +
                             "\" EnglishLanguageName=\"E\" EnglishCountryName=\"\" LocalLanguageName=\"L\" "
                             "LocalCountryName=\"\" WindowsLocaleID=\"0\"";
    // nullptr means the attribute is left out, which is not the same as the empty ParentID in the
    // last case.
    if (c.parentAttribute != nullptr) attributes += std::string(" ParentID=\"") + c.parentAttribute + "\"";
    auto document = parse(root(attributes));
    TranslationInfo info;
    ASSERT_TRUE(info.readFromXML(document->RootElement())) << c.id;
    EXPECT_EQ(info.ID, c.id);
    EXPECT_EQ(info.ParentID, c.parent) << c.id;
  }
}

// The root name must be exactly "Translation" (lowercase "translation" is rejected). A missing
// attribute is named in the warning, and a ParentID that is present does not make up for a missing
// LocalCountryName.
TEST(TranslationInfo, RootAndAttributeFailures) {
  const std::string full = std::string(kHead) + " WindowsLocaleID=\"0\"";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"<translation " + full + "><Strings/></translation>", "Invalid Translation root node"},
      {"<Language " + full + "><Strings/></Language>", "Invalid Translation root node"},
      {root("ISOCountryID=\"\" EnglishLanguageName=\"E\" EnglishCountryName=\"\" LocalLanguageName=\"L\" "
            "LocalCountryName=\"\" WindowsLocaleID=\"0\""),
       "Translation node without ISOLanguageID attribute"},
      {root("ISOLanguageID=\"en\" ISOCountryID=\"\" EnglishLanguageName=\"E\" EnglishCountryName=\"\" "
            "LocalLanguageName=\"L\" WindowsLocaleID=\"0\" ParentID=\"\""),
       "Translation node without LocalCountryName attribute"},
      {root(kHead), "Translation node without WindowsLocaleID attribute"},
  };
  for (const auto& c : cases) {
    LogTest::ScopedLogCapture capture;
    auto document = parse(c.text);
    TranslationInfo info;
    // Presetting ID shows that a failed read assigns nothing, not even the fields it could read.
    info.ID = "kept";
    EXPECT_FALSE(info.readFromXML(document->RootElement())) << c.text;
    EXPECT_EQ(info.ID, "kept");
    EXPECT_EQ(messages(capture), std::string(c.message) + "\n") << c.text;
  }
  LogTest::ScopedLogCapture capture;
  TranslationInfo info;
  // A null element gives the same warning as a root with the wrong name.
  EXPECT_FALSE(info.readFromXML(nullptr));
  EXPECT_EQ(messages(capture), "Invalid Translation root node\n");
}

// writeToXML renames the element to Translation and drops the attributes it had ("Stale" is gone).
// It writes the attributes in a fixed order, writes empty country names as "", and writes
// WindowsLocaleID as unpadded hexadecimal: 1046 becomes "0x416". No ParentID is written, so
// reading the element back derives the parent "pt" from the country rule.
TEST(TranslationInfo, WriterOrderAndRoundTrip) {
  TranslationInfo info;
  info.ISOLanguageID = "pt";
  info.ISOCountryID = "br";
  info.EnglishLanguageName = "Portuguese";
  info.LocalLanguageName = "Portugu\xC3\xAAs";
  info.WindowsLocaleID = 1046;
  TiXmlElement element("Anything");
  element.SetAttribute("Stale", "x");
  ASSERT_TRUE(info.writeToXML(&element));
  TiXmlPrinter printer;
  // Stream printing puts the element on one line without indentation, so the expected text can be
  // matched exactly.
  printer.SetStreamPrinting();
  element.Accept(&printer);
  EXPECT_EQ(printer.Str(),
            "<Translation ISOLanguageID=\"pt\" ISOCountryID=\"br\" EnglishLanguageName=\"Portuguese\" "
            "EnglishCountryName=\"\" LocalLanguageName=\"Portugu\xC3\xAAs\" LocalCountryName=\"\" "
            "WindowsLocaleID=\"0x416\" />");
  TranslationInfo back;
  ASSERT_TRUE(back.readFromXML(&element));
  EXPECT_EQ(back.ID, "pt/br");
  EXPECT_EQ(back.ParentID, "pt");
  EXPECT_EQ(back.WindowsLocaleID, 1046u);

  // An empty LocalLanguageName makes the write fail before it touches the element, which keeps its
  // name "Other". An empty EnglishCountryName, as above, does not make it fail.
  TranslationInfo incomplete = info;
  incomplete.LocalLanguageName.clear();
  TiXmlElement untouched("Other");
  EXPECT_FALSE(incomplete.writeToXML(&untouched));
  EXPECT_EQ(untouched.ValueStr(), "Other");
}

// Each name is cut before " (" and the blank in front of it goes too: "Portuguese (Brazil)"
// becomes "Portuguese". No locale ID and no parent are set.
TEST(TranslationDescription, NamesAreCutBeforeTheParenthesis) {
  const Translation::TranslationDescription description("pt", "Portuguese (Brazil)", "Portugu\xC3\xAAs (Brasil)");
  EXPECT_EQ(description.ID, "pt");
  EXPECT_EQ(description.EnglishLanguageName, "Portuguese");
  EXPECT_EQ(description.LocalLanguageName, "Portugu\xC3\xAAs");
  EXPECT_EQ(description.WindowsLocaleID, 0u);
  EXPECT_TRUE(description.ParentID.empty());
}

class TranslationLoad : public ::testing::Test {
 protected:
  // Every Translation in these tests is given this manager, which is constructed with nullptr.
  Translation::TranslationManager FManager{nullptr};
};

// A successful load replaces every string the translation held, so "previous" is gone. A failed
// load keeps the old strings and leaves the info ID empty, even when only the strings were bad.
// Children other than String are skipped, and a reference to an unknown name such as "$(x)" loads.
// An unclosed "$(open" fails without any log line.
TEST_F(TranslationLoad, StringsSections) {
  const std::string head = std::string(kHead) + " WindowsLocaleID=\"0x416\"";
  const struct {
    std::string body;
    bool ok;
    const char* message;  // the line besides none
  } cases[] = {
      {"", false, "Translation pt/br contains no strings"},
      {"<Strings/>", true, nullptr},
      {"<Strings><String ID=\"a\" Value=\"A\"/><Other/><String ID=\"b\" Value=\"$(x)\"/></Strings>", true, nullptr},
      {"<Strings><String Value=\"A\"/></Strings>", false, "String without ID in translation pt/br"},
      {"<Strings><String ID=\"a\"/></Strings>", false, "String a without Value in translation pt/br"},
      {"<Strings><String ID=\"a\" Value=\"1\"/><String ID=\"a\" Value=\"2\"/></Strings>", false,
       "Duplicate string ID a in pt/br"},
      {"<Strings><String ID=\"a\" Value=\"$(open\"/></Strings>", false, nullptr},
      {"<Strings><String ID=\"a\" Value=\"A\"/></Strings><Strings/>", false,
       "Translation pt/br contains multiple Strings sections"},
  };
  for (const auto& c : cases) {
    Translation::Translation translation(&FManager);
    translation.setString("previous", "kept");
    LogTest::ScopedLogCapture capture;
    auto document = parse(root(head, c.body));
    EXPECT_EQ(translation.loadFromXML(document->RootElement()), c.ok) << c.body;
    // nullptr in the table means the case must log nothing.
    EXPECT_EQ(messages(capture), c.message != nullptr ? std::string(c.message) + "\n" : "") << c.body;
    if (c.ok) {
      EXPECT_EQ(translation.getInfo().ID, "pt/br");
      EXPECT_FALSE(translation.hasOwnString("previous"));
    } else {
      EXPECT_TRUE(translation.getInfo().ID.empty());
      EXPECT_TRUE(translation.hasOwnString("previous")) << c.body;
      // Exactly one string remains, so a failed load added none of the strings it had already
      // read.
      EXPECT_EQ(translation.getStrings().size(), 1u);
    }
  }
}

// After the info's own warning, loadFromXML adds a second line of its own.
TEST_F(TranslationLoad, BadInfoAddsItsOwnLine) {
  Translation::Translation translation(&FManager);
  LogTest::ScopedLogCapture capture;
  auto document = parse(root(kHead));
  EXPECT_FALSE(translation.loadFromXML(document->RootElement()));
  EXPECT_EQ(messages(capture),
            "Translation node without WindowsLocaleID attribute\nCould not load language XML\n");
}

// 100000 unclosed openings go past the 100-level limit, so the load fails with a single line
// naming the string and the translation.
TEST_F(TranslationLoad, TooDeepAValueIsReported) {
  std::string value;
  for (int i = 0; i < 100000; ++i) value += "$(";
  Translation::Translation translation(&FManager);
  LogTest::ScopedLogCapture capture;
  auto document = parse(root(std::string(kHead) + " WindowsLocaleID=\"0\"",
                             "<Strings><String ID=\"deep\" Value=\"" + value + "\"/></Strings>"));
  EXPECT_FALSE(translation.loadFromXML(document->RootElement()));
  EXPECT_EQ(messages(capture), "String deep in translation pt/br nests references deeper than 100 levels\n");
}

// Strings are written sorted by byte value, so "B" comes before "a" and "b". The existing
// "Leftover" child is removed, and a locale ID of 0 is written as "0x0".
TEST_F(TranslationLoad, WriterOrdersStringsByID) {
  Translation::Translation translation(&FManager, Translation::TranslationDescription("en", "English", "English"));
  for (const char* id : {"b", "B", "a"}) translation.setString(id, std::string("v") + id);
  TiXmlElement rootElement("Translation");
  rootElement.InsertEndChild(TiXmlElement("Leftover"));
  ASSERT_TRUE(translation.writeToXML(&rootElement));
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  rootElement.Accept(&printer);
  EXPECT_EQ(printer.Str(),
            "<Translation ISOLanguageID=\"en\" ISOCountryID=\"\" EnglishLanguageName=\"English\" "
            "EnglishCountryName=\"\" LocalLanguageName=\"English\" LocalCountryName=\"\" WindowsLocaleID=\"0x0\">"
            "<Strings><String ID=\"B\" Value=\"vB\" /><String ID=\"a\" Value=\"va\" />"
            "<String ID=\"b\" Value=\"vb\" /></Strings></Translation>");
}

TEST_F(TranslationLoad, EditingKeepsAStringThatWouldNotParse) {
  Translation::Translation translation(&FManager);
  EXPECT_TRUE(translation.setString("a", "one"));
  // A value that does not parse makes setString return false and leaves the earlier value "one" in
  // place; a valid value after that replaces it.
  EXPECT_FALSE(translation.setString("a", "$[broken"));
  EXPECT_EQ(translation.findOwnString("a")->getValue(), "one");
  EXPECT_TRUE(translation.setString("a", "two"));
  EXPECT_EQ(translation.findOwnString("a")->getValue(), "two");
  translation.removeString("a");
  EXPECT_FALSE(translation.hasOwnString("a"));
}

}  // namespace
