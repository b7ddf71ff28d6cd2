/*
 * Chooses a device's icon by matching customisation rules against the device's properties, and
 * remembers the chosen rule by identifier. initFromOEM turns each child group into a rule made of
 * patterns and a picture, ordered by group name. getIcon and getIconName go through cachedRule,
 * which runs findRule first.
 */
#include "DeviceIcons.h"

#include <memory>

#include "Group.h"
#include "Log.h"
#include "QivDevice.h"
#include "VariableSet.h"
#include "WXLoaders.h"

void DeviceIcons::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "RuleCount", static_cast<uint64_t>(rules.size()));
  Log::writeField(writer, "CachedDeviceCount", static_cast<uint64_t>(cache.size()));
}

DeviceIcons::~DeviceIcons() {
  // The rules are owned here and freed with the object.
  for (IconRule* rule : rules) delete rule;
}

void DeviceIcons::initFromOEM(const OEM::Group* group) {
  // Rules apply in the byte order of their group names, whatever their order
  // in the file; of two groups with one name the later counts.
  std::map<std::string, int> byName;
  // The map sorts groups by name; a repeated name keeps the index of the later group.
  for (int i = 0; i < group->groupCount(); ++i) byName[group->group(i)->getName()] = i;
  for (const auto& entry : byName) {
    const OEM::Group* ruleGroup = group->group(entry.second);
    std::unique_ptr<IconRule> rule(new IconRule);
    for (int i = 0; i < ruleGroup->valueCount(); ++i) {
      const OEM::Value* value = ruleGroup->value(i);
      // Values that are not strings are not conditions.
      if (value->getVariant().getType() != OEM::vtString) continue;
      Utils::RegEx pattern;
      if (!pattern.compile(value->getVariant().getString(), false, false)) {
        LOG_THIS(Log::llError) << value->getPath() << " isn't a valid regex";
        // The throw frees the partly built rule through its unique_ptr.
        throw OEM::OEMError("Invalid regex");
      }
      rule->conditions[value->getName()] = pattern;
    }
    const OEM::Value* image = ruleGroup->value("Image");
    rule->bitmap = WXUtils::loadBitmap(*image);
    rule->imagePath = image->getPath();
    // Ownership passes to rules only after the rule is complete.
    rules.push_back(rule.release());
  }
}

void DeviceIcons::findRule(QivDevice* device) {
  // A known device skips matching; a null device leaves the cache unchanged.
  if (device == nullptr || cache.count(device->getIdentifier()) != 0) return;
  Translation::VariableSet vars;
  device->getInfo(vars);
  for (size_t index = 0; index < rules.size(); ++index) {
    bool holds = true;
    for (const auto& condition : rules[index]->conditions) {
      Utils::RegExMatch match;
      // A property the device lacks fails the condition, so that rule does not match.
      if (!vars.has(condition.first) || !condition.second.match(vars.get(condition.first), match)) {
        holds = false;
        break;
      }
    }
    if (holds) {
      // The stored index is read back by cachedRule.
      cache[device->getIdentifier()] = index;
      return;
    }
  }
}

const DeviceIcons::IconRule* DeviceIcons::cachedRule(QivDevice* device) {
  findRule(device);
  // findRule ignored null, so there is no rule to return.
  if (device == nullptr) return nullptr;
  auto found = cache.find(device->getIdentifier());
  return found == cache.end() ? nullptr : rules[found->second];
}

wxBitmap DeviceIcons::getIcon(QivDevice* device) {
  const IconRule* rule = cachedRule(device);
  return rule != nullptr ? rule->bitmap : wxNullBitmap;
}

std::string DeviceIcons::getIconName(QivDevice* device) {
  const IconRule* rule = cachedRule(device);
  return rule != nullptr ? rule->imagePath : std::string();
}
