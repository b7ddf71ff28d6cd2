/*
 * Tests StoreXMLFile, which keeps a Configuration::Group tree in an XML document whose elements
 * carry Type and Value attributes under a root element. Helpers write text into config.xml in a
 * TempFolder and load it, or save a tree and read the file back. The tests compare saved text with
 * fixtures and literal layouts, and load edge-case and malformed documents. They also bound
 * nesting depth and file size, check that saving replaces a symlink instead of writing through it,
 * and check the factory, the construction log line and the HOME expansion of a leading tilde.
 */
#include "StoreXMLFile.h"

#include "Configuration.h"
#include "../FileTestSupport.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using Configuration::Group;
using Configuration::Store;
using Configuration::StoreXMLFile;

namespace {

// Returns null when loading fails; otherwise the caller owns the tree.
std::unique_ptr<Group> loadText(const TempFolder& folder, const std::string& text) {
  writeWholeFile(folder.path("config.xml"), text);
  return std::unique_ptr<Group>(StoreXMLFile(folder.path("config.xml")).load());
}

// A failed save is reported inside the helper, but whatever the file now holds is still returned.
std::string saveText(const TempFolder& folder, const Group& root) {
  EXPECT_TRUE(StoreXMLFile(folder.path("config.xml")).save(root));
  return readWholeFile(folder.path("config.xml"));
}

}  // namespace

TEST(StoreXMLFile, WritesTheDocumentLayout) {
  TempFolder folder;
  Group root("", "");
  // getValue creates the groups along the path, so Windows and QivMain come into being here.
  root.getValue("Windows/QivMain/X").setInt(120);
  root.getValue("Language").setString("en");
  root.getValue("Scale").setFloat(0.1234567f);
  root.getValue("Offset").setInt(-5);
  root.getValue("Quoted").setString("a<b & \"c\"");
  // A value that is never set is not written, so it is missing after loading; the empty group is
  // kept.
  root.getValue("Unset");
  root.getGroup("Empty");
  EXPECT_EQ(saveText(folder, root), readWholeFile(QIV_FIXTURES "/config/layout.xml"));

  std::unique_ptr<Group> loaded(StoreXMLFile(folder.path("config.xml")).load());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->findValue("Windows/QivMain/X")->getInt(), 120);
  // Floats are written with six significant digits, so 0.1234567f comes back as 0.123457f.
  EXPECT_EQ(loaded->findValue("Scale")->getFloat(), 0.123457f);
  // An integer value can be read back as a string.
  EXPECT_EQ(loaded->findValue("Offset")->getString(), "-5");
  EXPECT_EQ(loaded->findValue("Quoted")->getString(), "a<b & \"c\"");
  EXPECT_FALSE(loaded->hasValue("Unset"));
  EXPECT_TRUE(loaded->hasGroup("Empty"));
}

TEST(StoreXMLFile, ClearLeavesAnEmptyConfiguration) {
  TempFolder folder;
  writeWholeFile(folder.path("config.xml"), "<Config Type=\"Group\"><A Type=\"Integer\" Value=\"1\" /></Config>");
  StoreXMLFile store(folder.path("config.xml"));
  EXPECT_TRUE(store.clear());
  // clear writes a document holding only the empty root element, which still loads.
  EXPECT_EQ(readWholeFile(folder.path("config.xml")), "<Config Type=\"Group\" />\n");
  std::unique_ptr<Group> root(store.load());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->groupCount(), 0u);
  EXPECT_EQ(root->valueCount(), 0u);
}

TEST(StoreXMLFile, SavingASmallerTreeLeavesNoTrace) {
  TempFolder folder;
  Group big("", "");
  for (const char* name : {"A", "B", "C", "D"}) big.getValue(name).setString("a long value to make the file long");
  saveText(folder, big);
  Group small("", "");
  small.getValue("A").setInt(1);
  // The save rewrites the whole file, so no bytes of the four longer values remain after the
  // shorter document.
  EXPECT_EQ(saveText(folder, small), "<Config Type=\"Group\">\n    <A Type=\"Integer\" Value=\"1\" />\n</Config>\n");
}

TEST(StoreXMLFile, SaveCreatesFoldersAndFailsWhereNothingCanBeWritten) {
  TempFolder folder;
  Group root("", "");
  // Missing folders on the path are created.
  EXPECT_TRUE(StoreXMLFile(folder.path("a/b/config.xml")).save(root));
  EXPECT_EQ(readWholeFile(folder.path("a/b/config.xml")), "<Config Type=\"Group\" />\n");
  writeWholeFile(folder.path("file"), "x");
  // A path through a regular file, and a path naming an existing folder, cannot be written; clear
  // fails on the same path.
  EXPECT_FALSE(StoreXMLFile(folder.path("file/config.xml")).save(root));
  EXPECT_FALSE(StoreXMLFile(folder.path("a")).save(root));
  EXPECT_FALSE(StoreXMLFile(folder.path("file/config.xml")).clear());
}

// The program runs as root: a link at the configuration's path is replaced
// by the saved file, and what it names keeps every byte.
TEST(StoreXMLFile, SavingReplacesALinkNotWhatItNames) {
  TempFolder folder;
  const std::string victim = folder.path("victim"), config = folder.path("config.xml");
  writeWholeFile(victim, "root's own\n");
  ASSERT_EQ(symlink(victim.c_str(), config.c_str()), 0);
  EXPECT_TRUE(StoreXMLFile(config).save(Group("", "")));
  // The link itself is gone and a regular file holds the saved document.
  EXPECT_FALSE(std::filesystem::is_symlink(config));
  EXPECT_EQ(readWholeFile(config), "<Config Type=\"Group\" />\n");
  EXPECT_EQ(readWholeFile(victim), "root's own\n");
}

TEST(StoreXMLFile, ReadsInDocumentOrderAndMergesNames) {
  TempFolder folder;
  // A byte-order mark, a declaration, CR LF line ends, a comment and text.
  std::unique_ptr<Group> root =
      loadText(folder, readWholeFile(QIV_FIXTURES "/config/document-order.xml"));
  ASSERT_TRUE(root);
  // The document's elements end up in a single group G holding both A and B.
  ASSERT_EQ(root->groupCount(), 1u);
  EXPECT_EQ(root->findValue("G/A")->getInt(), 1);
  EXPECT_EQ(root->findValue("G/B")->getInt(), 2);
  ASSERT_EQ(root->valueCount(), 2u);
  EXPECT_EQ(root->findValue("V")->getType(), Configuration::ctFloat);
  EXPECT_EQ(root->findValue("V")->getFloat(), 2.5f);
  // The line break in the value is written back as a character reference.
  EXPECT_EQ(root->findValue("W")->getString(), "line\nbreak");
  // Groups are written before values; the comment does not survive.
  EXPECT_EQ(saveText(folder, *root),
            "<Config Type=\"Group\">\n"
            "    <G Type=\"Group\">\n"
            "        <A Type=\"Integer\" Value=\"1\" />\n"
            "        <B Type=\"Integer\" Value=\"2\" />\n"
            "    </G>\n"
            "    <V Type=\"Float\" Value=\"2.5\" />\n"
            "    <W Type=\"String\" Value=\"line&#x0A;break\" />\n"
            "</Config>\n");
}

// Integers take their leading digits ("12abc" gives 12, "abc" gives 0). The root's name and Type
// are not checked. A missing Value, an unknown or lower-case Type, or an element without Type
// fails the whole load, even three levels down.
TEST(StoreXMLFile, LoadOutcomes) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct { const char* what; std::string text; bool loads; int a; } cases[] = {
      {"leading number", "<Config><A Type=\"Integer\" Value=\"12abc\" /></Config>", true, 12},
      {"no number", "<Config><A Type=\"Integer\" Value=\"abc\" /></Config>", true, 0},
      {"root without Type", "<Other><A Type=\"Integer\" Value=\"3\" /></Other>", true, 3},
      {"byte-order mark", bom + "<Config><A Type=\"Integer\" Value=\"4\" /></Config>", true, 4},
      {"integer without Value", "<Config><A Type=\"Integer\" /></Config>", false, 0},
      {"string without Value", "<Config><A Type=\"String\" /></Config>", false, 0},
      {"float without Value", "<Config><A Type=\"Float\" /></Config>", false, 0},
      {"lower-case type", "<Config><A Type=\"integer\" Value=\"1\" /></Config>", false, 0},
      {"unknown type", "<Config><A Type=\"Bool\" Value=\"1\" /></Config>", false, 0},
      {"no Type", "<Config><A Value=\"1\" /></Config>", false, 0},
      {"failure deep inside", "<Config><G Type=\"Group\"><H Type=\"Group\"><A /></H></G></Config>", false, 0},
      {"syntax error", "<Config><A Type=\"Integer\" Value=\"1\"></Config>", false, 0},
      {"no root element", "<!-- nothing -->\n", false, 0},
      {"empty file", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::unique_ptr<Group> root = loadText(folder, c.text);
    EXPECT_EQ(root != nullptr, c.loads);
    if (root) {
      EXPECT_EQ(root->findValue("A")->getInt(), c.a);
    }
  }
  TempFolder folder;
  // A missing file and an empty path both give null.
  EXPECT_EQ(StoreXMLFile(folder.path("missing.xml")).load(), nullptr);
  EXPECT_EQ(StoreXMLFile("").load(), nullptr);
}

// Deep nesting would overflow the stack in the recursive parser; an
// oversized file is not a configuration. Both are refused before parsing.
TEST(StoreXMLFile, NestingAndSizeAreBounded) {
  // Counting Config and A, nested(254, "") is 256 levels of elements, the most the reader takes;
  // nested(255, "") is one too many.
  const auto nested = [](int groups, const std::string& attribute) {
    std::string text = "<Config>";
    for (int i = 0; i < groups; ++i) text += "<G Type=\"Group\"" + attribute + ">";
    text += "<A Type=\"Integer\" Value=\"7\" />";
    for (int i = 0; i < groups; ++i) text += "</G>";
    return text + "</Config>";
  };
  const struct {
    const char* what;
    std::string text;
    bool loads;
  } cases[] = {
      {"the deepest allowed", nested(254, ""), true},
      {"one level deeper", nested(255, ""), false},
      {"50000 levels", nested(50000, ""), false},
      // Markup inside attribute values and comments is not counted.
      {"quoted markup", nested(254, " X=\"/>\" Y='/>'") + "<!-- <a><b> -->", true},
      {"siblings do not add up", "<Config>" + [] {
         std::string values;
         for (int i = 0; i < 1000; ++i) values += "<A Type=\"Integer\" Value=\"7\" />";
         return values;
       }() + "</Config>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    EXPECT_EQ(loadText(folder, c.text) != nullptr, c.loads);
  }
  TempFolder folder;
  std::string large = "<Config><A Type=\"Integer\" Value=\"1\" />";
  // About 5 MiB of padding in an otherwise valid document is refused for its size.
  large += std::string(5 << 20, ' ') + "</Config>";
  EXPECT_EQ(loadText(folder, large), nullptr);

  // Nothing is saved that the reader would refuse.
  Group root("", "");
  Group* group = &root;
  // 300 nested groups exceed the reader's limit, so the save must fail.
  for (int i = 0; i < 300; ++i) group = &group->getGroup("G");
  group->getValue("A").setInt(1);
  EXPECT_FALSE(StoreXMLFile(folder.path("deep.xml")).save(root));
}

// In UTF-8 mode (a byte-order mark or declaration) the parser steps over a
// whole multi-byte sequence at once; a text that ends inside one, at the end
// of the file or at a NUL byte, must not take it beyond the text. The stray
// reads happen inside the uninstrumented XML library, so the sanitizers see
// them only when the library copies what it read; this case found by fuzzing
// is kept to run the path.
TEST(StoreXMLFile, TextEndingInsideACharacterStaysInBounds) {
  // Two ways into UTF-8 mode, four incomplete lead sequences, and either the file's end or a NUL
  // byte right after, both inside an attribute value and inside element text; every combination
  // must fail to load.
  for (const char* start : {"\xEF\xBB\xBF", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"}) {
    for (const char* lead : {"\xDE", "\xEF", "\xF0", "\xF4\x8F"}) {
      for (const std::string& tail : {std::string(), std::string(1, '\0') + "\" b=\"x\" />"}) {
        TempFolder folder;
        EXPECT_EQ(loadText(folder, std::string(start) + "<Config><a b=\"x" + lead + tail), nullptr);
        EXPECT_EQ(loadText(folder, std::string(start) + "<Config>x" + lead + tail), nullptr);
      }
    }
  }
}

TEST(StoreXMLFile, FactoryAndConstructionLine) {
  LogTest::ScopedLogCapture capture;
  // Only type 0 gives a store; 1 and -1 give null. The single trace record comes from this
  // construction alone.
  std::unique_ptr<Store> store(Store::create(0, "/x/config.xml"));
  EXPECT_NE(dynamic_cast<StoreXMLFile*>(store.get()), nullptr);
  EXPECT_EQ(Store::create(1, "/x/config.xml"), nullptr);
  EXPECT_EQ(Store::create(-1, "/x/config.xml"), nullptr);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Log::llTrace);
  EXPECT_EQ(records[0].function, "StoreXMLFile");
  EXPECT_EQ(records[0].file, "src/config/StoreXMLFile");
  EXPECT_EQ(records[0].prefix, "this=[StoreXMLFile: FileName=/x/config.xml]");
  EXPECT_EQ(records[0].message, "");
}

// HOME is process-wide, so each case runs in a child process.
TEST(StoreXMLFile, LeadingTildeMeansTheHomeFolder) {
  const struct { const char* home; const char* path; const char* fileName; } cases[] = {
      {"/Users/a", "~/cfg.xml", "/Users/a//cfg.xml"},
      {"/Users/a", "~cfg.xml", "/Users/a/cfg.xml"},
      {"/Users/a", "a~.xml", "a~.xml"},
      {nullptr, "~/cfg.xml", "~/cfg.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The child reports through its exit code whether exactly one record with the expected
    // FileName was logged.
    EXPECT_EXIT(
        {
          if (c.home)
            setenv("HOME", c.home, 1);
          else
            unsetenv("HOME");
          LogTest::ScopedLogCapture capture;
          StoreXMLFile store(c.path);
          const auto records = capture.records();
          const bool ok = records.size() == 1 &&
                          records[0].prefix == std::string("this=[StoreXMLFile: FileName=") + c.fileName + "]";
          exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}
