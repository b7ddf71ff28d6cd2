#pragma once

// Reading and writing whole XML documents (TinyXML) through the framework's
// streams, for every file kind the system keeps as XML.

class TiXmlDocument;
class TiXmlElement;

namespace Utils {
class RandomAccessStream;
}

namespace XML {

using Document = ::TiXmlDocument;
using Element = ::TiXmlElement;

// The XML library parses nested elements by recursion: a document nesting
// them deeper than this (the root element counting as one, an element
// without content as a level of its own) is refused before parsing, where
// it would overflow the stack. The customisation file allows as many.
constexpr int kMaxNesting = 256;

// Parses the stream's whole content, read from its start. Line ends are
// normalised first (CR LF and a lone CR become LF) and the text ends at a NUL
// byte, as when the XML library reads a file itself. An empty stream, a read
// error, nesting deeper than kMaxNesting or malformed XML give false.
bool loadDocument(Utils::RandomAccessStream& stream, Document& document);

// Prints the document over the stream from its start and cuts off whatever a
// longer old content left behind.
bool saveDocument(Utils::RandomAccessStream& stream, const Document& document);

// Fills an empty document with the declaration every file of the system
// carries (version 1.0, UTF-8, standalone) and a root element of that name,
// and returns the root.
Element* beginDocument(Document& document, const char* rootName);

}  // namespace XML
