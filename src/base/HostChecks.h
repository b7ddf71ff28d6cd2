#pragma once

// Syntax checks for texts a user types as a network endpoint. They look at
// the text only: no name lookup, no network access.

#include <string>

namespace Utils {

// A label is a letter or digit followed by letters, digits and hyphens.
// Qualified: one or more labels each followed by a dot, then a run of
// letters that may be empty ("host.example.", "a.b"). Not qualified: one
// label, then any number of parts made of a dot, a letter and letters or
// hyphens ("host", "host.example"). No length limits.
bool isValidHostName(const std::string& name, bool qualified);

// Four dot-separated decimal numbers from 0 to 255, or eight colon-separated
// groups of one to four hexadecimal digits. Empty pieces between separators
// are ignored, so the compressed IPv6 form is only accepted while it still
// shows eight groups.
bool isValidIPAddress(const std::string& address, bool allowIPv4, bool allowIPv6);

// A decimal number from 1 to 65535, blanks and tabs around it allowed.
bool isValidPort(const std::string& text);

}  // namespace Utils
