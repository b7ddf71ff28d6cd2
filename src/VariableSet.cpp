#include "VariableSet.h"

namespace Translation {

namespace {

// Never destroyed, so references to it stay valid until the process ends.
const std::string& emptyText() {
  static const std::string* const text = new std::string();
  return *text;
}

}  // namespace

bool VariableSet::has(const std::string& name) const {
  for (const VariableSet* set = this; set != nullptr; set = set->FParent.get())
    if (set->FVars.count(name) != 0) return true;
  return false;
}

const std::string& VariableSet::get(const std::string& name) const {
  for (const VariableSet* set = this; set != nullptr; set = set->FParent.get()) {
    const auto found = set->FVars.find(name);
    if (found != set->FVars.end()) return found->second;
  }
  return emptyText();
}

void VariableSet::set(const std::string& name, const std::string& value) {
  FVars.try_emplace(name, value);
}

void VariableSet::set(const std::string& name, bool value) {
  FVars.try_emplace(name, value ? "true" : "false");
}

void VariableSet::set(const std::string& name, EResultCode value) {
  FVars.try_emplace(name, getResultCodeName(value));
}

}  // namespace Translation
