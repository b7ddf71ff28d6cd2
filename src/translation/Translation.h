#pragma once

// One translation: one language (optionally of one country) read from one
// .lng file, its strings with their parsed token trees, and the lookup of a
// string through the parent translations and the language fallback.
//
// The .lng file:
//   <Translation ISOLanguageID="pt" ISOCountryID="BR" EnglishLanguageName=".."
//                EnglishCountryName=".." LocalLanguageName=".." LocalCountryName=".."
//                WindowsLocaleID="0x416" [ParentID="pt"]>
//     <Strings>
//       <String ID="Some.ID" Value="text in the grammar of TranslationToken.h"/>
//     </Strings>
//   </Translation>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TranslationToken.h"
#include "XMLDocument.h"

namespace Log {
class ValueWriter;
}

namespace Translation {

class TranslationManager;
class VariableSet;

struct TranslationInfo {
  // ISOLanguageID, or ISOLanguageID + "/" + ISOCountryID; formed, never read.
  std::string ID;
  std::string ISOLanguageID;  // lower case
  std::string ISOCountryID;   // lower case, may be empty
  std::string EnglishLanguageName;
  std::string EnglishCountryName;
  std::string LocalLanguageName;
  std::string LocalCountryName;
  std::string ParentID;  // lower case; empty for none
  // Kept and written back, not interpreted.
  uint32_t WindowsLocaleID = 0;

  // Fills the record from a "Translation" root element. On failure fields
  // read before it keep their new values and ID is left as it was.
  bool readFromXML(const XML::Element* root);
  // Makes the element a "Translation" root carrying this record; false, and
  // the element untouched, without a language ID or the two language names.
  bool writeToXML(XML::Element* element) const;

  void writeToLog(Log::ValueWriter& writer) const;
};

// What a translation is made from without a file (the built-in English).
struct TranslationDescription {
  // Names are cut before " (", so "English (United States)" becomes "English".
  TranslationDescription(const std::string& isoLanguageID, const std::string& englishLanguageName,
                         const std::string& localLanguageName);

  uint32_t WindowsLocaleID = 0;
  std::string ID;
  std::string ISOLanguageID;
  std::string ISOCountryID;
  std::string EnglishLanguageName;
  std::string EnglishCountryName;
  std::string LocalLanguageName;
  std::string LocalCountryName;
  std::string ParentID;
};

class Translation;

// One string of a translation; exists only for a value that parsed.
class TranslationString {
 public:
  TranslationString(Translation* owner, const char* id, Token* root, const char* value)
      : FOwner(owner), FID(id), FRoot(root), FValue(value) {}
  ~TranslationString() { delete FRoot; }
  TranslationString(const TranslationString&) = delete;
  TranslationString& operator=(const TranslationString&) = delete;

  const std::string& getID() const { return FID; }
  // The raw text as read.
  const std::string& getValue() const { return FValue; }
  const Token* getRoot() const { return FRoot; }
  Translation* getOwner() const { return FOwner; }
  const std::string& evaluate(const VariableSet& vars) const { return FRoot->evaluate(vars); }

 private:
  Translation* FOwner;
  std::string FID;
  Token* FRoot;
  std::string FValue;
};

// Made only through std::make_shared and held by the manager.
class Translation {
 public:
  explicit Translation(TranslationManager* manager);
  Translation(TranslationManager* manager, const TranslationDescription& description);
  ~Translation();
  Translation(const Translation&) = delete;
  Translation& operator=(const Translation&) = delete;

  const TranslationInfo& getInfo() const { return FTranslationInfo; }
  TranslationManager* getManager() const { return FManager; }

  // Reads info and strings; all or nothing: on failure the translation keeps
  // what it had.
  bool loadFromXML(const XML::Element* root);
  // Replaces the root's children by this translation, strings in ID order.
  bool writeToXML(XML::Element* root) const;

  // The token tree of a value, owned by the caller, or null when it does not
  // parse.
  Token* parseValue(const char* text);
  Token* parseTokens(const char* text, char terminator, const char** end);

  // Editing; nothing in the system calls these.
  bool setString(const std::string& id, const std::string& value);
  void removeString(const std::string& id);

  bool hasOwnString(const std::string& id) const { return FStrings.count(id) != 0; }
  TranslationString* findOwnString(const std::string& id) const;
  // Null without a ParentID or when no translation of that ID is loaded.
  Translation* getParentTranslation() const;
  // This translation, else its parents one by one.
  bool hasString(const std::string& id) const { return findString(id) != nullptr; }
  TranslationString* findString(const std::string& id) const;
  const std::map<std::string, TranslationString*>& getStrings() const { return FStrings; }

  // The expansion of id with the variables: through the parents, then the
  // language fallback; a marker when found nowhere. The id may live in a slot
  // of the result ring: it is read only before the expansion draws slots.
  const std::string& getString(const std::string& id, const VariableSet& vars);

  // The manager's services, for the tokens.
  const std::string& evaluateCode(const std::string& code, const VariableSet& vars);
  std::string& nextResultString();

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  using StringTable = std::map<std::string, TranslationString*>;

  static void deleteStrings(StringTable& strings);

  TranslationManager* FManager;
  TranslationInfo FTranslationInfo;
  StringTable FStrings;
  // The IDs whose expansion is open in this translation, outermost first: the
  // recursion guard. Only the first FCallDepth entries are open; the others
  // keep their storage for the next expansions, so the guard allocates
  // nothing once warm.
  std::vector<std::string> FCallStackIDs;
  size_t FCallDepth = 0;
  // A ParentID cycle is reported once per translation.
  mutable bool FParentCycleReported = false;
};

}  // namespace Translation
