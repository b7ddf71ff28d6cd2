/*
 * Records how strings were expanded. DefinitionRegistry maps each string ID to the variable names
 * seen with it. SampleStore maps each ID to a deque of distinct merged variable sets, trimmed from
 * the front to a limit. Both read and write their own XML forms through TinyXML and load or save a
 * whole stream as one document, checking the root name on reading. Reading merges into what is
 * already held rather than replacing it, so loading a file over recorded data adds to it.
 */
#include "TranslationDefinitions.h"

#include <tinyxml.h>

#include <vector>

#include "XMLDocument.h"

namespace Translation {

namespace {

// A limit of zero or below leaves the list unbounded. Otherwise the front, which holds the oldest
// samples, is popped until the size fits: with limit 3 and 5 samples, the first 2 go.
void dropOldest(SampleStore::Samples& samples, int limit) {
  if (limit <= 0) return;
  while (samples.size() > size_t(limit)) samples.pop_front();
}

}  // namespace

void StringDefinition::addVariables(const VariableSet& vars) {
  // Only the names are kept and the values are ignored; the std::set drops a name that is already
  // recorded.
  for (const auto& variable : vars.getVariables()) FVariables.insert(variable.first);
}

const StringDefinition* DefinitionRegistry::get(const std::string& id) const {
  // The returned pointer addresses a std::map node, so it stays valid across later adds until that
  // entry is removed or the registry is cleared.
  const auto found = FEntries.find(id);
  return found != FEntries.end() ? &found->second : nullptr;
}

StringDefinition* DefinitionRegistry::get(const std::string& id) {
  const auto found = FEntries.find(id);
  return found != FEntries.end() ? &found->second : nullptr;
}

StringDefinition* DefinitionRegistry::add(const std::string& id) {
  // emplace never overwrites, so an existing entry keeps its recorded names.
  const auto inserted = FEntries.emplace(id, StringDefinition(id));
  return inserted.second ? &inserted.first->second : nullptr;
}

void DefinitionRegistry::getIDs(std::set<std::string>& ids) const {
  // The output is cleared first, and the IDs come out in the map's sorted order.
  ids.clear();
  for (const auto& entry : FEntries) ids.insert(entry.first);
}

bool DefinitionRegistry::readFromXML(const TiXmlElement& root) {
  if (root.ValueStr() != "TranslationDefinition") return false;
  for (const TiXmlElement* string = root.FirstChildElement("String"); string != nullptr;
       string = string->NextSiblingElement("String")) {
    const char* id = string->Attribute("ID");
    if (id == nullptr) return false;
    StringDefinition* entry = get(id);
    // Get-or-add: a String element for a known ID adds its names to that entry. A String without
    // Variable children still creates an entry.
    if (entry == nullptr) entry = add(id);
    for (const TiXmlElement* variable = string->FirstChildElement("Variable"); variable != nullptr;
         variable = variable->NextSiblingElement("Variable")) {
      // A Variable without a Name attribute is skipped and is not an error.
      if (const char* name = variable->Attribute("Name")) entry->addVariable(name);
    }
  }
  return true;
}

bool DefinitionRegistry::writeToXML(TiXmlElement& root) const {
  // Entries and their names are written in sorted order. InsertEndChild inserts a copy, so the
  // local elements can go out of scope. There is no failing case, so this always returns true.
  for (const auto& entry : FEntries) {
    TiXmlElement string("String");
    string.SetAttribute("ID", entry.first);
    for (const std::string& name : entry.second.getVariables()) {
      TiXmlElement variable("Variable");
      variable.SetAttribute("Name", name);
      string.InsertEndChild(variable);
    }
    root.InsertEndChild(string);
  }
  return true;
}

bool DefinitionRegistry::load(Utils::RandomAccessStream& stream) {
  TiXmlDocument document;
  // A document with no root element counts as a failure, so readFromXML always gets an element.
  if (!XML::loadDocument(stream, document) || document.RootElement() == nullptr) return false;
  return readFromXML(*document.RootElement());
}

bool DefinitionRegistry::save(Utils::RandomAccessStream& stream) const {
  TiXmlDocument document;
  // The root name written here is the one readFromXML requires.
  writeToXML(*XML::beginDocument(document, "TranslationDefinition"));
  return XML::saveDocument(stream, document);
}

void SampleStore::add(const std::string& id, const VariableSet& vars, const VariableSet& globals, int limit) {
  // Globals first, then the parents from the farthest in, then the set.
  std::vector<const VariableSet*> sources;
  // An empty set adds nothing to the merge. If the globals, the set and all its parents are empty,
  // nothing is recorded at all.
  if (!globals.getVariables().empty()) sources.push_back(&globals);
  std::vector<const VariableSet*> chain;
  for (const VariableSet* set = &vars; set != nullptr; set = set->getParent()) {
    if (!set->getVariables().empty()) chain.push_back(set);
  }
  // The chain was collected from the nearest set outward and is appended reversed. For vars →
  // parent P → grandparent G, all non-empty, the sources become [globals, G, P, vars], and later
  // sources are set over earlier ones.
  sources.insert(sources.end(), chain.rbegin(), chain.rend());
  if (sources.empty()) return;

  VariableSet merged;
  for (const VariableSet* source : sources) {
    for (const auto& variable : source->getVariables()) merged.set(variable.first, variable.second);
  }
  std::shared_ptr<Samples>& samples = FSamples[id];
  if (!samples) samples = std::make_shared<Samples>();
  // The list is trimmed before the duplicate check as well, so a list that was loaded or recorded
  // under a larger limit shrinks first, and only the samples that stay are compared.
  dropOldest(*samples, limit);
  for (const VariableSet& stored : *samples) {
    if (stored == merged) return;
  }
  samples->push_back(std::move(merged));
  // Example with limit 2 and stored [b, c]: a new sample a is appended to give [b, c, a], and this
  // trim leaves [c, a].
  dropOldest(*samples, limit);
}

size_t SampleStore::getCount(const std::string& id) const {
  const auto found = FSamples.find(id);
  // An unknown ID counts as zero samples.
  return found != FSamples.end() ? found->second->size() : 0;
}

const VariableSet* SampleStore::get(const std::string& id, size_t index) const {
  const auto found = FSamples.find(id);
  if (found == FSamples.end() || index >= found->second->size()) return nullptr;
  // The pointer addresses a deque element. It stays valid until that sample is dropped or the ID
  // is removed or cleared.
  return &(*found->second)[index];
}

SampleStore::Samples SampleStore::getSamples(const std::string& id) const {
  const auto found = FSamples.find(id);
  // A copy is returned, so callers can iterate it while add changes the stored list.
  return found != FSamples.end() ? *found->second : Samples();
}

void SampleStore::getIDs(std::set<std::string>& ids) const {
  ids.clear();
  for (const auto& entry : FSamples) ids.insert(entry.first);
}

bool SampleStore::readFromXML(const TiXmlElement& root, const VariableSet& globals, int limit) {
  if (root.ValueStr() != "TranslationSamples") return false;
  for (const TiXmlElement* string = root.FirstChildElement("String"); string != nullptr;
       string = string->NextSiblingElement("String")) {
    const char* id = string->Attribute("ID");
    if (id == nullptr) return false;
    for (const TiXmlElement* sample = string->FirstChildElement("Sample"); sample != nullptr;
         sample = sample->NextSiblingElement("Sample")) {
      VariableSet vars;
      for (const TiXmlElement* variable = sample->FirstChildElement("Variable"); variable != nullptr;
           variable = variable->NextSiblingElement("Variable")) {
        const char* name = variable->Attribute("Name");
        const char* value = variable->Attribute("Value");
        // A Variable that lacks either Name or Value is skipped.
        if (name != nullptr && value != nullptr) vars.set(name, std::string(value));
      }
      // Because each sample goes through add, the globals are merged into it and duplicates and
      // the limit are applied. A sample whose variables are all empty, read while the globals are
      // empty, records nothing.
      add(id, vars, globals, limit);
    }
  }
  return true;
}

void SampleStore::writeToXML(TiXmlElement& root) const {
  for (const auto& entry : FSamples) {
    TiXmlElement string("String");
    string.SetAttribute("ID", entry.first);
    // The stored samples already hold the merged globals and parents, so they are written in full.
    for (const VariableSet& sample : *entry.second) {
      TiXmlElement sampleElement("Sample");
      for (const auto& variable : sample.getVariables()) {
        TiXmlElement variableElement("Variable");
        variableElement.SetAttribute("Name", variable.first);
        variableElement.SetAttribute("Value", variable.second);
        sampleElement.InsertEndChild(variableElement);
      }
      string.InsertEndChild(sampleElement);
    }
    root.InsertEndChild(string);
  }
}

bool SampleStore::load(Utils::RandomAccessStream& stream, const VariableSet& globals, int limit) {
  TiXmlDocument document;
  if (!XML::loadDocument(stream, document) || document.RootElement() == nullptr) return false;
  return readFromXML(*document.RootElement(), globals, limit);
}

bool SampleStore::save(Utils::RandomAccessStream& stream) const {
  TiXmlDocument document;
  writeToXML(*XML::beginDocument(document, "TranslationSamples"));
  return XML::saveDocument(stream, document);
}

}  // namespace Translation
