#include "StoreXMLFile.h"

#include "Configuration.h"
#include "File.h"
#include "Log.h"
#include "Paths.h"
#include "ToString.h"
#include "XMLDocument.h"

#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Configuration {

namespace {

// A configuration file is small; a larger one is not ours, and reading it
// whole would only take memory.
const int64_t kMaxFileBytes = 4 << 20;

// owner is the user id of the file read.
bool loadDocument(const std::string& fileName, XML::Document& document, uint32_t& owner) {
  Files::File file(fileName);
  if (!file.open(false) || !file.getOwner(owner)) return false;
  if (file.getSize() > kMaxFileBytes) {
    LOG_GLOBAL(Log::llWarning) << fileName << " is too large: " << file.getSize();
    return false;
  }
  return XML::loadDocument(file, document);
}

// Prints the document into a new file that replaces the old one only once it
// is whole, so a failure or a crash on the way leaves the old settings.
bool saveDocument(const std::string& fileName, const XML::Document& document) {
  // The configuration's own folder is the one folder the program makes: on
  // the first run it is usually not there yet.
  const std::string folder = Files::getDirectory(fileName);
  if (!folder.empty()) Files::createDirectories(folder);
  // The program's own folder, which no user chose.
  Files::ReplacementFile file(fileName, 0600, Files::riOwn);
  return file.open() && XML::saveDocument(file.getFile(), document) && file.commit();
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
    if (depth + 1 > XML::kMaxNesting) return false;
    TiXmlNode* inserted = element.InsertEndChild(TiXmlElement(child.getName()));
    if (!inserted || !writeGroup(child, *inserted->ToElement(), depth + 1)) return false;
  }
  for (size_t i = 0; i < group.valueCount(); ++i) {
    const Value& value = *group.valueAt(i);
    if (depth + 1 > XML::kMaxNesting) return false;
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
  uint32_t owner = 0;
  if (!loadDocument(FFileName, document, owner)) return nullptr;
  FOwnedByProcessUser = owner == geteuid();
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
    LOG_THIS(Log::llWarning) << "The configuration nests deeper than " << XML::kMaxNesting;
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
