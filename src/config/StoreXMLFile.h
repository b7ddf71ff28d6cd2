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
  // Something, readable or not, is stored at the location.
  virtual bool exists() const = 0;
  // Moves what is stored at the location out of the way, keeping it for the
  // user, and names where it went; false when it could not be moved.
  virtual bool keepAside(std::string& keptAs) = 0;
  virtual void writeToLog(Log::ValueWriter& writer) const = 0;
  // Whether what load() last read belongs to the process's effective user.
  // A program running as root may be handed another user's configuration
  // (sudo keeps HOME), whose settings must not decide where root writes.
  virtual bool isOwnedByProcessUser() const { return true; }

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
  // Writes a new file that replaces the old one only once it is complete.
  bool save(const Group& root) override;
  bool exists() const override;
  // Renames the file to its name followed by ".bad".
  bool keepAside(std::string& keptAs) override;
  void writeToLog(Log::ValueWriter& writer) const override;
  bool isOwnedByProcessUser() const override { return FOwnedByProcessUser; }

 private:
  std::string FFileName;
  bool FOwnedByProcessUser = true;
};

}  // namespace Configuration
