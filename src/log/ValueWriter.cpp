/*
 * Renders values as log text in one of two modes: inline mode writes bracketed text straight to a
 * stream, and lines mode collects (indent, text) pairs in the caller's list. Callers drive it with
 * matched begin and end calls. In lines mode, objects, lists and maps are remembered by address; a
 * repeat prints only its type and id, which also ends cycles. Inline lists and maps show at most
 * five elements unless they sit inside a field begun with writeAll. In lines mode the last line
 * reaches the list only through flushLine.
 */
#include "ValueWriter.h"

#include "CPPTypeName.h"

namespace Log {

namespace {

// "FFileName" shows as "FileName"; a name without that prefix stays.
std::string fieldName(const std::string& name) {
  if (name.size() >= 2 && name[0] == 'F' && name[1] >= 'A' && name[1] <= 'Z') return name.substr(1);
  return name;
}

std::string reduced(const char* typeName) {
  // A null type name is reduced as the empty string.
  return Utils::getReducedTypeName(typeName != nullptr ? typeName : "");
}

}  // namespace

ValueWriter::ValueWriter(std::ostream& target)
    : FMode(modeInline), FStream(&target), FFormatStream(std::ios_base::in | std::ios_base::out) {
  // writeValue copies the target's flags into this stream, so values the statement switched to hex
  // print with their 0x prefix.
  FFormatStream.setf(std::ios_base::showbase);
  target.setf(std::ios_base::showbase);
}

ValueWriter::ValueWriter(Lines& lines)
    : FMode(modeLines), FLines(&lines), FFormatStream(std::ios_base::in | std::ios_base::out) {
  FFormatStream.setf(std::ios_base::showbase);
}

bool ValueWriter::beginObject(const char* typeName, const void* object) {
  if (FMode == modeInline) {
    *FStream << '[' << reduced(typeName) << ':';
    return true;
  }
  // A repeat gets "Type@address" with no braces; returning false tells the caller to skip its
  // fields and endObject.
  if (markVisited(object, true)) {
    appendText(reduced(typeName) + getObjectId(object));
    return false;
  }
  appendText(reduced(typeName) + getObjectId(object) + "{");
  indent();
  return true;
}

void ValueWriter::endObject() {
  if (FMode == modeInline) {
    *FStream << ']';
    return;
  }
  flushLine();
  unindent();
  appendText("}");
}

void ValueWriter::beginField(const std::string& name, bool writeAll) {
  // Once a writeAll field opens, every nested field also counts, so depth returns to 0 only at
  // that field's endField: writeAll field 1, inner field 2, inner end 1, outer end 0.
  if (writeAll || FFullDepth != 0) ++FFullDepth;
  if (FMode == modeInline) {
    *FStream << ' ' << fieldName(name) << '=';
    return;
  }
  // Each field starts on its own line at the current indent.
  flushLine();
  appendText(fieldName(name));
  appendText("=");
}

void ValueWriter::endField() {
  if (FFullDepth != 0) --FFullDepth;
}

void ValueWriter::beginValue(const char* /*typeName*/) {}

void ValueWriter::writeValueText(const std::string& text) {
  if (FMode == modeInline) {
    *FStream << FEscaper.escape(text);
  } else {
    appendText(text);
  }
}

void ValueWriter::endValue() {}

void ValueWriter::writeFormatted() { writeValueText(FFormatStream.str()); }

void ValueWriter::writeCount(const char* opening, std::size_t count) {
  // The count is decimal whatever base the statement has switched to.
  const std::ios_base::fmtflags saved = FStream->flags();
  *FStream << opening;
  FStream->setf(std::ios_base::dec, std::ios_base::basefield);
  *FStream << count << ')';
  FStream->flags(saved);
}

std::pair<bool, std::size_t> ValueWriter::beginList(std::size_t count, const char* elementTypeName,
                                                    const void* list) {
  if (FMode == modeInline) {
    writeCount("[(list:", count);
    // A 12-element vector outside writeAll shows as "[(list:12) 1 2 3 4 5]"; lines mode always
    // writes every element.
    return {true, FFullDepth != 0 ? count : 5};
  }
  const std::string text = "iterable<" + reduced(elementTypeName) + ">" + getObjectId(list);
  if (markVisited(list, true)) {
    appendText(text);
    return {false, 0};
  }
  appendText(text + "{");
  indent();
  return {true, count};
}

void ValueWriter::beginListItem() {
  if (FMode == modeInline) {
    *FStream << ' ';
  } else {
    flushLine();
  }
}

// Lists and maps close like objects: "]" inline, or "}" on its own line one level out.
void ValueWriter::endList() { endObject(); }

std::pair<bool, std::size_t> ValueWriter::beginMap(std::size_t count, const char* keyTypeName,
                                                   const char* valueTypeName, const void* map) {
  if (FMode == modeInline) {
    writeCount("[(map:", count);
    return {true, FFullDepth != 0 ? count : 5};
  }
  const std::string text = "keyvalue<" + reduced(keyTypeName) + "," + reduced(valueTypeName) + ">" +
                           getObjectId(map);
  if (markVisited(map, true)) {
    appendText(text);
    return {false, 0};
  }
  appendText(text + "{");
  indent();
  return {true, count};
}

void ValueWriter::beginMapEntry() {
  if (FMode == modeInline) *FStream << ' ';
}

void ValueWriter::beginMapKey() {
  if (FMode == modeLines) flushLine();
}

void ValueWriter::writeMapSeparator() {
  if (FMode == modeInline) {
    *FStream << '=';
  } else {
    appendText(" -> ");
  }
}

void ValueWriter::endMapEntry() {
  if (FMode == modeLines) flushLine();
}

void ValueWriter::endMap() { endObject(); }

bool ValueWriter::beginPointer(const char* pointeeTypeName, const void* /*pointer*/) {
  // The pointee follows on the same line, as in "Foo* -> Foo@..."; the pointer's own address is
  // not tracked, only the pointee's through beginObject.
  if (FMode == modeLines) appendText(reduced(pointeeTypeName) + "* -> ");
  return true;
}

void ValueWriter::writeNullPointer() { writeValueTextRaw("null"); }

bool ValueWriter::beginSmartPointer(const char* pointeeTypeName, const void* /*pointee*/) {
  if (FMode == modeLines) appendText("smart_ptr<" + reduced(pointeeTypeName) + "> -> ");
  return true;
}

void ValueWriter::writeNullSmartPointer() { writeValueTextRaw("null"); }

void ValueWriter::writeValueTextRaw(const char* text) {
  if (FMode == modeInline) {
    *FStream << text;
  } else {
    appendText(text);
  }
}

void ValueWriter::appendText(const std::string& text) {
  // -1 means no line is pending; the indent is taken at the first text, so "Foo@...{" keeps the
  // outer level even though indent() follows it.
  if (FPendingIndent == -1) FPendingIndent = FIndentLevel;
  FPendingLine += text;
}

void ValueWriter::flushLine() {
  // Does nothing in inline mode or when no line is pending.
  if (FPendingIndent < 0 || FLines == nullptr) return;
  FLines->emplace_back(FPendingIndent, std::move(FPendingLine));
  FPendingLine.clear();
  FPendingIndent = -1;
}

void ValueWriter::addLine(const std::string& text) {
  if (FLines != nullptr) FLines->emplace_back(FIndentLevel, text);
}

// Returns whether the address was seen before; recorded addresses stay for the writer's lifetime.
bool ValueWriter::markVisited(const void* address, bool insert) {
  if (FVisited.count(address) != 0) return true;
  if (insert) FVisited.insert(address);
  return false;
}

std::string ValueWriter::getObjectId(const void* address) {
  std::ostringstream id;
  // The text is the stream's own pointer format.
  id << address;
  return "@" + id.str();
}

}  // namespace Log
