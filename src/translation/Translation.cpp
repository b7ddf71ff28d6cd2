/*
 * Reads and writes one translation's .lng XML: the root's attributes fill a TranslationInfo, and
 * each String value is parsed into a token tree owned by a TranslationString. A string ID is then
 * expanded through three places in turn: this translation's own strings, the ParentID chain, and
 * finally the manager's language fallback. When none of them has it, the result is a "[UDS:id]"
 * marker. getString guards against recursion with this translation's stack of open IDs and with
 * the manager's beginExpansion/endExpansion pair. Results are static markers or manager-owned
 * result strings, never locals.
 */
#include "Translation.h"

#include "Log.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "VariableSet.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace Translation {

namespace {

// Allocated once and never freed, so the returned reference stays valid for the whole process,
// even while other statics are being destroyed.
const std::string& recursionCycleMarker() {
  static const std::string* const text = new std::string("[RECURSION ERROR #1]");
  return *text;
}

// Returned when more than kMaxOpenIDs IDs are open in this translation, or when the manager
// refuses another expansion.
const std::string& recursionDepthMarker() {
  static const std::string* const text = new std::string("[RECURSION ERROR #2]");
  return *text;
}

// More open IDs than this in one translation give the depth marker.
const size_t kMaxOpenIDs = 50;

// Reads a required attribute. When it is absent, it logs the element and attribute names, returns
// false and leaves out unchanged.
bool getTranslationAttribute(const XML::Element* element, const char* name, std::string& out) {
  const char* value = element->Attribute(name);
  if (value == nullptr) {
    LOG_GLOBAL(Log::llWarning) << element->ValueStr() + " node without " + name + " attribute";
    return false;
  }
  out = value;
  return true;
}

// The name cut before its first " (".
std::string cutAtParenthesis(const std::string& name) { return name.substr(0, name.find(" (")); }

}  // namespace

// TranslationInfo

bool TranslationInfo::readFromXML(const XML::Element* root) {
  if (root == nullptr || root->ValueStr() != "Translation") {
    LOG_THIS(Log::llError) << "Invalid Translation root node";
    return false;
  }
  if (!getTranslationAttribute(root, "ISOLanguageID", ISOLanguageID)) return false;
  // Lower-cased, as ParentID is below, so that both halves of ID and any ParentID are lower case.
  ISOLanguageID = Utils::toLowerASCII(ISOLanguageID);
  if (!getTranslationAttribute(root, "ISOCountryID", ISOCountryID)) return false;
  ISOCountryID = Utils::toLowerASCII(ISOCountryID);
  if (!getTranslationAttribute(root, "EnglishLanguageName", EnglishLanguageName) ||
      !getTranslationAttribute(root, "EnglishCountryName", EnglishCountryName) ||
      !getTranslationAttribute(root, "LocalLanguageName", LocalLanguageName) ||
      !getTranslationAttribute(root, "LocalCountryName", LocalCountryName))
    return false;

  std::string localeText;
  if (!getTranslationAttribute(root, "WindowsLocaleID", localeText)) return false;
  char* end = nullptr;
  // Base 0 accepts hex "0x416", decimal "1046" or octal "02026". Trailing characters fail the
  // check below; for example, "0x41g" stops at 'g'.
  WindowsLocaleID = uint32_t(strtol(localeText.c_str(), &end, 0));
  if (end == nullptr || *end != '\0') {
    LOG_THIS(Log::llWarning) << root->ValueStr() + " node with invalid WindowsLocaleID attribute";
    return false;
  }

  // An explicit ParentID wins. Otherwise a country translation falls back to its language: "pt"
  // with "BR" gets parent "pt", and a language-only translation gets none.
  if (const char* parent = root->Attribute("ParentID")) {
    ParentID = Utils::toLowerASCII(parent);
  } else {
    ParentID = ISOCountryID.empty() ? std::string() : ISOLanguageID;
  }
  // For example, "pt" and "br" give "pt/br", while "de" with no country gives "de".
  ID = ISOCountryID.empty() ? ISOLanguageID : ISOLanguageID + "/" + ISOCountryID;
  return true;
}

bool TranslationInfo::writeToXML(XML::Element* element) const {
  // Checked before any change, so a refused element keeps its attributes and name.
  if (element == nullptr || ISOLanguageID.empty() || EnglishLanguageName.empty() ||
      LocalLanguageName.empty())
    return false;
  // Removes attributes one at a time, always from the front, until none are left; child nodes are
  // not touched here.
  while (const TiXmlAttribute* attribute = element->FirstAttribute())
    element->RemoveAttribute(attribute->Name());
  element->SetValue("Translation");
  element->SetAttribute("ISOLanguageID", ISOLanguageID);
  element->SetAttribute("ISOCountryID", ISOCountryID);
  element->SetAttribute("EnglishLanguageName", EnglishLanguageName);
  element->SetAttribute("EnglishCountryName", EnglishCountryName);
  element->SetAttribute("LocalLanguageName", LocalLanguageName);
  element->SetAttribute("LocalCountryName", LocalCountryName);
  char locale[16];
  // Written as hex, such as "0x416", which readFromXML's base-0 strtol reads back. Sixteen bytes
  // hold "0x" plus eight digits and the NUL.
  snprintf(locale, sizeof(locale), "0x%x", unsigned(WindowsLocaleID));
  element->SetAttribute("WindowsLocaleID", locale);
  // Left out when empty; reading the file back then derives the parent again from the country ID.
  if (!ParentID.empty()) element->SetAttribute("ParentID", ParentID);
  return true;
}

void TranslationInfo::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "ID", ID);
  Log::writeField(writer, "ISOLanguageID", ISOLanguageID);
  Log::writeField(writer, "ISOCountryID", ISOCountryID);
  Log::writeField(writer, "EnglishLanguageName", EnglishLanguageName);
  Log::writeField(writer, "EnglishCountryName", EnglishCountryName);
  Log::writeField(writer, "ParentID", ParentID);
  Log::writeField(writer, "WindowsLocaleID", unsigned(WindowsLocaleID));
}

// ID is the language ID alone. The country fields, ParentID and WindowsLocaleID stay empty or
// zero.
TranslationDescription::TranslationDescription(const std::string& isoLanguageID,
                                               const std::string& englishLanguageName,
                                               const std::string& localLanguageName)
    : ID(isoLanguageID),
      ISOLanguageID(isoLanguageID),
      EnglishLanguageName(cutAtParenthesis(englishLanguageName)),
      LocalLanguageName(cutAtParenthesis(localLanguageName)) {}

// Translation

Translation::Translation(TranslationManager* manager) : FManager(manager) {}

// Copies the description field by field; the string table starts empty.
Translation::Translation(TranslationManager* manager, const TranslationDescription& description)
    : FManager(manager) {
  FTranslationInfo.ID = description.ID;
  FTranslationInfo.ISOLanguageID = description.ISOLanguageID;
  FTranslationInfo.ISOCountryID = description.ISOCountryID;
  FTranslationInfo.EnglishLanguageName = description.EnglishLanguageName;
  FTranslationInfo.EnglishCountryName = description.EnglishCountryName;
  FTranslationInfo.LocalLanguageName = description.LocalLanguageName;
  FTranslationInfo.LocalCountryName = description.LocalCountryName;
  FTranslationInfo.ParentID = description.ParentID;
  FTranslationInfo.WindowsLocaleID = description.WindowsLocaleID;
}

// Each TranslationString deletes its own token tree.
Translation::~Translation() { deleteStrings(FStrings); }

void Translation::deleteStrings(StringTable& strings) {
  for (auto& entry : strings) delete entry.second;
  strings.clear();
}

bool Translation::loadFromXML(const XML::Element* root) {
  // Everything is built into locals and committed only once the whole file has passed, so a
  // failure leaves the current info and strings in place.
  TranslationInfo info;
  if (!info.readFromXML(root)) {
    LOG_THIS(Log::llError) << "Could not load language XML";
    return false;
  }
  const XML::Element* stringsElement = root->FirstChildElement("Strings");
  if (stringsElement == nullptr) {
    LOG_THIS(Log::llError) << "Translation " + info.ID + " contains no strings";
    return false;
  }

  StringTable strings;
  bool ok = true;
  // The loop stops at the first String that fails, because every failing branch falls through to
  // ok = false.
  for (const XML::Element* element = stringsElement->FirstChildElement("String");
       ok && element != nullptr; element = element->NextSiblingElement("String")) {
    const char* id = element->Attribute("ID");
    const char* value = element->Attribute("Value");
    EParseResult parsed = prSuccess;
    // parsed receives the reason when parseTokens returns null; only prTooDeep gets its own log
    // line here.
    Token* root = nullptr;
    if (id == nullptr) {
      LOG_THIS(Log::llError) << "String without ID in translation " + info.ID;
    } else if (value == nullptr) {
      LOG_THIS(Log::llError) << "String " + std::string(id) + " without Value in translation " + info.ID;
    } else if (strings.count(id) != 0) {
      LOG_THIS(Log::llError) << "Duplicate string ID " + std::string(id) + " in " + info.ID;
    } else if ((root = ::Translation::parseTokens(this, value, '\0', nullptr, &parsed)) == nullptr) {
      // A missing closer is reported by the manager as a file that would not
      // load; a text nested too deep gets a line of its own.
      if (parsed == prTooDeep)
        LOG_THIS(Log::llError) << "String " + std::string(id) + " in translation " + info.ID +
                                      " nests references deeper than " +
                                      std::to_string(kMaxTokenNesting) + " levels";
    } else {
      // Only a parsed value reaches this point; continue skips the ok = false below.
      strings.emplace(id, new TranslationString(this, id, root, value));
      continue;
    }
    ok = false;
  }
  // Only the first Strings section is read, and a second one fails the whole load.
  if (ok && stringsElement->NextSiblingElement("Strings") != nullptr) {
    LOG_THIS(Log::llError) << "Translation " + info.ID + " contains multiple Strings sections";
    ok = false;
  }
  if (!ok) {
    deleteStrings(strings);
    return false;
  }
  FTranslationInfo = info;
  // The new table goes in and the old one comes out into strings, which the next line deletes
  // together with its token trees.
  FStrings.swap(strings);
  deleteStrings(strings);
  return true;
}

bool Translation::writeToXML(XML::Element* root) const {
  if (root == nullptr) return false;
  // Children are removed first. If the info write then fails, the root is left empty.
  root->Clear();
  if (!FTranslationInfo.writeToXML(root)) return false;
  TiXmlElement stringsElement("Strings");
  // FStrings is a std::map, so the strings are written in ID order.
  for (const auto& entry : FStrings) {
    TiXmlElement element("String");
    element.SetAttribute("ID", entry.first);
    element.SetAttribute("Value", entry.second->getValue());
    // InsertEndChild adds a copy, so the local element can go out of scope.
    stringsElement.InsertEndChild(element);
  }
  root->InsertEndChild(stringsElement);
  return true;
}

// A '\0' terminator parses to the end of the text, and no end position is reported.
Token* Translation::parseValue(const char* text) { return parseTokens(text, '\0', nullptr); }

Token* Translation::parseTokens(const char* text, char terminator, const char** end) {
  // Qualified so that it calls the namespace's free function rather than this member.
  return ::Translation::parseTokens(this, text, terminator, end);
}

bool Translation::setString(const std::string& id, const std::string& value) {
  // Parsed before removal, so a value that does not parse leaves the old string in place.
  Token* root = parseValue(value.c_str());
  if (root == nullptr) return false;
  removeString(id);
  FStrings.emplace(id, new TranslationString(this, id.c_str(), root, value.c_str()));
  return true;
}

void Translation::removeString(const std::string& id) {
  const auto found = FStrings.find(id);
  if (found == FStrings.end()) return;
  delete found->second;
  FStrings.erase(found);
}

TranslationString* Translation::findOwnString(const std::string& id) const {
  const auto found = FStrings.find(id);
  return found != FStrings.end() ? found->second : nullptr;
}

Translation* Translation::getParentTranslation() const {
  if (FTranslationInfo.ParentID.empty() || FManager == nullptr) return nullptr;
  return FManager->getTranslation(FTranslationInfo.ParentID);
}

TranslationString* Translation::findString(const std::string& id) const {
  // Without a cycle the walk meets each loaded translation at most once, so
  // one step more than there are translations proves a ParentID cycle.
  const size_t maxSteps = FManager != nullptr ? FManager->getTranslationCount() : 0;
  const Translation* translation = this;
  for (size_t steps = 0;; ++steps) {
    // The first translation in the chain that has the ID answers, so a child's string overrides
    // its parent's.
    if (TranslationString* found = translation->findOwnString(id)) return found;
    translation = translation->getParentTranslation();
    if (translation == nullptr) return nullptr;
    // For example, with three translations loaded and a→b→a, the parents are followed on steps 0
    // to 2; step 3 sees steps == 3 and stops with null.
    if (steps == maxSteps) {
      if (!FParentCycleReported) {
        FParentCycleReported = true;
        LOG_THIS(Log::llWarning) << "The ParentID chain of translation " + FTranslationInfo.ID +
                                        " runs in a cycle; it ends at the first repetition";
      }
      return nullptr;
    }
  }
}

const std::string& Translation::getString(const std::string& id, const VariableSet& vars) {
  // An ID that is already open means it refers to itself, directly or through other strings.
  for (size_t i = 0; i < FCallDepth; ++i)
    if (FCallStackIDs[i] == id) return recursionCycleMarker();
  // The check runs before the new ID is counted, so with 51 IDs open any further one gets the
  // depth marker.
  if (FCallDepth > kMaxOpenIDs) return recursionDepthMarker();
  // Recorded before the lookup, so IDs that end as "[UDS:…]" markers are recorded too.
  FManager->recordStringUse(id, vars);

  if (const TranslationString* found = findString(id)) {
    // A copy: id itself may be a ring slot that the expansion overwrites.
    if (FCallDepth == FCallStackIDs.size()) FCallStackIDs.emplace_back();
    FCallStackIDs[FCallDepth].assign(id);
    // Checked before the guard exists and before FCallDepth is raised, so a refused expansion
    // neither calls endExpansion nor counts the slot as open.
    if (!FManager->beginExpansion()) return recursionDepthMarker();
    // Open until the expansion ends, however it ends: a snippet cut short
    // while it expands a text (out of time or memory) unwinds through here,
    // and an ID left open would expand to the cycle marker ever after.
    struct Open {
      Translation& owner;
      ~Open() {
        --owner.FCallDepth;
        owner.FManager->endExpansion();
      }
    } open{*this};
    ++FCallDepth;
    // The returned reference names storage that outlives the guard, since the guard only changes
    // the counters.
    return found->evaluate(vars);
  }

  // Walks the manager's fallback IDs, starting from this translation's ID, until one names a
  // loaded translation; that translation then answers through its own parents and its own
  // recursion guard. An empty ID ends the walk.
  if (FManager->isFallbackEnabled()) {
    std::string fallback = FTranslationInfo.ID;
    while (!fallback.empty()) {
      fallback = FManager->getNextFallbackID(fallback);
      if (Translation* next = FManager->getTranslation(fallback)) return next->getString(id, vars);
    }
  }

  // Written into a reused result string; for example, "Some.ID" gives "[UDS:Some.ID]".
  std::string& marker = nextResultString();
  marker.assign("[UDS:").append(id).append("]");
  return marker;
}

const std::string& Translation::evaluateCode(const std::string& code, const VariableSet& vars) {
  return FManager->evaluateCode(code, vars);
}

// The manager owns the result strings that tokens write their expansions into.
std::string& Translation::nextResultString() { return FManager->nextResultString(); }

void Translation::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FTranslationInfo", FTranslationInfo);
  // Only the first FCallDepth entries are open; the set sorts them and leaves out the kept slots
  // beyond them.
  const std::set<std::string> open(FCallStackIDs.begin(), FCallStackIDs.begin() + long(FCallDepth));
  Log::writeField(writer, "FCallStackIDs", open);
}

}  // namespace Translation
