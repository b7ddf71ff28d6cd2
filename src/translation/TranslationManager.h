#pragma once

// The owner of every user-interface text: the loaded translations, the
// selected language with its fallback order, the global variables of text
// expansion and the ring of result strings through which expansions are
// handed out by reference. Used on the GUI thread only; nothing is locked.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LUAVM.h"
#include "Translation.h"
#include "TranslationDefinitions.h"
#include "VariableSet.h"

namespace Files {
class DirectoryIterator;
}

namespace Log {
class ValueWriter;
}

namespace Translation {

// The listener of the manager's creator.
class TranslationEventHandler {
 public:
  virtual ~TranslationEventHandler() = default;
  // Once at the end of every successful startup.
  virtual void onTranslationsLoaded() = 0;
  // After every setLanguage, with the new language already in place.
  virtual void onLanguageChanged() = 0;
};

// Registered with its own Lua host as the Lua function expand.
class TranslationManager : LUA::LUACallback {
 public:
  // Expansion results are handed out as references into this many slots.
  static const size_t kResultRingSize = 512;
  // String expansions open at once across all translations. Each translation
  // allows 51 of its own; a chain through many parent translations would
  // otherwise nest without bound.
  static const int kMaxOpenExpansions = 200;
  // Snippets calling expand that may be open at once.
  static const size_t kMaxLuaCallFrames = 10;

  explicit TranslationManager(TranslationEventHandler* handler);
  ~TranslationManager() override;
  TranslationManager(const TranslationManager&) = delete;
  TranslationManager& operator=(const TranslationManager&) = delete;

  // Loads every .lng file of the directory (and its function library); true
  // when at least one translation is held afterwards. With createDefault an
  // empty directory gives the built-in English translation.
  bool startup(const std::wstring& directory, bool createDefault);
  bool startup(const std::string& directory, bool createDefault);
  // Forgets what startup loaded; the selection stays alive until the next
  // setLanguage.
  void reset();

  // Maintenance; nothing in the system calls these.
  bool addTranslation(const TranslationDescription& description);
  bool removeTranslation(const std::string& id);
  bool saveTranslations(const std::wstring& directory);

  // Language selection and fallback.
  const std::string& getCurrentLanguage() const { return FCurrentLanguage; }
  Translation* getTranslation(const std::string& id) const;
  bool hasTranslation(const std::string& id) const { return FTranslations.count(id) != 0; }
  size_t getTranslationCount() const { return FTranslations.size(); }
  void getTranslationIDs(std::set<std::string>& ids) const;
  bool setLanguage(const std::string& id);
  bool setAnyLanguage();
  std::string getUserLanguage() const { return "en"; }
  std::string getSystemLanguage() const { return "en"; }
  bool setUserLanguage() { return setLanguage(getUserLanguage()); }
  bool setSystemLanguage() { return setLanguage(getSystemLanguage()); }
  // The ID after id in the current language's fallback order (the current
  // language, its language part, "en"); empty after the last or for an ID
  // outside the order. The empty ID gives the current language.
  std::string getNextFallbackID(const std::string& id) const;
  // Appends the current language (file form), its ISO language and "en",
  // each only when loaded unless includeMissing.
  void getLanguageChain(bool includeMissing, std::vector<std::string>& chain) const;
  bool isFallbackEnabled() const { return FFallbackEnabled; }

  // Text expansion. The result is valid until kResultRingSize further
  // results have been drawn or the translations are reset; copy what you keep.
  const std::string& translate(const std::string& id, const VariableSet& vars);
  std::wstring translateW(const std::string& id, const VariableSet& vars);
  bool hasString(const std::string& id) const;
  // The string translate(id) expands (its raw text is getValue()), or null.
  const TranslationString* findString(const std::string& id) const;
  VariableSet& getGlobalVariables() { return FGlobalVariables; }
  const VariableSet& getEmptyVariables() const { return FEmptyVariables; }
  std::string& nextResultString();
  const std::wstring& getTranslationsPath() const { return FTranslationsPath; }

  // Runs a Lua snippet in an environment of its own, where the call's
  // variables and then the global variables are globals of their names and
  // the call's also fields of the table Vars. The result is the text of what
  // the snippet returns, each NUL in it and each sequence that is not a whole
  // character as U+FFFD (Utils::markNuls, Utils::markBrokenSequences), so
  // that it joins what stands beside it only as whole characters; empty
  // when it fails (the Lua host logs why) or does not compile. A snippet
  // cut short by a limit of the Lua host (its time, instructions or memory)
  // fails wherever it was, in a text it expanded too, which goes with it: a
  // text whose snippet was cut short shows nothing in the snippet's place
  // and the rest of it as it is, and nothing the snippet did stays for
  // later ones.
  virtual const std::string& evaluateCode(const std::string& code, const VariableSet& vars);
  // Lua's expand(id): the expansion of id with the variables of the snippet
  // that calls it; "[Too many recursive lua calls]" beyond kMaxLuaCallFrames
  // nested snippets.
  LUA::LUAValue call(std::vector<LUA::LUAValue>& args) override;
  // What the snippets' time limit is measured by (LUA::LUAVM::setClock).
  void setScriptClock(LUA::LUAVM::Clock clock) { FLuaVM.setClock(std::move(clock)); }

  // Recording for translators.
  // Called for every string lookup that passes the recursion guards, before
  // the lookup itself; records the use when a switch is on.
  void recordStringUse(const std::string& id, const VariableSet& vars);
  void addSample(const std::string& id, const VariableSet& vars);
  // The caller opens and closes the files (lng.def, lng.smp).
  bool loadDefinitions(Utils::RandomAccessStream& file) { return FDefinitions.load(file); }
  bool saveDefinitions(Utils::RandomAccessStream& file) const { return FDefinitions.save(file); }
  bool loadSamples(Utils::RandomAccessStream& file);
  bool saveSamples(Utils::RandomAccessStream& file) const { return FSamples.save(file); }
  size_t getSampleCount(const std::string& id) const { return FSamples.getCount(id); }
  const VariableSet* getSample(const std::string& id, unsigned index) const { return FSamples.get(id, index); }
  const DefinitionRegistry& getDefinitions() const { return FDefinitions; }
  // Forgets the ID: its definition, its samples and its string in every
  // loaded translation.
  void removeString(const std::string& id);
  // Expands every known ID in every translation, with each of its samples
  // or without variables, so that every ID gets a definition entry.
  void exerciseAllStrings();

  bool isDefinitionEnabled() const { return FDefinitionEnabled; }
  void setDefinitionEnabled(bool enabled) { FDefinitionEnabled = enabled; }
  bool isSamplingEnabled() const { return FSamplingEnabled; }
  void setSamplingEnabled(bool enabled) { FSamplingEnabled = enabled; }
  void setSamplesPerString(int count) { FSamplesPerString = count < 0 ? 0 : count; }

  // Bookkeeping of the expansion, for Translation and the tokens.
  // A string expansion about to open; false (nothing opened) when too many
  // are open already.
  bool beginExpansion();
  void endExpansion() { --FOpenExpansions; }
  // A buffer in which a container assembles its text, one per nesting level,
  // so that its result slot is drawn only when the text is complete.
  std::string& beginScratchText();
  void endScratchText() { --FScratchDepth; }

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  using TranslationMap = std::map<std::string, std::shared_ptr<Translation>>;

  // The Lua host's part of reset and startup.
  void resetScripting();
  void loadFunctionLibrary(const std::wstring& directory);

  static bool isTranslationFile(const Files::DirectoryIterator& entry, std::string& expectedID);
  std::string loadTranslationFile(const Files::DirectoryIterator& entry, const std::string& expectedID,
                                  bool& fatal);
  void notifyLanguageChanged();

  VariableSet FEmptyVariables;
  std::string FEmptyText;
  bool FDefinitionEnabled = false;
  bool FSamplingEnabled = false;
  int32_t FSamplesPerString = 25;
  VariableSet FGlobalVariables;
  std::shared_ptr<Translation> FCurrentTranslation;
  std::string FCurrentLanguage;
  std::string FCurrentEffectiveLanguage;
  DefinitionRegistry FDefinitions;
  TranslationMap FTranslations;
  LUA::LUAVM FLuaVM;
  std::vector<std::string> FResultRing;
  uint64_t FResultIndex = 0;
  SampleStore FSamples;
  // The variables of each snippet being run, innermost last: the callers'
  // sets, which outlive the runs.
  std::vector<const VariableSet*> FLuaCallFrames;
  std::wstring FTranslationsPath;
  TranslationEventHandler* FEventHandler;
  bool FFallbackEnabled = true;
  int FOpenExpansions = 0;
  // A deque keeps the outer levels' buffers in place while inner ones are added.
  std::deque<std::string> FScratchTexts;
  size_t FScratchDepth = 0;
};

}  // namespace Translation
