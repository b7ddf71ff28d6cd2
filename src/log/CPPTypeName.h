#pragma once

#include <string>

namespace Utils {

// The readable form of a run-time type name for log lines: demangled, without
// namespaces, class keys and trailing default template arguments, standard
// strings as "string". Never fails: a name that cannot be reduced comes back
// demangled, one that cannot be demangled is reduced as it stands.
std::string getReducedTypeName(const std::string& typeName);

// A one-pass shortening of names in the "class std::basic_string<...>" style;
// needs no demangler. A null name gives "".
std::string reduceTypeNameText(const char* name);

}  // namespace Utils
