/*
 * Keeps named text values for one expansion, with misses continuing up a shared chain of parent
 * sets. set stores a value only under a name that is new, while assign replaces; both pass outside
 * texts through Utils::markDirectionControls, and setExpansion stores its text unchanged. The date
 * and time helpers write seven prefixed names through either set or assign.
 */
#include "VariableSet.h"

#include "Log.h"
#include "TextConversion.h"

namespace Translation {

namespace {

// Never destroyed, so references to it stay valid until the process ends.
const std::string& emptyText() {
  static const std::string* const text = new std::string();
  return *text;
}

}  // namespace

const VariableSet& emptyVariables() {
  // Like emptyText, the empty set is allocated once and never freed, so the reference stays valid
  // until the process ends.
  static const VariableSet* const set = new VariableSet();
  return *set;
}

bool VariableSet::has(const std::string& name) const { return find(name) != nullptr; }

const std::string* VariableSet::find(const std::string& name) const {
  // The nearest set wins. If a child holds x=1 and its parent x=2, the lookup returns "1".
  for (const VariableSet* set = this; set != nullptr; set = set->FParent.get()) {
    const auto found = set->FVars.find(name);
    if (found != set->FVars.end()) return &found->second;
  }
  return nullptr;
}

const std::string& VariableSet::get(const std::string& name) const {
  const std::string* value = find(name);
  return value != nullptr ? *value : emptyText();
}

void VariableSet::set(const std::string& name, const std::string& value) {
  // try_emplace leaves an existing entry untouched, and the marking runs only when the name was
  // newly inserted.
  const auto added = FVars.try_emplace(name);
  if (added.second) added.first->second = Utils::markDirectionControls(value);
}

void VariableSet::setExpansion(const std::string& name, const std::string& text) {
  // The text is stored without marking, and an existing value is kept.
  FVars.try_emplace(name, text);
}

void VariableSet::set(const std::string& name, bool value) {
  FVars.try_emplace(name, value ? "true" : "false");
}

void VariableSet::set(const std::string& name, EResultCode value) {
  FVars.try_emplace(name, getResultCodeName(value));
}

void VariableSet::assign(const std::string& name, const std::string& value) {
  FVars[name] = Utils::markDirectionControls(value);
}

void VariableSet::assign(const std::string& name, int value) { FVars[name] = Utils::toString(value); }

// Once this set's own entries are cleared, find still returns the parent's values.
void VariableSet::clear() { FVars.clear(); }

namespace {

const char* weekDayName(int32_t weekDay) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // A week day outside 0 to 6 becomes an empty text.
  return weekDay >= 0 && weekDay < 7 ? names[weekDay] : "";
}

template <typename Store>
void storeDateTime(const std::string& prefix, const Utils::Time& time, bool local, Store store) {
  const Utils::DateTime dateTime = local ? time.toLocalDateTime() : time.toUTCDateTime();
  store(prefix + "Year", Utils::toString(dateTime.FYear));
  // FMonth counts from zero, so January (0) is stored as "1".
  store(prefix + "Month", Utils::toString(dateTime.FMonth + 1));
  store(prefix + "Day", Utils::toString(dateTime.FDay));
  store(prefix + "Hour", Utils::toString(dateTime.FHour));
  store(prefix + "Minute", Utils::toString(dateTime.FMinute));
  store(prefix + "Second", Utils::toString(dateTime.FSecond));
  store(prefix + "WeekDay", std::string(weekDayName(dateTime.FWeekDay)));
}

}  // namespace

void VariableSet::setDateTime(const std::string& prefix, const Utils::Time& time, bool local) {
  // Goes through set, so names that already hold a value keep it.
  storeDateTime(prefix, time, local,
                [this](const std::string& name, const std::string& value) { set(name, value); });
}

void VariableSet::assignDateTime(const std::string& prefix, const Utils::Time& time, bool local) {
  // Goes through assign, so all seven names are overwritten in this set.
  storeDateTime(prefix, time, local,
                [this](const std::string& name, const std::string& value) { assign(name, value); });
}

void VariableSet::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FVars", FVars, true);
}

}  // namespace Translation
