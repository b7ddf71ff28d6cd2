// Fuzz target: the translation loader, text grammar included. Any .lng file
// must load or be refused without harm; every string of a loaded file must
// expand; a loaded file must save, and what was saved must load again with
// every value unchanged, or a translator's file would change under them.

#include "FuzzFolder.h"
#include "FuzzLog.h"
#include "TranslationManager.h"
#include "TextConversion.h"
#include "UTF.h"
#include "VariableSet.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzFolder::create("lng");
  FuzzLog::dropLines();
  if (mkdir((FuzzFolder::path() + "/in").c_str(), 0700) != 0 ||
      mkdir((FuzzFolder::path() + "/out").c_str(), 0700) != 0)
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = FuzzFolder::path();
  FuzzFolder::writeFile(folder + "/in/en.lng", data, size);
  Translation::TranslationManager manager(nullptr);
  if (!manager.startup(folder + "/in", false)) return 0;
  if (!manager.setLanguage("en")) abort();

  Translation::VariableSet vars;
  vars.set("Name", std::string("disk$(Name)"));
  vars.set("Index", 1);
  vars.set("Device1", std::string("$[Name]"));
  manager.getGlobalVariables().set("Host", std::string("box"));
  const Translation::Translation& loaded = *manager.getTranslation("en");
  for (const auto& entry : loaded.getStrings()) {
    manager.translate(entry.first, vars);
    manager.translateW(entry.first, vars);
  }

  // The writer refuses a translation without its language names. Bytes that
  // are not UTF-8 do not survive the XML library's reading unchanged (it takes
  // a lead byte together with whatever follows), so the round trip is checked
  // for files that are what the format asks for: UTF-8.
  if (loaded.getInfo().EnglishLanguageName.empty() || loaded.getInfo().LocalLanguageName.empty()) return 0;
  const UTF8* source = data;
  std::u32string decoded;
  if (ConvertUTF8toUTF32(&source, data + size, decoded, strictConversion) != conversionOK) return 0;
  if (!manager.saveTranslations(Utils::fromUTF8(folder + "/out"))) abort();
  Translation::TranslationManager reloaded(nullptr);
  if (!reloaded.startup(folder + "/out", false)) abort();
  const Translation::Translation* back = reloaded.getTranslation("en");
  if (back == nullptr || back->getStrings().size() != loaded.getStrings().size()) abort();
  for (const auto& entry : loaded.getStrings()) {
    const Translation::TranslationString* string = back->findOwnString(entry.first);
    if (string == nullptr || string->getValue() != entry.second->getValue()) abort();
  }
  const Translation::TranslationInfo& a = loaded.getInfo();
  const Translation::TranslationInfo& b = back->getInfo();
  if (a.ID != b.ID || a.ParentID != b.ParentID || a.WindowsLocaleID != b.WindowsLocaleID ||
      a.EnglishCountryName != b.EnglishCountryName || a.LocalCountryName != b.LocalCountryName)
    abort();
  return 0;
}
