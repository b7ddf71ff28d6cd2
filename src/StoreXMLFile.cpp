#include "StoreXMLFile.h"

#include "Configuration.h"
#include "File.h"
#include "Log.h"
#include "Paths.h"
#include "ToString.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Configuration {

namespace {

const size_t kParserPadding = 8;
// A configuration file is small; a larger one is not ours, and reading it
// whole would only take memory.
const int64_t kMaxFileBytes = 4 << 20;
// The XML library parses nested elements by recursion: a file nesting them
// deeply enough would overflow the stack. The root element counts as one;
// the customisation file allows as many.
const int kMaxNesting = 256;

// How deep the elements of the text nest, counted without parsing: start
// tags (attribute values in either quote skipped) open a level unless they
// close themselves, end tags close one, and an element without content
// counts one level below its parent; comments, CDATA sections,
// declarations and processing instructions are skipped whole. Stops
// counting once past limit.
int elementNesting(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  const auto skipPast = [&](const char* end) {
    const size_t found = text.find(end, i);
    i = found == std::string::npos ? text.size() : found + strlen(end);
  };
  while (i < text.size() && deepest <= limit) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      skipPast(">");
    } else if (text.compare(i, 2, "</") == 0) {
      skipPast(">");
      if (depth > 0) --depth;
    } else {
      char quote = 0;
      char last = 0;
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (c != ' ' && c != '\t' && c != '\n') {
          last = c;
        }
      }
      ++i;
      // An element without content is still a level of its own.
      deepest = std::max(deepest, depth + 1);
      if (last != '/') ++depth;
    }
  }
  return deepest;
}

// Reads the whole file and parses it. Line ends are normalised first, CR LF
// and a lone CR both becoming LF, and the text ends at a NUL byte, as when
// the XML library reads a file itself.
bool loadDocument(const std::string& fileName, TiXmlDocument& document) {
  Files::File file(fileName);
  if (!file.open(false)) return false;
  const int64_t size = file.getSize();
  if (size <= 0 || size > kMaxFileBytes) {
    if (size > kMaxFileBytes) LOG_GLOBAL(Log::llWarning) << fileName << " is too large: " << size;
    return false;
  }
  std::string bytes(size_t(size), '\0');
  if (file.read(&bytes[0], uint32_t(size)) != uint32_t(size)) return false;
  file.close();

  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  // The parser steps over a whole UTF-8 sequence at once, so a text ending
  // in a lead byte would take it past the terminating NUL; the padding keeps
  // every such step inside the text's own zeros.
  if (elementNesting(text, kMaxNesting) > kMaxNesting) {
    LOG_GLOBAL(Log::llWarning) << fileName << " nests its elements deeper than " << kMaxNesting;
    return false;
  }
  text.append(kParserPadding, '\0');
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

// Prints the document into a new file that replaces the old one only once it
// is whole, so a failure or a crash on the way leaves the old settings.
bool saveDocument(const std::string& fileName, const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  const std::string& text = printer.Str();
  if (text.size() >= 0xFFFFFFFFu) return false;
  Files::ReplacementFile file(fileName);
  if (!file.open()) return false;
  if (file.getFile().write(text.data(), uint32_t(text.size())) != text.size()) return false;
  return file.commit();
}

bool readGroup(Group& group, const TiXmlElement& element) {
  for (const TiXmlElement* child = element.FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    const char* type = child->Attribute("Type");
    if (!type) return false;
    const std::string& name = child->ValueStr();
    if (strcmp(type, "Group") == 0) {
      if (!readGroup(group.getGroup(name), *child)) return false;
    } else if (strcmp(type, "Integer") == 0) {
      int number = 0;
      if (!child->Attribute("Value", &number)) return false;
      group.getValue(name).setInt(number);
    } else if (strcmp(type, "String") == 0) {
      const char* text = child->Attribute("Value");
      if (!text) return false;
      group.getValue(name).setString(text);
    } else if (strcmp(type, "Float") == 0) {
      double number = 0;
      if (!child->Attribute("Value", &number)) return false;
      group.getValue(name).setFloat(float(number));
    } else {
      return false;
    }
  }
  return true;
}

// The root element stands at depth 1. Nothing deeper than the reader takes
// is written.
bool writeGroup(const Group& group, TiXmlElement& element, int depth) {
  element.SetAttribute("Type", "Group");
  for (size_t i = 0; i < group.groupCount(); ++i) {
    const Group& child = *group.groupAt(i);
    if (depth + 1 > kMaxNesting) return false;
    TiXmlNode* inserted = element.InsertEndChild(TiXmlElement(child.getName()));
    if (!inserted || !writeGroup(child, *inserted->ToElement(), depth + 1)) return false;
  }
  for (size_t i = 0; i < group.valueCount(); ++i) {
    const Value& value = *group.valueAt(i);
    if (depth + 1 > kMaxNesting) return false;
    TiXmlElement child(value.getName());
    switch (value.getType()) {
      case ctInteger:
        child.SetAttribute("Type", "Integer");
        child.SetAttribute("Value", value.getInt());
        break;
      case ctString:
        child.SetAttribute("Type", "String");
        child.SetAttribute("Value", value.getString());
        break;
      case ctFloat:
        child.SetAttribute("Type", "Float");
        child.SetAttribute("Value", Utils::toString(value.getFloat()));
        break;
      default:
        continue;
    }
    element.InsertEndChild(child);
  }
  return true;
}

}  // namespace

Store* Store::create(int kind, const std::string& location) {
  return kind == 0 ? new StoreXMLFile(location) : nullptr;
}

StoreXMLFile::StoreXMLFile(const std::string& path) : FFileName(path) {
  if (!FFileName.empty() && FFileName[0] == '~') {
    if (const char* home = getenv("HOME")) FFileName = std::string(home) + "/" + FFileName.substr(1);
  }
  LOG_THIS(Log::llTrace);
}

bool StoreXMLFile::clear() { return save(Group("", "")); }

Group* StoreXMLFile::load() {
  if (FFileName.empty()) return nullptr;
  TiXmlDocument document;
  if (!loadDocument(FFileName, document)) return nullptr;
  const TiXmlElement* rootElement = document.RootElement();
  if (!rootElement) return nullptr;
  std::unique_ptr<Group> root(new Group("", ""));
  if (!readGroup(*root, *rootElement)) return nullptr;
  return root.release();
}

bool StoreXMLFile::save(const Group& root) {
  TiXmlDocument document;
  document.InsertEndChild(TiXmlElement("Config"));
  if (!writeGroup(root, *document.RootElement(), 1)) {
    LOG_THIS(Log::llWarning) << "The configuration nests deeper than " << kMaxNesting;
    return false;
  }
  return saveDocument(FFileName, document);
}

bool StoreXMLFile::exists() const {
  struct stat status;
  return !FFileName.empty() && lstat(FFileName.c_str(), &status) == 0;
}

bool StoreXMLFile::keepAside(std::string& keptAs) {
  keptAs = FFileName + ".bad";
  return !FFileName.empty() && rename(FFileName.c_str(), keptAs.c_str()) == 0;
}

void StoreXMLFile::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FFileName", FFileName);
}

}  // namespace Configuration
