/*
 * Reads an XML description into an OEM::Group tree and writes such a tree back out as XML.
 * Compiler parses the file with TinyXML and walks it recursively, checking each element's
 * attributes and content before adding a value or subgroup to the current group. Dumper walks the
 * tree the other way: it writes each group's values first and then its subgroups, and saves each
 * non-empty byte block to its own file under folders named after the group path. compile and dump
 * are the entry points and build a fresh Compiler or Dumper for each call, so no state is kept
 * between calls.
 */
#include "Description.h"

#include "File.h"
#include "Group.h"
#include "Paths.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <set>
#include <vector>

namespace OEMDescription {

namespace {

// compile requires this as the root element's name, and dump writes it as the root.
const char kRootElement[] = "Customisation";

// Element names by variant tag.
const char* const kTypeNames[] = {"Bool",   "Int32",  "Int64",      "Float",
                                  "Double", "String", "StringList", "Binary"};

// Keeps the trailing slash so a relative name can be appended directly: "d/desc.xml" gives "d/",
// and "desc.xml" gives "" (the current folder).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---------------------------------------------------------------- compiling

class Compiler {
 public:
  // Holds references only, so the path and the error string must outlive the Compiler; compile()
  // uses a temporary, which satisfies this.
  Compiler(const std::string& path, std::string& error) : FPath(path), FError(error) {}

  bool run(OEM::Group& root) {
    std::string text;
    if (!readFile(FPath, text)) return fail(nullptr, "cannot read the file");
    // The parser may step a whole UTF-8 sequence past the terminating NUL.
    text.append(8, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
      // Parse errors carry the parser's own row and description, so fail(), which needs a node, is
      // not used here.
      FError = FPath + ":" + std::to_string(document.ErrorRow()) + ": " + document.ErrorDesc();
      return false;
    }
    const TiXmlElement* element = document.RootElement();
    if (!element || element->ValueStr() != kRootElement)
      return fail(element, std::string("the root element must be ") + kRootElement);
    // dump writes the root bare, so a root with attributes could not round-trip.
    if (element->FirstAttribute()) return fail(element, "the root element takes no attributes");
    return readContent(root, *element, 1);
  }

 private:
  // Always returns false, so callers can write "return fail(...)". The message reads "desc.xml:12:
  // missing Name", or "desc.xml: ..." when there is no node.
  bool fail(const TiXmlNode* node, const std::string& message) {
    FError = FPath + (node ? ":" + std::to_string(node->Row()) : std::string()) + ": " + message;
    return false;
  }

  // Each attribute must appear in the allowed list; any attribute outside it fails with its name.
  bool checkAttributes(const TiXmlElement& element, std::initializer_list<const char*> allowed) {
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
      bool known = false;
      for (const char* name : allowed) known = known || a->NameTStr() == name;
      if (!known) return fail(&element, "unknown attribute " + a->NameTStr());
    }
    return true;
  }

  // An absent Type gives an empty text, which dump treats the same way by leaving the attribute
  // out.
  bool readName(const TiXmlElement& element, std::string& name, std::string& type) {
    const std::string* n = element.Attribute(std::string("Name"));
    if (!n || n->empty()) return fail(&element, "missing Name");
    // A bar would split the stored label, and a NUL would cut it.
    if (n->find('|') != std::string::npos) return fail(&element, "a Name cannot hold '|'");
    name = *n;
    const std::string* t = element.Attribute(std::string("Type"));
    type = t ? *t : std::string();
    return true;
  }

  // Sets the error when Value is missing, but callers must still check for null themselves.
  const std::string* requireValue(const TiXmlElement& element) {
    const std::string* value = element.Attribute(std::string("Value"));
    if (!value) fail(&element, "missing Value");
    return value;
  }

  template <typename T>
  bool parseNumber(const TiXmlElement& element, const std::string& text, T& number) {
    const char* end = text.data() + text.size();
    // from_chars accepts no leading spaces and no '+'. A trailing tail such as "12x" stops ptr
    // short of end, and an out-of-range value such as "3000000000" for int32_t sets ec; both fail.
    const auto result = std::from_chars(text.data(), end, number);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
      return fail(&element, "not a number: " + text);
    return true;
  }

  template <typename T>
  bool addNumber(OEM::Group& group, const TiXmlElement& element, const std::string& name,
                 const std::string& text, const std::string& type) {
    // Zeroed because the optimiser cannot see that parsing sets it on success.
    T number{};
    if (!parseNumber(element, text, number)) return false;
    group.addValue(name, OEM::Variant(number), type);
    return true;
  }

  // The next element among the node's children; comments are skipped, and
  // text between elements is an error.
  const TiXmlElement* nextElement(const TiXmlNode* node, bool& ok) {
    // Sets ok only on error and never resets it, so after a loop ends on null, the caller must
    // check ok to tell the end of the children from bad content.
    for (; node; node = node->NextSibling()) {
      if (node->ToElement()) return node->ToElement();
      if (!node->ToComment()) {
        ok = fail(node, "unexpected content");
        return nullptr;
      }
    }
    return nullptr;
  }

  // depth counts the nesting level; the root's children are read at depth 1.
  bool readContent(OEM::Group& group, const TiXmlElement& parent, int depth) {
    bool ok = true;
    for (const TiXmlElement* e = nextElement(parent.FirstChild(), ok); e;
         e = nextElement(e->NextSibling(), ok)) {
      const std::string& kind = e->ValueStr();
      std::string name, type;
      if (kind == "Group") {
        // With MaxNesting N, a Group found at depth N is rejected, so at most N-1 groups can nest
        // below the root.
        if (depth >= OEM::Group::MaxNesting) return fail(e, "groups nested too deeply");
        if (!checkAttributes(*e, {"Name", "Type"}) || !readName(*e, name, type)) return false;
        group.addGroup(name, type);
        // The group just added is the last one, and its children are read one level deeper.
        if (!readContent(*group.group(group.groupCount() - 1), *e, depth + 1)) return false;
        continue;
      }
      if (kind == "StringList") {
        if (!checkAttributes(*e, {"Name", "Type", "Selected"}) || !readName(*e, name, type))
          return false;
        std::vector<std::string> items;
        for (const TiXmlElement* item = nextElement(e->FirstChild(), ok); item;
             item = nextElement(item->NextSibling(), ok)) {
          if (item->ValueStr() != "Item") return fail(item, "a StringList holds only Item elements");
          if (!checkAttributes(*item, {"Value"})) return false;
          const std::string* value = requireValue(*item);
          if (!value) return false;
          items.push_back(*value);
        }
        // The Item loop may have stopped on stray text rather than at the end.
        if (!ok) return false;
        // -1 means no selection; dump likewise leaves Selected out when the index is negative.
        int32_t selected = -1;
        if (const std::string* s = e->Attribute(std::string("Selected"))) {
          if (!parseNumber(*e, *s, selected)) return false;
          // With two items, only 0 and 1 are accepted; Selected="2" fails.
          if (selected < 0 || selected >= int32_t(items.size()))
            return fail(e, "Selected is not the index of an item");
        }
        group.addValue(name, OEM::Variant(items.begin(), items.end(), selected), type);
        continue;
      }
      // Any child node fails here, a comment included, since elements below this point take no
      // content.
      if (e->FirstChild()) return fail(e, kind + " holds no content");
      if (kind == "Binary") {
        if (!checkAttributes(*e, {"Name", "Type", "File"}) || !readName(*e, name, type)) return false;
        std::string bytes;
        // Without File the block is empty, which matches dump writing no File for a zero-size
        // block. The path is taken relative to the description's folder.
        if (const std::string* file = e->Attribute(std::string("File"))) {
          if (file->empty() || !readFile(folderOf(FPath) + *file, bytes))
            return fail(e, "cannot read the file " + *file);
        }
        group.addValue(name, OEM::Variant(bytes.data(), bytes.size()), type);
        continue;
      }
      if (!checkAttributes(*e, {"Name", "Type", "Value"}) || !readName(*e, name, type)) return false;
      const std::string* value = requireValue(*e);
      if (!value) return false;
      // Only the exact lowercase words are accepted.
      if (kind == "Bool") {
        if (*value != "true" && *value != "false") return fail(e, "a Bool is true or false");
        group.addValue(name, OEM::Variant(*value == "true"), type);
      } else if (kind == "Int32") {
        if (!addNumber<int32_t>(group, *e, name, *value, type)) return false;
      } else if (kind == "Int64") {
        if (!addNumber<int64_t>(group, *e, name, *value, type)) return false;
      } else if (kind == "Float") {
        if (!addNumber<float>(group, *e, name, *value, type)) return false;
      } else if (kind == "Double") {
        if (!addNumber<double>(group, *e, name, *value, type)) return false;
      } else if (kind == "String") {
        group.addValue(name, OEM::Variant(*value), type);
      } else {
        // Attributes are checked before the kind, so an unknown element with an extra attribute is
        // reported for the attribute.
        return fail(e, "unknown element " + kind);
      }
    }
    return ok;
  }

  const std::string& FPath;
  std::string& FError;
};

// ---------------------------------------------------------------- dumping

// Block files are named after the entry's path. Bytes that do not belong in
// a portable file name become '_', so no name from the file can climb out of
// the description's folder.
std::string fileNamePart(const std::string& name) {
  // Example: "My Logo!" becomes "My_Logo_". Because no '/' can survive, and ".." becomes "_..", a
  // name stays inside its folder; an empty name becomes "_".
  std::string part;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    part += plain ? c : '_';
  }
  if (part.empty() || part[0] == '.') part.insert(0, "_");
  return part;
}

// The first table entry whose prefix matches decides the extension. The size test keeps short
// blocks from being read past their end, and any other block gets ".bin".
const char* extensionOf(const void* data, uint64_t size) {
  static const struct { const char* magic; size_t length; const char* extension; } kinds[] = {
      {"\x89PNG\r\n\x1a\n", 8, ".png"}, {"\xFF\xD8\xFF", 3, ".jpg"}, {"GIF8", 4, ".gif"},
      {"BM", 2, ".bmp"},                {"\0\0\1\0", 4, ".ico"},
  };
  for (const auto& kind : kinds)
    if (size >= kind.length && memcmp(data, kind.magic, kind.length) == 0) return kind.extension;
  return ".bin";
}

std::string formatFloat(float value) {
  char buffer[64];
  // Without a format argument, to_chars gives the shortest text that parses back to the same
  // value, so compile restores the number exactly.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string formatDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

class Dumper {
 public:
  // FFolder is the description's folder with its slash; block paths are written relative to it.
  Dumper(const std::string& path, std::string& error) : FFolder(folderOf(path)), FError(error) {}

  // folder is the relative prefix for this group's blocks. Example: a PNG value "Logo" in group
  // "Skin" is saved at FFolder + "Skin/Logo.png" and stored as File="Skin/Logo.png".
  bool writeContent(const OEM::Group& group, TiXmlElement& element, const std::string& folder) {
    for (int i = 0; i < group.valueCount(); ++i) {
      const OEM::Value& value = *group.value(i);
      const OEM::Variant& v = value.getVariant();
      // Indexed by the variant's tag, so the order of kTypeNames must follow the OEM variant
      // types.
      TiXmlElement child(kTypeNames[v.getType()]);
      child.SetAttribute("Name", value.getName());
      if (!value.getType().empty()) child.SetAttribute("Type", value.getType());
      switch (v.getType()) {
        case OEM::vtBool:
          child.SetAttribute("Value", v.getBool() ? "true" : "false");
          break;
        case OEM::vtInt32:
          child.SetAttribute("Value", std::to_string(v.getInt()));
          break;
        case OEM::vtInt64:
          child.SetAttribute("Value", std::to_string(v.getInt64()));
          break;
        case OEM::vtFloat:
          child.SetAttribute("Value", formatFloat(v.getFloat()));
          break;
        case OEM::vtDouble:
          child.SetAttribute("Value", formatDouble(v.getDouble()));
          break;
        case OEM::vtString:
          child.SetAttribute("Value", v.getString());
          break;
        case OEM::vtStringList:
          if (v.getSelectedIndex() >= 0) child.SetAttribute("Selected", std::to_string(v.getSelectedIndex()));
          for (int32_t k = 0; k < v.getItemCount(); ++k) {
            TiXmlElement item("Item");
            item.SetAttribute("Value", v.getItem(k));
            child.InsertEndChild(item);
          }
          break;
        case OEM::vtBinary:
          // A zero-size block gets no file and no File attribute, and compile reads it back as
          // empty.
          if (v.getBlobSize()) {
            const std::string file = uniqueName(folder + fileNamePart(value.getName()),
                                                extensionOf(v.getBlobData(), v.getBlobSize()));
            const std::string bytes(static_cast<const char*>(v.getBlobData()), v.getBlobSize());
            // A nested group's folder may not exist yet.
            if (!Files::createDirectories(Files::getDirectory(FFolder + file)) ||
                !writeFile(FFolder + file, bytes)) {
              FError = "cannot write " + FFolder + file;
              return false;
            }
            child.SetAttribute("File", file);
          }
          break;
      }
      element.InsertEndChild(child);
    }
    for (int i = 0; i < group.groupCount(); ++i) {
      const OEM::Group& sub = *group.group(i);
      TiXmlElement child("Group");
      child.SetAttribute("Name", sub.getName());
      if (!sub.getType().empty()) child.SetAttribute("Type", sub.getType());
      // InsertEndChild stores a copy, so the recursion fills the inserted node and not the local
      // child.
      TiXmlNode* inserted = element.InsertEndChild(child);
      if (!writeContent(sub, *inserted->ToElement(), folder + fileNamePart(sub.getName()) + "/"))
        return false;
    }
    return true;
  }

 private:
  // Entries may share a name; later ones get a number.
  std::string uniqueName(const std::string& stem, const char* extension) {
    // FUsed spans the whole dump, and names carry their folder, so a clash arises only within one
    // folder. Example: two PNG entries named "Logo" there give "Logo.png" and "Logo-2.png".
    std::string name = stem + extension;
    for (int n = 2; !FUsed.insert(name).second; ++n) name = stem + "-" + std::to_string(n) + extension;
    return name;
  }

  std::string FFolder;
  std::string& FError;
  std::set<std::string> FUsed;
};

}  // namespace

// Files::File reads at most a uint32_t count, so sizes above 0xFFFFFFFF are refused. An empty file
// succeeds without a read.
bool readFile(const std::string& path, std::string& bytes) {
  Files::File file(path);
  if (!file.open(false)) return false;
  const int64_t size = file.getSize();
  if (size < 0 || uint64_t(size) > 0xFFFFFFFFu) return false;
  bytes.assign(size_t(size), '\0');
  return size == 0 || file.read(&bytes[0], uint32_t(size)) == uint32_t(size);
}

bool writeFile(const std::string& path, const std::string& bytes) {
  Files::File file(path);
  if (!file.create()) return false;
  // Compared as a full count; a short write fails.
  const bool written = bytes.empty() || file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
  file.close();
  // Buffered bytes that could not be written show up as a short file.
  return written && Files::getFileSize(path) == int64_t(bytes.size());
}

bool compile(const std::string& descriptionPath, OEM::Group& root, std::string& error) {
  return Compiler(descriptionPath, error).run(root);
}

bool dump(const OEM::Group& root, const std::string& descriptionPath, std::string& error) {
  // Compiling gives the root no name or type, so a root with either could not come back from its
  // description.
  if (!root.getName().empty() || !root.getType().empty()) {
    error = "the root group has a name or type text, which a description cannot hold";
    return false;
  }
  if (!Files::createDirectories(Files::getDirectory(descriptionPath))) {
    error = "cannot create the folder of " + descriptionPath;
    return false;
  }
  TiXmlDocument document;
  document.InsertEndChild(TiXmlElement(kRootElement));
  // On failure Dumper has already set error, and any block files written before the failure stay
  // on disk.
  if (!Dumper(descriptionPath, error).writeContent(root, *document.RootElement(), std::string()))
    return false;
  TiXmlPrinter printer;
  // TiXmlPrinter's default layout is the print layout that a description must follow to dump back
  // to itself.
  document.Accept(&printer);
  if (!writeFile(descriptionPath, printer.Str())) {
    error = "cannot write " + descriptionPath;
    return false;
  }
  return true;
}

}  // namespace OEMDescription
