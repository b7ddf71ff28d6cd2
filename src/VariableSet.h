#pragma once

#include "ResultCode.h"
#include "ToString.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Log {
class ValueWriter;
}  // namespace Log

namespace Translation {

// The named text values that go with one expansion of a translated text.
// Lookups that miss continue in the parent set, and so on up the chain.
// Setting never overwrites: a name keeps the first value this set was given.
class VariableSet {
 public:
  VariableSet() = default;
  // The parent is shared and only ever read through this set.
  explicit VariableSet(std::shared_ptr<const VariableSet> parent) : FParent(std::move(parent)) {}

  bool has(const std::string& name) const;
  // The value from the nearest set of the chain that holds the name, else an
  // empty text that lives as long as the process. Values are never replaced,
  // so the reference stays valid while the holding set lives.
  const std::string& get(const std::string& name) const;

  void set(const std::string& name, const std::string& value);
  void set(const std::string& name, bool value);
  void set(const std::string& name, EResultCode value);
  template <typename T>
  void set(const std::string& name, const T& value) {
    if (FVars.count(name) == 0) FVars.emplace(name, Utils::toString(value));
  }

  // The set's own entries, by name in byte order; not those of its parents.
  const std::map<std::string, std::string>& getOwnVariables() const { return FVars; }
  const VariableSet* getParent() const { return FParent.get(); }
  // Equal own entries; parents are not compared.
  bool operator==(const VariableSet& other) const { return FVars == other.FVars; }
  bool operator!=(const VariableSet& other) const { return !(*this == other); }

  // Lua text that makes each own entry a local of its name and a field of
  // the table Vars. A value Lua reads as a number stands bare, any other is
  // a quoted string. Names that are no Lua identifier are left out, so that
  // outside text can neither break the chunk nor add code to it.
  void toLuaPrologue(std::ostream& out) const;

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  std::shared_ptr<const VariableSet> FParent;
  std::map<std::string, std::string> FVars;
};

}  // namespace Translation
