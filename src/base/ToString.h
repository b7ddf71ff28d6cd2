#pragma once

#include <sstream>
#include <string>

namespace Utils {

// Renders any streamable value with the stream's default state and the
// classic locale, so the text never depends on the user's locale.
template <typename T>
std::string toString(const T& value) {
  std::stringstream stream(std::ios_base::in | std::ios_base::out);
  stream.imbue(std::locale::classic());
  stream << value;
  return stream.str();
}

}  // namespace Utils
