#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "RegEx.h"

namespace Log {
class ValueWriter;
}  // namespace Log

namespace OEM {
class Group;
}  // namespace OEM

class QivDevice;

// The device icons by the customisation's rules: each rule is a picture and
// conditions on the device's properties; the first rule (by group name) whose
// conditions all hold gives the icon. A device's rule is remembered by its
// identifier for the life of the object. GUI thread only.
class DeviceIcons {
 public:
  struct IconRule {
    // The full customisation path of the rule's picture.
    std::string imagePath;
    // Null when the picture does not decode; the rule still matches.
    wxBitmap bitmap;
    // Property name → case-insensitive pattern, tried in name order.
    std::map<std::string, Utils::RegEx> conditions;
  };

  DeviceIcons() = default;
  ~DeviceIcons();
  DeviceIcons(const DeviceIcons&) = delete;
  DeviceIcons& operator=(const DeviceIcons&) = delete;

  // Appends one rule per child group, in byte order of the group names. A
  // pattern that does not compile or a rule without "Image" raises
  // OEM::OEMError; the rules read before it stay.
  void initFromOEM(const OEM::Group* group);

  // The picture of the device's rule; wxNullBitmap when no rule matches.
  wxBitmap getIcon(QivDevice* device);
  // The customisation path of that picture; empty when no rule matches.
  std::string getIconName(QivDevice* device);

  size_t getRuleCount() const { return rules.size(); }

  // The number of rules and of devices whose rule is known.
  void writeToLog(Log::ValueWriter& writer) const;

 private:
  // Decides and remembers the device's rule; a device no rule matches is not
  // remembered, so it is matched again on the next call.
  void findRule(QivDevice* device);
  const IconRule* cachedRule(QivDevice* device);

  std::vector<IconRule*> rules;
  std::map<std::string, uint64_t> cache;
};
