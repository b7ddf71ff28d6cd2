#pragma once

// What the translators' recordings keep: per string ID the variable names it
// was expanded with (saved as lng.def) and a bounded list of distinct sets
// of variable values (saved as lng.smp).

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Stream.h"
#include "VariableSet.h"

class TiXmlElement;

namespace Translation {

class StringDefinition {
 public:
  explicit StringDefinition(const std::string& id) : FID(id) {}

  const std::string& getID() const { return FID; }
  const std::set<std::string>& getVariables() const { return FVariables; }
  void addVariable(const std::string& name) { FVariables.insert(name); }
  // Adds the names the set holds itself.
  void addVariables(const VariableSet& vars);

 private:
  std::string FID;
  std::set<std::string> FVariables;
};

// The variable names recorded per string ID.
class DefinitionRegistry {
 public:
  bool has(const std::string& id) const { return FEntries.count(id) != 0; }
  const StringDefinition* get(const std::string& id) const;
  StringDefinition* get(const std::string& id);
  // Null, and nothing changes, when the ID has an entry already.
  StringDefinition* add(const std::string& id);
  void remove(const std::string& id) { FEntries.erase(id); }
  void clear() { FEntries.clear(); }
  void getIDs(std::set<std::string>& ids) const;

  // Root "TranslationDefinition" with "String ID" elements holding
  // "Variable Name" elements; names merge into what is recorded. False for
  // another root or a "String" without "ID" (entries read before it stay).
  bool readFromXML(const TiXmlElement& root);
  bool writeToXML(TiXmlElement& root) const;
  // The whole stream as a document; false when it does not parse.
  bool load(Utils::RandomAccessStream& stream);
  bool save(Utils::RandomAccessStream& stream) const;

 private:
  std::map<std::string, StringDefinition> FEntries;
};

// Sample variable sets per string ID, oldest first.
class SampleStore {
 public:
  using Samples = std::deque<VariableSet>;

  // Merges the set, its parents and the globals into one sample (a global
  // wins over a call variable of the same name, a farther parent over a
  // nearer one) and keeps it unless an equal sample is stored. A positive
  // limit bounds the ID's list, dropping the oldest samples.
  void add(const std::string& id, const VariableSet& vars, const VariableSet& globals, int limit);
  size_t getCount(const std::string& id) const;
  // Null when the index is not below the count.
  const VariableSet* get(const std::string& id, size_t index) const;
  // The ID's samples as they are now; empty when it has none.
  Samples getSamples(const std::string& id) const;
  void remove(const std::string& id) { FSamples.erase(id); }
  void clear() { FSamples.clear(); }
  void getIDs(std::set<std::string>& ids) const;

  // Root "TranslationSamples" with "String ID" elements holding "Sample"
  // elements of "Variable Name Value" elements. Each sample read is added as
  // a recorded one is, with the globals and the limit given. False for
  // another root or a "String" without "ID" (samples read before it stay).
  bool readFromXML(const TiXmlElement& root, const VariableSet& globals, int limit);
  void writeToXML(TiXmlElement& root) const;
  bool load(Utils::RandomAccessStream& stream, const VariableSet& globals, int limit);
  bool save(Utils::RandomAccessStream& stream) const;

 private:
  std::map<std::string, std::shared_ptr<Samples>> FSamples;
};

}  // namespace Translation
