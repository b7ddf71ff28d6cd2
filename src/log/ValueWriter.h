#pragma once

// Turns objects, lists, maps, pointers and plain values into log text, driven
// by begin/end calls from the value holders (LogValue.h) and from each class's
// writeToLog. Two modes: inline bracketed text on a stream (log lines), or
// indented (indent, text) lines collected in the caller's list.
//
// Type names arrive as raw run-time type names (std::type_info::name()) and
// are printed reduced (CPPTypeName.h).

#include <cstddef>
#include <cstring>
#include <list>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "LogStatement.h"

namespace Log {

class ValueWriter {
 public:
  using Lines = std::list<std::pair<int, std::string>>;

  // Inline mode; sets showbase on the target, where it stays.
  explicit ValueWriter(std::ostream& target);
  // Lines mode; the pending last line reaches the list only through flushLine.
  explicit ValueWriter(Lines& lines);
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  // False (lines mode) when the object was already written by this writer:
  // skip its fields and endObject.
  bool beginObject(const char* typeName, const void* object);
  void endObject();

  // writeAll: lists and maps inside this field are written in full.
  void beginField(const std::string& name, bool writeAll);
  void endField();

  void beginValue(const char* typeName);
  template <typename T>
  void writeValue(const T& value);
  void writeValueText(const std::string& text);
  void endValue();

  // (go on, how many elements to write at most).
  std::pair<bool, std::size_t> beginList(std::size_t count, const char* elementTypeName,
                                         const void* list);
  void beginListItem();
  void endListItem() {}
  void endList();

  std::pair<bool, std::size_t> beginMap(std::size_t count, const char* keyTypeName,
                                        const char* valueTypeName, const void* map);
  void beginMapEntry();
  void beginMapKey();
  void writeMapSeparator();
  void beginMapValue() {}
  void endMapValue() {}
  void endMapEntry();
  void endMap();

  bool beginPointer(const char* pointeeTypeName, const void* pointer);
  void writeNullPointer();
  void endPointer() {}

  bool beginSmartPointer(const char* pointeeTypeName, const void* pointee);
  void writeNullSmartPointer();
  void endSmartPointer() {}

  // Lines mode.
  void appendText(const std::string& text);
  void flushLine();
  void indent() { ++FIndentLevel; }
  void unindent() {
    if (FIndentLevel > 0) --FIndentLevel;
  }
  void addLine(const std::string& text);
  bool markVisited(const void* address, bool insert);
  static std::string getObjectId(const void* address);

 private:
  enum { modeInline = 0, modeLines = 1 };

  void writeCount(const char* opening, std::size_t count);
  void writeFormatted();
  // A fixed text of the writer's own ("null"), never escaped.
  void writeValueTextRaw(const char* text);

  int FMode;
  int FFullDepth = 0;
  std::ostream* FStream = nullptr;
  Lines* FLines = nullptr;
  TextEscaper FEscaper{true};
  int FIndentLevel = 0;
  std::unordered_set<const void*> FVisited;
  std::stringstream FFormatStream;
  int FPendingIndent = 0;
  std::string FPendingLine;
};

template <typename T>
void ValueWriter::writeValue(const T& value) {
  FFormatStream.str(std::string());
  FFormatStream.clear();
  if (FStream != nullptr) FFormatStream.flags(FStream->flags());
  using Plain = std::decay_t<T>;
  if constexpr (std::is_array<T>::value &&
                std::is_same<std::remove_cv_t<std::remove_extent_t<T>>, char>::value) {
    // Up to the first NUL, and never past the array.
    FFormatStream.write(value, static_cast<std::streamsize>(strnlen(value, std::extent<T>::value)));
  } else if constexpr (std::is_same<Plain, char*>::value || std::is_same<Plain, const char*>::value) {
    if (value == nullptr) {
      writeValueText("<null>");
      return;
    }
    FFormatStream << value;
  } else {
    FFormatStream << value;
  }
  writeFormatted();
}

}  // namespace Log
