#pragma once

// Splitting texts at a separator and joining them with one, and small
// byte-buffer helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

// Appends the pieces of `text` between occurrences of `separator` to
// `pieces`, each trimmed of `trimCharacters`. Empty pieces are kept; a text
// that trims to nothing gives no piece; an empty separator never matches.
void split(const std::string& text, const std::string& separator, const std::string& trimCharacters,
           std::vector<std::string>& pieces);
void split(const std::wstring& text, const std::wstring& separator, const std::wstring& trimCharacters,
           std::vector<std::wstring>& pieces);

// The pieces with `separator` between each two ("/mnt/a, /mnt/b"), but
// none while the text is still empty; "" for none.
std::string join(const std::vector<std::string>& pieces, const std::string& separator);

// Eight bytes from the C library's rand(), the first one highest; not seeded
// here.
uint64_t random64();

// True for an empty buffer.
bool isAllZero(const void* data, size_t length);
bool isAllEqual(const void* data, size_t length, uint8_t value);

}  // namespace Utils
