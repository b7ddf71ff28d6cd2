#pragma once

// XML documents read from and written to streams, for every file format of
// the system that is XML (user configuration, translations, definitions,
// samples). The caller opens and closes the stream.

#include "Stream.h"

class TiXmlDocument;
class TiXmlElement;

namespace XML {

// Parses the whole stream from its start. Line ends are normalised first, CR
// LF and a lone CR both becoming LF, and the text ends at a NUL byte, as when
// the XML library reads a file itself. False for an empty or unreadable
// stream and for text that is not well-formed XML.
bool readDocument(Utils::RandomAccessStream& stream, TiXmlDocument& document);

// Prints the document over the stream from its start and cuts off whatever a
// longer old content left behind.
bool writeDocument(Utils::RandomAccessStream& stream, const TiXmlDocument& document);

// Fills an empty document with the declaration every file of the system
// carries (version 1.0, UTF-8, standalone) and a root element of that name,
// and returns the root.
TiXmlElement* beginDocument(TiXmlDocument& document, const char* rootName);

}  // namespace XML
