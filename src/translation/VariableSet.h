#pragma once

#include "ResultCode.h"
#include "Time.h"
#include "ToString.h"

#include <map>
#include <memory>
#include <string>

namespace Log {
class ValueWriter;
}

namespace Translation {

// The named text values that go with one expansion of a translated text.
// Lookups that miss continue in the parent set, and so on up the chain.
// Setting never overwrites: a name keeps the first value this set was given;
// assigning does.
//
// A value is shown inside a sentence, and is as often as not a text from
// outside: a label, a model, a mount path, a computer's name. Each direction
// or invisible format control in a value, and each of its sequences that is
// not a whole character, is stored as U+FFFD, so that no value can turn the
// sentence around it, alone or with the value beside it
// (Utils::markDirectionControls); every other byte of the value is kept.
// Only a text the program expanded from its own translations keeps its
// marks (setExpansion): a right-to-left language's texts may need them.
class VariableSet {
 public:
  VariableSet() = default;
  // The parent is shared and only ever read through this set.
  explicit VariableSet(std::shared_ptr<const VariableSet> parent) : FParent(std::move(parent)) {}

  bool has(const std::string& name) const;
  // The value from the nearest set of the chain that holds the name, or null.
  const std::string* find(const std::string& name) const;
  // The value from the nearest set of the chain that holds the name, else an
  // empty text that lives as long as the process. The reference stays valid
  // while the holding set is neither changed nor destroyed.
  const std::string& get(const std::string& name) const;

  void set(const std::string& name, const std::string& value);
  void set(const std::string& name, bool value);
  void set(const std::string& name, EResultCode value);
  template <typename T>
  void set(const std::string& name, const T& value) {
    if (FVars.count(name) == 0) set(name, Utils::toString(value));
  }

  // A text the program made from its own texts, not from outside values
  // (lines expanded from the translations, whose values were marked then;
  // the entries of a report; the system's words for an error): stored as it
  // is, like set otherwise.
  void setExpansion(const std::string& name, const std::string& text);

  // Stores the value under the name in this set, replacing what it held.
  void assign(const std::string& name, const std::string& value);
  void assign(const std::string& name, int value);

  // Removes this set's own entries; the parent stays.
  void clear();

  // Prefix + Year, Month (1-12), Day, Hour, Minute, Second and WeekDay
  // ("Sun" … "Sat"), in local time or UTC. setDateTime keeps values already
  // present, assignDateTime replaces them.
  void setDateTime(const std::string& prefix, const Utils::Time& time, bool local);
  void assignDateTime(const std::string& prefix, const Utils::Time& time, bool local);

  // The set's own entries, in ascending byte order of the names.
  const std::map<std::string, std::string>& getVariables() const { return FVars; }

  // Own entries only; parents are not compared.
  bool operator==(const VariableSet& other) const { return FVars == other.FVars; }
  bool operator!=(const VariableSet& other) const { return FVars != other.FVars; }
  const VariableSet* getParent() const { return FParent.get(); }

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  std::shared_ptr<const VariableSet> FParent;
  std::map<std::string, std::string> FVars;
};

// The empty set that callers without variables pass to an expansion; it lives
// as long as the process.
const VariableSet& emptyVariables();

}  // namespace Translation
