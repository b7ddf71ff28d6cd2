#pragma once

#include <string>

namespace Log {
class ValueWriter;
}  // namespace Log

namespace Configuration {

class Group;

// Where the user configuration tree is kept. Every operation works on the
// store's location anew; the store keeps nothing else.
class Store {
 public:
  virtual ~Store() = default;
  // Leaves an empty configuration at the location.
  virtual bool clear() = 0;
  // A new root owned by the caller, or null when nothing valid could be read.
  virtual Group* load() = 0;
  virtual bool save(const Group& root) = 0;
  virtual void writeToLog(Log::ValueWriter& writer) const = 0;

  // Kind 0 is the XML file; any other kind gives null.
  static Store* create(int kind, const std::string& location);
};

// The user configuration as an XML file: groups are elements with
// Type="Group", values empty elements with Type and Value attributes.
class StoreXMLFile : public Store {
 public:
  // A leading "~" stands for the home directory (HOME) when that is set.
  explicit StoreXMLFile(const std::string& path);

  bool clear() override;
  Group* load() override;
  bool save(const Group& root) override;
  void writeToLog(Log::ValueWriter& writer) const override;

 private:
  std::string FFileName;
};

}  // namespace Configuration
