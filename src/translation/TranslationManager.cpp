/*
 * Holds the loaded translations keyed by ID, plus the selected one, and sends each lookup to the
 * selected translation, then its ISO language translation, then "en". startup scans a directory
 * for .lng files, loads the Lua function library and needs at least one translation. setLanguage
 * must then select one before translate returns any text. Expanded texts are handed out as
 * references into a fixed ring of result slots. Lua snippets reach back into translation through
 * call, which uses a stack of the running snippets' variable sets. Recorded uses feed a
 * DefinitionRegistry and a SampleStore that are saved for translators.
 */
#include "TranslationManager.h"

#include "File.h"
#include "Log.h"
#include "Paths.h"
#include "RegEx.h"
#include "TextConversion.h"
#include "XMLDocument.h"

#include <tinyxml.h>

#include <utility>

namespace Translation {

namespace {

// The file form of an ID: every "/" written as "_".
std::string toFileForm(std::string id) {
  // This is the inverse of isTranslationFile's "_"-to-"/" mapping, so an ID like "de/at" is saved
  // as de_at.lng and read back as "de/at".
  for (char& c : id)
    if (c == '/') c = '_';
  return id;
}

}  // namespace

TranslationManager::TranslationManager(TranslationEventHandler* handler)
    : FResultRing(kResultRingSize), FEventHandler(handler) {}

TranslationManager::~TranslationManager() {
  // The selection's share is dropped before the map is cleared, so the translations, which were
  // built with a pointer to this manager, are destroyed while all its other members still exist.
  FCurrentTranslation.reset();
  FTranslations.clear();
}

void TranslationManager::reset() {
  FTranslations.clear();
  FGlobalVariables.clear();
  resetScripting();
  // Each slot is emptied so that no text from before the reset can still be reached through the
  // ring.
  FResultRing.assign(kResultRingSize, std::string());
  FResultIndex = 0;
  FTranslationsPath.clear();
}

// The listed entry is a translation file when it is a file and its name
// matches; its name up to the first "." in lower case, with "_" read as "/",
// is the ID the file must declare.
bool TranslationManager::isTranslationFile(const Files::DirectoryIterator& entry, std::string& expectedID) {
  // The pattern is built once, on first use, and shared by every later call.
  static const Utils::RegEx* const pattern = new Utils::RegEx("^[a-z0-9_]+[.]lng$", false, true);
  if (!entry.isFile()) return false;
  const std::string name = entry.getName();
  Utils::RegExMatch match;
  if (!pattern->match(name, match)) return false;
  // Example: "de_at.lng" gives "de_at", and the loop below turns it into "de/at".
  expectedID = Utils::toLowerASCII(name.substr(0, name.find('.')));
  for (char& c : expectedID)
    if (c == '_') c = '/';
  return true;
}

bool TranslationManager::startup(const std::wstring& directory, bool createDefault) {
  // The reset comes first, so a failed startup never leaves translations from an earlier directory
  // behind.
  reset();
  FTranslationsPath = directory;
  loadFunctionLibrary(directory);

  std::string expectedID;
  for (Files::DirectoryIterator entry(directory); !entry.atEnd(); entry.next()) {
    if (!isTranslationFile(entry, expectedID)) continue;
    bool fatal = false;
    const std::string failure = loadTranslationFile(entry, expectedID, fatal);
    // An unreadable file only logs and is skipped. A file that reads but does not fit aborts the
    // whole startup.
    if (failure.empty()) continue;
    LOG_THIS(Log::llError) << failure;
    if (fatal) {
      reset();
      return false;
    }
  }

  // The default English translation is made only when nothing was loaded, so it never shadows a
  // loaded "en".
  if (FTranslations.empty() && createDefault) {
    auto english = std::make_shared<Translation>(this, TranslationDescription("en", "English", "English"));
    FTranslations.emplace(english->getInfo().ID, english);
  }
  if (FTranslations.empty()) {
    reset();
    return false;
  }
  // The listener is told only on success; both failure paths reset and return before this point.
  if (FEventHandler != nullptr) FEventHandler->onTranslationsLoaded();
  return true;
}

bool TranslationManager::startup(const std::string& directory, bool createDefault) {
  return startup(Utils::fromUTF8(directory), createDefault);
}

// Empty when the file is loaded, else the line to report. A file that cannot
// be read is skipped; one that reads but does not fit (wrong ID, bad strings,
// an ID already loaded) sets fatal.
std::string TranslationManager::loadTranslationFile(const Files::DirectoryIterator& entry,
                                                    const std::string& expectedID, bool& fatal) {
  const std::string name = entry.getName();
  XML::Document document;
  {
    Files::File file(entry.getPath());
    // The file is closed at the end of this block, before the parsed document is examined.
    if (!file.open(false)) return "Could not open " + name;
    if (!XML::loadDocument(file, document)) return "Could not load XML from " + name;
  }
  const XML::Element* root = document.RootElement();
  TranslationInfo info;
  if (!info.readFromXML(root)) return "Could not read translation info from " + name;
  // From here on every failure is fatal, because the file is a readable translation that does not
  // fit.
  fatal = true;
  if (info.ID != expectedID) return "File " + name + " contains language ID " + info.ID + " - expected " + expectedID;
  auto translation = std::make_shared<Translation>(this);
  if (!translation->loadFromXML(root)) return "Could not load translation from " + name;
  const std::string& id = translation->getInfo().ID;
  // The duplicate check runs after the load, so the earlier translation with this ID is kept and
  // the new one is discarded.
  if (FTranslations.count(id) != 0) return "Duplicate translation ID " + id;
  FTranslations.emplace(id, std::move(translation));
  fatal = false;
  return std::string();
}

bool TranslationManager::addTranslation(const TranslationDescription& description) {
  if (FTranslations.count(description.ID) != 0) {
    LOG_THIS(Log::llError) << "Translation ID " + description.ID + " already exists";
    return false;
  }
  auto translation = std::make_shared<Translation>(this, description);
  FTranslations.emplace(translation->getInfo().ID, std::move(translation));
  return true;
}

bool TranslationManager::removeTranslation(const std::string& id) {
  const auto found = FTranslations.find(id);
  if (found == FTranslations.end()) return false;
  // The decision is taken before the erase, because the selection may hold the only other
  // reference.
  const bool selected = found->second == FCurrentTranslation;
  FTranslations.erase(found);
  if (selected) {
    FCurrentTranslation.reset();
    // If no "en" translation is loaded, setLanguage leaves nothing selected.
    setLanguage("en");
  }
  return true;
}

bool TranslationManager::saveTranslations(const std::wstring& directory) {
  if (FTranslations.empty()) return false;
  const std::string folder = Utils::toUTF8(directory);

  std::vector<std::pair<std::string, XML::Document>> documents;
  bool ok = true;
  // Every document is built before any file is written, so a translation that cannot serialize
  // leaves the directory untouched.
  for (const auto& entry : FTranslations) {
    XML::Document document;
    XML::Element* root = XML::beginDocument(document, "Translation");
    if (!entry.second->writeToXML(root)) {
      ok = false;
      break;
    }
    documents.emplace_back(entry.first, std::move(document));
  }
  std::set<std::string> written;
  for (const auto& document : documents) {
    if (!ok) break;
    // The translations' folder is the program's own.
    Files::ReplacementFile file(folder + "/" + toFileForm(document.first) + ".lng", 0600, Files::riOwn);
    // Each file is written to a replacement and committed, and the first failure stops all further
    // writes.
    ok = file.open() && XML::saveDocument(file.getFile(), document.second) && file.commit();
    written.insert(document.first);
  }
  std::string expectedID;
  // A .lng file whose ID was not written this time is deleted, so the directory ends up holding
  // exactly the saved translations. The deletion pass runs only if every write succeeded.
  for (Files::DirectoryIterator entry(directory); ok && !entry.atEnd(); entry.next()) {
    if (isTranslationFile(entry, expectedID) && written.count(expectedID) == 0)
      ok = Files::deleteFile(entry.getPath());
  }
  return ok;
}

Translation* TranslationManager::getTranslation(const std::string& id) const {
  const auto found = FTranslations.find(id);
  return found != FTranslations.end() ? found->second.get() : nullptr;
}

void TranslationManager::getTranslationIDs(std::set<std::string>& ids) const {
  ids.clear();
  for (const auto& entry : FTranslations) ids.insert(entry.first);
}

void TranslationManager::notifyLanguageChanged() {
  if (FEventHandler != nullptr) FEventHandler->onLanguageChanged();
}

bool TranslationManager::setLanguage(const std::string& id) {
  const auto found = FTranslations.find(id);
  if (found != FTranslations.end()) {
    FCurrentTranslation = found->second;
    // The listener is told after both fields are set, so it sees the new language.
    FCurrentLanguage = id;
    notifyLanguageChanged();
    return true;
  }
  const size_t slash = id.find('/');
  // Only the part before the first "/" is tried next, so "de/at/x" falls back straight to "de".
  // When that is missing too, the selection is cleared.
  if (slash != std::string::npos) return setLanguage(id.substr(0, slash));
  FCurrentTranslation.reset();
  FCurrentLanguage.clear();
  notifyLanguageChanged();
  return false;
}

bool TranslationManager::setAnyLanguage() {
  if (FTranslations.empty()) return false;
  // The lexicographically first ID is chosen, because the map is ordered.
  return setLanguage(FTranslations.begin()->first);
}

std::string TranslationManager::getNextFallbackID(const std::string& id) const {
  // The empty ID returns the current language, which is the start of the order.
  if (id.empty()) return FCurrentLanguage;
  if (FCurrentLanguage.empty()) return std::string();
  // The order: the current language, the part before its first "/" or "_",
  // then "en"; at most three IDs.
  std::string at = FCurrentLanguage;
  for (;;) {
    std::string next;
    const size_t cut = at.find_first_of("/_");
    if (cut != std::string::npos) {
      next = at.substr(0, cut);
    } else if (at != "en") {
      next = "en";
    }
    // Example with current "pt_BR": "pt_BR" gives "pt", "pt" gives "en", and "en" gives "". Any ID
    // outside this order loops until next is empty and then returns "".
    if (at == id) return next;
    if (next.empty()) return std::string();
    at = std::move(next);
  }
}

void TranslationManager::getLanguageChain(bool includeMissing, std::vector<std::string>& chain) const {
  if (!FCurrentTranslation) return;
  const auto add = [this, includeMissing, &chain](const std::string& id) {
    // The IDs are put in file form, with "/" written as "_", as the .lng names use.
    if (includeMissing || hasTranslation(id)) chain.push_back(toFileForm(id));
  };
  add(FCurrentLanguage);
  const std::string& language = FCurrentTranslation->getInfo().ISOLanguageID;
  // The ISO language is added only when it differs from the current ID, and "en" only when the ISO
  // language is not already "en", so the chain has no duplicates.
  if (language != FCurrentLanguage) add(language);
  if (language != "en") add("en");
}

const std::string& TranslationManager::translate(const std::string& id, const VariableSet& vars) {
  if (!FCurrentTranslation) return FEmptyText;
  Translation& current = *FCurrentTranslation;
  // With fallback disabled, a string that is missing stays the current translation's to answer.
  if (current.hasString(id) || !FFallbackEnabled) return current.getString(id, vars);

  const std::string& language = current.getInfo().ISOLanguageID;
  Translation* fallback = nullptr;
  if (language != FCurrentLanguage) {
    Translation* candidate = getTranslation(language);
    if (candidate != nullptr && candidate->hasString(id)) fallback = candidate;
  }
  if (fallback == nullptr && language != "en") {
    Translation* candidate = getTranslation("en");
    if (candidate != nullptr && candidate->hasString(id)) fallback = candidate;
  }
  // When no fallback has the string either, the current translation still expands it.
  if (fallback == nullptr) return current.getString(id, vars);
  // The selected translation records the use and walks its own fallback;
  // its text is not wanted.
  if (FDefinitionEnabled || FSamplingEnabled) current.getString(id, vars);
  return fallback->getString(id, vars);
}

std::wstring TranslationManager::translateW(const std::string& id, const VariableSet& vars) {
  return Utils::fromUTF8(translate(id, vars));
}

bool TranslationManager::hasString(const std::string& id) const { return findString(id) != nullptr; }

const TranslationString* TranslationManager::findString(const std::string& id) const {
  if (!FCurrentTranslation) return nullptr;
  if (const TranslationString* own = FCurrentTranslation->findString(id)) return own;
  if (!FFallbackEnabled) return nullptr;
  const std::string& language = FCurrentTranslation->getInfo().ISOLanguageID;
  if (language != FCurrentLanguage) {
    const Translation* candidate = getTranslation(language);
    // The fallback order here is the one translate uses, so this finds the string that translate
    // would expand.
    if (const TranslationString* found = candidate != nullptr ? candidate->findString(id) : nullptr) return found;
  }
  if (language != "en") {
    const Translation* candidate = getTranslation("en");
    if (const TranslationString* found = candidate != nullptr ? candidate->findString(id) : nullptr) return found;
  }
  return nullptr;
}

std::string& TranslationManager::nextResultString() {
  ++FResultIndex;
  // The index is incremented before use, so the first slot drawn is slot 1. The modulo wraps it:
  // index 512 maps to slot 0. A caller must copy the text before 512 more results are drawn.
  return FResultRing[FResultIndex % FResultRing.size()];
}

bool TranslationManager::beginExpansion() {
  // Each true return must be paired with one endExpansion call, or the count stays raised and
  // later expansions are refused.
  if (FOpenExpansions >= kMaxOpenExpansions) return false;
  ++FOpenExpansions;
  return true;
}

std::string& TranslationManager::beginScratchText() {
  // A new buffer is added only when the nesting goes deeper than before; buffers at shallower
  // levels are reused.
  if (FScratchDepth == FScratchTexts.size()) FScratchTexts.emplace_back();
  std::string& text = FScratchTexts[FScratchDepth++];
  // A reused buffer still holds the previous text at its level, so it is cleared here.
  text.clear();
  return text;
}

void TranslationManager::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FDefinitionEnabled", FDefinitionEnabled);
  Log::writeField(writer, "FSamplingEnabled", FSamplingEnabled);
  Log::writeField(writer, "FSamplesPerString", FSamplesPerString);
  Log::writeField(writer, "FGlobalVariables", FGlobalVariables);
  Log::writeField(writer, "FCurrentTranslation", static_cast<const void*>(FCurrentTranslation.get()));
  Log::writeField(writer, "FCurrentLanguage", FCurrentLanguage);
  Log::writeField(writer, "FCurrentEffectiveLanguage", FCurrentEffectiveLanguage);
}

// Scripting and recording.

void TranslationManager::resetScripting() {
  // Recorded samples are forgotten on every reset and startup, while definitions are kept.
  FLuaVM.reset();
  FSamples.clear();
}

// functions.lua, when the directory has one, runs before expand exists; its
// failures are logged by the Lua host and expand is registered all the same.
void TranslationManager::loadFunctionLibrary(const std::wstring& directory) {
  Files::File library(directory + L"/functions.lua");
  // Both loading the library and registering expand happen only when functions.lua opens.
  if (!library.open(false)) return;
  FLuaVM.loadCode(library);
  FLuaVM.registerCallback(this, "expand");
  library.close();
}

namespace {

// A snippet's variables: the call's own, then the global ones; the table
// Vars holds the call's.
class SnippetVariables : public LUA::LUAVariables {
 public:
  SnippetVariables(const VariableSet& call, const VariableSet& globals) : FCall(call), FGlobals(globals) {}

  const std::string* find(const std::string& name) const override {
    // A call variable shadows a global variable of the same name. The pointer returned is into a
    // set that outlives the run.
    for (const VariableSet* set : {&FCall, &FGlobals}) {
      const auto found = set->getVariables().find(name);
      if (found != set->getVariables().end()) return &found->second;
    }
    return nullptr;
  }

  void forEachVar(const std::function<void(const std::string&, const std::string&)>& visit) const override {
    // Only the call's variables are listed, so the globals are reachable by name but do not appear
    // in Vars.
    for (const auto& variable : FCall.getVariables()) visit(variable.first, variable.second);
  }

 private:
  const VariableSet& FCall;
  const VariableSet& FGlobals;
};

}  // namespace

const std::string& TranslationManager::evaluateCode(const std::string& code, const VariableSet& vars) {
  // The frame goes again however the run ends, a C++ or Lua error included.
  struct CallFrame {
    std::vector<const VariableSet*>& frames;
    CallFrame(std::vector<const VariableSet*>& list, const VariableSet& vars) : frames(list) {
      frames.push_back(&vars);
    }
    ~CallFrame() { frames.pop_back(); }
  };
  std::string result;
  {
    const CallFrame frame(FLuaCallFrames, vars);
    // The Lua host logs a failure; the text shows nothing of it.
    if (!FLuaVM.oneShotFunction(code, result, SnippetVariables(vars, FGlobalVariables))) result.clear();
  }
  // Drawn after the run: the snippet's own expansions draw slots too, and
  // would otherwise come round to this one.
  std::string& slot = nextResultString();
  // What a snippet makes may hold a NUL, which would end the text it stands
  // in, or end in part of a character (a value cut), which what follows
  // would finish.
  slot = Utils::markBrokenSequences(result);
  Utils::markNuls(slot);
  return slot;
}

LUA::LUAValue TranslationManager::call(std::vector<LUA::LUAValue>& args) {
  LUA::LUAValue result;
  result.type = LUA::lvtString;
  // The snippet that calls expand has already pushed its frame, so this refuses only once 11
  // snippets are open.
  if (FLuaCallFrames.size() > kMaxLuaCallFrames) {
    result.text = "[Too many recursive lua calls]";
    return result;
  }
  // Only text arrives as text: a number or no argument at all expand the
  // empty ID.
  const std::string id = args.empty() ? std::string() : args[0].text;
  // The innermost running snippet's variables are used. When no snippet is running, the empty set
  // is used.
  result.text = translate(id, FLuaCallFrames.empty() ? FEmptyVariables : *FLuaCallFrames.back());
  return result;
}

void TranslationManager::recordStringUse(const std::string& id, const VariableSet& vars) {
  if (FDefinitionEnabled) {
    StringDefinition* definition = FDefinitions.get(id);
    // Get-or-add: the first use creates the entry, and later uses add the call set's names to it.
    if (definition == nullptr) definition = FDefinitions.add(id);
    definition->addVariables(vars);
  }
  if (FSamplingEnabled) addSample(id, vars);
}

void TranslationManager::addSample(const std::string& id, const VariableSet& vars) {
  // The current globals and per-string limit apply, so samples recorded later take the globals as
  // they are then.
  FSamples.add(id, vars, FGlobalVariables, FSamplesPerString);
}

bool TranslationManager::loadSamples(Utils::RandomAccessStream& file) {
  return FSamples.load(file, FGlobalVariables, FSamplesPerString);
}

void TranslationManager::removeString(const std::string& id) {
  // The copy keeps the ID valid even if the caller's reference points into an entry that one of
  // these removals erases.
  const std::string removed = id;
  FDefinitions.remove(removed);
  FSamples.remove(removed);
  for (const auto& entry : FTranslations) entry.second->removeString(removed);
}

void TranslationManager::exerciseAllStrings() {
  const bool definitionEnabled = FDefinitionEnabled;
  const bool samplingEnabled = FSamplingEnabled;
  // Both switches are forced on so that each expansion records a definition and a sample. They are
  // restored at the end.
  FDefinitionEnabled = true;
  FSamplingEnabled = true;

  std::set<std::string> ids;
  std::set<std::string> more;
  FDefinitions.getIDs(ids);
  FSamples.getIDs(more);
  ids.insert(more.begin(), more.end());
  for (const auto& entry : FTranslations) {
    for (const auto& string : entry.second->getStrings()) ids.insert(string.first);
  }
  // The samples as the pass found them; the pass itself records more.
  std::map<std::string, SampleStore::Samples> samples;
  // The snapshot is taken because the pass adds and trims samples; iterating the live deques would
  // run over elements that are being dropped.
  for (const std::string& id : ids) samples[id] = FSamples.getSamples(id);

  for (const auto& entry : FTranslations) {
    for (const std::string& id : ids) {
      const SampleStore::Samples& known = samples[id];
      // An ID without samples is still expanded once, with no variables, so it gets a definition
      // entry.
      if (known.empty()) entry.second->getString(id, FEmptyVariables);
      for (const VariableSet& sample : known) entry.second->getString(id, sample);
    }
  }
  FDefinitionEnabled = definitionEnabled;
  FSamplingEnabled = samplingEnabled;
}

}  // namespace Translation
