#pragma once

#include "ResultCode.h"
#include "ToString.h"

#include <map>
#include <memory>
#include <string>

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

 private:
  std::shared_ptr<const VariableSet> FParent;
  std::map<std::string, std::string> FVars;
};

}  // namespace Translation
