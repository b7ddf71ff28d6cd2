#include "XMLDocument.h"

#include "Stream.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace XML {

namespace {

const size_t kParserPadding = 8;

// How deep the elements of the text nest, counted without parsing: start
// tags (attribute values in either quote skipped) open a level unless they
// close themselves, end tags close one, and an element without content
// counts one level below its parent; comments, CDATA sections,
// declarations and processing instructions are skipped whole. Stops
// counting once past limit.
int elementNesting(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  const auto skipPast = [&](const char* end) {
    const size_t found = text.find(end, i);
    i = found == std::string::npos ? text.size() : found + strlen(end);
  };
  while (i < text.size() && deepest <= limit) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      skipPast(">");
    } else if (text.compare(i, 2, "</") == 0) {
      skipPast(">");
      if (depth > 0) --depth;
    } else {
      char quote = 0;
      char last = 0;
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (c != ' ' && c != '\t' && c != '\n') {
          last = c;
        }
      }
      ++i;
      deepest = std::max(deepest, depth + 1);
      if (last != '/') ++depth;
    }
  }
  return deepest;
}

}  // namespace

bool loadDocument(Utils::RandomAccessStream& stream, Document& document) {
  const int64_t size = stream.getSize();
  if (size <= 0 || uint64_t(size) >= 0xFFFFFFFFu) return false;
  if (stream.seek(0, Utils::soBegin) != 0) return false;
  std::string bytes(size_t(size), '\0');
  if (stream.read(&bytes[0], uint32_t(size)) != uint32_t(size)) return false;

  std::string text;
  text.reserve(bytes.size() + kParserPadding);
  for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  if (elementNesting(text, kMaxNesting) > kMaxNesting) return false;
  // The parser steps over a whole UTF-8 sequence at once, so a text ending
  // in a lead byte would take it past the terminating NUL; the padding keeps
  // every such step inside the text's own zeros.
  text.append(kParserPadding, '\0');
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

bool saveDocument(Utils::RandomAccessStream& stream, const Document& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  const std::string& text = printer.Str();
  if (text.size() >= 0xFFFFFFFFu) return false;
  if (stream.seek(0, Utils::soBegin) != 0) return false;
  if (stream.write(text.data(), uint32_t(text.size())) != text.size()) return false;
  return stream.truncate(uint64_t(stream.getPosition()));
}

Element* beginDocument(Document& document, const char* rootName) {
  document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "yes"));
  return document.InsertEndChild(TiXmlElement(rootName))->ToElement();
}

}  // namespace XML
