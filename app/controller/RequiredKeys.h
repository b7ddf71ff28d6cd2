#pragma once

#include <string>
#include <vector>

#include "Variant.h"

namespace OEM {
class OEMData;
}  // namespace OEM

// A customisation value the program reads and cannot do without, with the
// type it is read as.
struct RequiredKey {
  std::string path;
  OEM::EVariantType type;
};

// The skinned push-button groups of every window; the main window's bar
// buttons come first, in bar order.
const std::vector<std::string>& getRequiredPushButtonGroups();
// The named skin styles the windows and renderers apply.
const std::vector<std::string>& getRequiredStyles();
// Every required value: the windows' sizes, pictures and settings, every
// value of each style and each push-button group. A window that reads a new
// value adds it here, so a customisation lacking it is refused at start-up
// instead of failing in the middle of a session. The device include
// switches are not here: a missing one leaves its devices out, with a log
// line, by design.
const std::vector<RequiredKey>& getRequiredKeys();

// The required values the data lack, or hold with another type (those are
// marked " (wrong type)"), in list order; empty when all are there.
std::vector<std::string> findMissingKeys(const OEM::OEMData& data);
